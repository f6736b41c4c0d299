/*
 * Compresses data into a token stream and writes named entries into a pack file made of whole
 * sectors. sPackEncode runs the encoder, which picks a zero run, a copy of earlier bytes or a
 * literal at each position. sPackWriter keeps every stored stream in memory with its directory
 * entry and hands out sectors in the order of adding; Write then puts the directory first and the
 * streams behind it. sPackFiles does all this for a list of files in one folder.
 */
#include "tools/pack.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

enum {
  WINDOW = 65536,          // farthest copy distance looked for
  HASH_BITS = 16,
  CHAIN_DEPTH = 64,        // candidates tried per position
  MAX_COPY = 65535,
  // A short copy keeps length - 2 in four bits, so 15 + 2 = 17 is the longest.
  MAX_SHORT_COPY = 17,
  // A pair copy keeps (distance - 2) / 2 in six bits: 126 / 2 = 63.
  MAX_PAIR_DISTANCE = 128,
  // The long zero run stores n - 32 in one byte, so 32 + 255 = 287.
  MAX_ZERO_RUN = 287,
  FIRST_SECTOR = (PACK_DIRECTORY_SIZE + PACK_SECTOR_SIZE - 1) / PACK_SECTOR_SIZE,
};

u32 sAlign16(u32 bytes)
{
  return (bytes + 15) & ~15u;
}

// One way to produce the bytes at the current position.
struct sChoice {
  i32 length = 0;     // output bytes it covers; 0 = a literal
  i32 distance = 0;   // copy distance; 0 = a zero run
  i32 saving = 0;     // bytes saved against literals
};

// Builds the coded stream token by token and tracks how far the output runs
// ahead of the input, for the in-place bufferSize.
class sEncoder {
public:
  sEncoder(const u8* data, i32 size) : data(data), size(size), head(1 << HASH_BITS, -1), prev(size > 0 ? size : 0, -1)
  {
    // The stream opens with a prefix that holds the unpacked size in its first four bytes, low
    // byte first. As out already contains it, the count in Token includes these bytes.
    out.assign(PACK_SKIPPED_BYTES, 0);
    for (i32 i = 0; i < 4; i++)
      out[i] = u8(u32(size) >> (8 * i));
  }

  void Run()
  {
    i32 i = 0;
    while (i < size) {
      sChoice c = Best(i);
      if (c.saving > 0 && i + 1 < size) {
        // Position i goes into the chains before the look ahead, so that i + 1 can copy from it.
        Insert(i);
        sChoice next = Best(i + 1);
        // Waiting turns the byte at i into a literal, so the next choice must save at least 2
        // more: against a saving of 4 it needs 6.
        if (next.saving > c.saving + 1) {
          pending++;
          i++;
          continue;
        }
      }
      if (c.saving <= 0) {
        Insert(i);
        pending++;
        i++;
        continue;
      }
      if (c.distance == 0)
        EmitZeros(i, c.length);
      else
        EmitCopy(i, c.length, c.distance);
      // Every covered position is entered, so later copies can start inside this one. Insert
      // ignores i if the look ahead has already entered it.
      for (i32 j = i; j < i + c.length; j++)
        Insert(j);
      i += c.length;
    }
    FlushLiterals(i, pending);
    // The end mark has the shape of the 16-bit literal token with a count of 0, which
    // FlushLiterals never writes.
    const u8 end[4] = {0, 0, 0, 0};
    Token(end, 4, 0);
  }

  std::vector<u8> out;
  i64 maxAhead = 0;

private:
  u32 Hash(i32 i) const
  {
    // Reads three bytes, so i + 2 must lie inside the data; Insert and Best both test this first.
    u32 v = u32(data[i]) | u32(data[i + 1]) << 8 | u32(data[i + 2]) << 16;
    return (v * 2654435761u) >> (32 - HASH_BITS);
  }

  void Insert(i32 i)
  {
    // Positions go in once each, in order; a second insert would loop a chain.
    if (i < nextInsert || i + 2 >= size)
      return;
    nextInsert = i + 1;
    u32 h = Hash(i);
    prev[i] = head[h];
    head[h] = i;
  }

  i32 MatchLength(i32 i, i32 j, i32 limit) const
  {
    i32 n = 0;
    while (n < limit && data[i + n] == data[j + n])
      n++;
    return n;
  }

  // Cost in stream bytes of a copy; 0 when the tokens cannot express it.
  static i32 CopyCost(i32 length, i32 distance)
  {
    // A pair fits one byte, but only at even distances up to 128.
    if (length == 2)
      return distance % 2 == 0 && distance <= MAX_PAIR_DISTANCE ? 1 : 0;
    // The token stores distance - length + 1 in 16 bits, so that value must lie between 0 and
    // 65535. At distance 10 the longest copy is therefore 11 bytes, the limit Best gives to
    // MatchLength.
    if (distance < length - 1 || distance - length + 1 > 0xFFFF)
      return 0;
    return length <= MAX_SHORT_COPY ? 3 : 5;
  }

  sChoice Best(i32 i) const
  {
    sChoice best;
    i32 zeros = 0;
    while (i + zeros < size && zeros < MAX_ZERO_RUN && data[i + zeros] == 0)
      zeros++;
    // Two zeros are the shortest run that saves anything: one token byte for two bytes of output.
    if (zeros >= 2) {
      best.length = zeros;
      best.saving = zeros - (zeros <= 31 ? 1 : 2);
    }
    i32 remaining = std::min(size - i, i32(MAX_COPY));
    if (remaining >= 3) {
      i32 depth = 0;
      // The chain runs from the newest position to older ones, so the first one beyond the window
      // ends the search. Equal savings keep the nearer candidate, because a later one must save
      // strictly more.
      for (i32 j = head[Hash(i)]; j >= 0 && i - j <= WINDOW && depth < CHAIN_DEPTH; j = prev[j], depth++) {
        i32 distance = i - j;
        i32 length = MatchLength(i, j, std::min(remaining, distance + 1));
        if (length < 3)
          continue;
        i32 cost = CopyCost(length, distance);
        if (cost && length - cost > best.saving) {
          best.length = length;
          best.distance = distance;
          best.saving = length - cost;
        }
      }
    }
    // The hash needs three bytes and cannot find pairs, so they are searched for directly, and
    // only if nothing else saves a byte.
    if (best.saving < 1 && remaining >= 2) {
      for (i32 distance = 2; distance <= MAX_PAIR_DISTANCE && distance <= i; distance += 2)
        if (data[i - distance] == data[i] && data[i - distance + 1] == data[i + 1]) {
          best.length = 2;
          best.distance = distance;
          best.saving = 1;
          break;
        }
    }
    return best;
  }

  // Appends one token; output is the bytes it produces.
  void Token(const u8* bytes, i32 count, i32 output)
  {
    out.insert(out.end(), bytes, bytes + count);
    written += output;
    // Taken after each token, as output produced minus stream bytes used, prefix included. The
    // largest value is the lead that sPackEncode adds to the buffer size.
    maxAhead = std::max(maxAhead, written - i64(out.size()));
  }

  void TokenWithLiterals(std::vector<u8>& token, i32 from, i32 count, i32 output)
  {
    token.insert(token.end(), data + from, data + from + count);
    Token(token.data(), i32(token.size()), output);
  }

  // The count literals that end at position end.
  void FlushLiterals(i32 end, i32 count)
  {
    i32 from = end - count;
    while (count > 0) {
      i32 n = std::min(count, 0xFFFF);
      std::vector<u8> token;
      // Counts up to 31 are the token byte itself. Up to 286 a 0 is followed by n - 31, so 40
      // gives 0, 9; that second byte is never 0, because 0, 0 opens the 16-bit form, where 300
      // gives 0, 0, 0x2C, 0x01.
      if (n <= 31) {
        token = {u8(n)};
      } else if (n <= 286) {
        token = {0, u8(n - 31)};
      } else {
        token = {0, 0, u8(n), u8(n >> 8)};
      }
      TokenWithLiterals(token, from, n, n);
      from += n;
      count -= n;
    }
    pending = 0;
  }

  void EmitZeros(i32 at, i32 count)
  {
    FlushLiterals(at, pending);
    while (count > 0) {
      i32 n = std::min(count, i32(MAX_ZERO_RUN));
      // Short runs give the bytes 0x21 to 0x3F, which leaves 0x20 free to open the two-byte form:
      // 40 zeros become 0x20, 8.
      if (n <= 31) {
        const u8 token[1] = {u8(0x20 + n)};
        Token(token, 1, n);
      } else {
        const u8 token[2] = {0x20, u8(n - 32)};
        Token(token, 2, n);
      }
      count -= n;
    }
  }

  void EmitCopy(i32 at, i32 length, i32 distance)
  {
    if (length == 2) {
      u8 code = u8(0x80 | (distance - 2) / 2);
      // Bit 0x40 says that two literals travel inside the pair token, which saves them a token of
      // their own. It stands for exactly two, so a single waiting literal is flushed by itself.
      if (pending >= 2) {
        FlushLiterals(at - 2, pending - 2);
        std::vector<u8> token = {u8(code | 0x40)};
        TokenWithLiterals(token, at - 2, 2, 4);
      } else {
        FlushLiterals(at, pending);
        Token(&code, 1, 2);
      }
      pending = 0;
      return;
    }
    // Up to three waiting literals ride in bits 4 and 5 of the copy token, and the rest are
    // flushed before it.
    i32 k = std::min(pending, 3);
    FlushLiterals(at - k, pending - k);
    u32 d = u32(distance - length + 1);
    std::vector<u8> token;
    // Length 5 at distance 9 with no literals gives 0x43, 5, 0. Here length - 2 is at least 1, so
    // zero in the low four bits is free to mark the long form with its 16-bit length.
    if (length <= MAX_SHORT_COPY)
      token = {u8(0x40 | k << 4 | (length - 2)), u8(d), u8(d >> 8)};
    else
      token = {u8(0x40 | k << 4), u8(length), u8(length >> 8), u8(d), u8(d >> 8)};
    TokenWithLiterals(token, at - k, k, k + length);
    pending = 0;
  }

  const u8* data;
  i32 size;
  std::vector<i32> head;
  std::vector<i32> prev;
  i32 pending = 0;   // literals waiting before the current position
  i32 nextInsert = 0;
  i64 written = 0;
};

bool sSameName(const char* a, const char* b)
{
  // Letters compare without case and both slashes as one, so "a\b.TXT" equals "A/B.txt". The names
  // match only if they end together.
  for (;; a++, b++) {
    char p = *a >= 'a' && *a <= 'z' ? char(*a - 32) : *a == '\\' ? '/' : *a;
    char q = *b >= 'a' && *b <= 'z' ? char(*b - 32) : *b == '\\' ? '/' : *b;
    if (p != q)
      return false;
    if (!p)
      return true;
  }
}

void sPutU32(u8* p, u32 v)
{
  for (i32 i = 0; i < 4; i++)
    p[i] = u8(v >> (8 * i));
}

} // namespace

std::vector<u8> sPackEncode(const u8* data, i32 size, u32* bufferSize)
{
  sEncoder encoder(data, size < 0 ? 0 : size);
  encoder.Run();
  u32 stored = u32(encoder.out.size());
  // With the stream at the end of the buffer and output written from its start, maxAhead spare
  // bytes keep the output from overrunning unread input. A stream of 20 bytes with a lead of 30
  // needs 32 + 30 = 62.
  u32 needed = sAlign16(stored) + u32(encoder.maxAhead);
  if (bufferSize)
    *bufferSize = std::max(needed, u32(size < 0 ? 0 : size));
  // A member of a local object is not moved on return by itself, so without the move the stream
  // would be copied.
  return std::move(encoder.out);
}

bool sPackWriter::CanAdd(const char* name) const
{
  // A name as long as the field is refused too, as its closing zero would not fit.
  if (!name || !name[0] || std::strlen(name) >= sizeof(sPackEntry::name))
    return false;
  if (items.size() >= PACK_DIRECTORY_ENTRIES)
    return false;
  for (const sItem& item : items)
    if (sSameName(item.entry.name, name))
      return false;
  return true;
}

void sPackWriter::Append(const char* name, std::vector<u8>&& stored, u32 size, u32 bufferSize)
{
  // Zero means nothing has been added yet; the first stream starts behind the directory.
  if (nextSector == 0)
    nextSector = FIRST_SECTOR;
  sItem item;
  // Clearing the entry also supplies the zeros behind the name, which the loop below does not
  // copy.
  std::memset(&item.entry, 0, sizeof(item.entry));
  item.entry.storedSize = u32(stored.size());
  item.entry.sector = nextSector;
  item.entry.bufferSize = bufferSize;
  item.entry.size = size;
  for (size_t i = 0; name[i]; i++)
    item.entry.name[i] = name[i] == '\\' ? '/' : name[i];
  // Rounded up to whole sectors. An empty stream takes none, so the next entry gets the same
  // sector number.
  nextSector += u32((u64(stored.size()) + PACK_SECTOR_SIZE - 1) / PACK_SECTOR_SIZE);
  item.stored = std::move(stored);
  items.push_back(std::move(item));
}

bool sPackWriter::Add(const char* name, const void* data, i32 size, sPackStoring storing)
{
  if (size < 0 || (size > 0 && !data) || !CanAdd(name))
    return false;
  const u8* bytes = static_cast<const u8*>(data);
  if (storing != PACK_STORE_PLAIN) {
    u32 bufferSize = 0;
    std::vector<u8> coded = sPackEncode(bytes, size, &bufferSize);
    // A coded entry must differ in size from its data, or it reads as stored;
    // a byte behind the end mark is never read.
    if (storing == PACK_STORE_CODED && coded.size() == size_t(size)) {
      coded.push_back(0);
      bufferSize = std::max(bufferSize, sAlign16(u32(coded.size())));
    }
    // Unless coding is demanded, the coded form is kept only when it is strictly smaller.
    if (storing == PACK_STORE_CODED || coded.size() < size_t(size)) {
      Append(name, std::move(coded), u32(size), bufferSize);
      return true;
    }
  }
  // Equal stored and unpacked sizes are what marks an entry as plain.
  Append(name, std::vector<u8>(bytes, bytes + size), u32(size), u32(size));
  return true;
}

bool sPackWriter::AddRaw(const char* name, const void* stored, i32 storedSize, u32 size, u32 bufferSize)
{
  if (storedSize < 0 || (storedSize > 0 && !stored) || !CanAdd(name))
    return false;
  const u8* bytes = static_cast<const u8*>(stored);
  // The sizes go into the directory as given, without being compared with the bytes.
  Append(name, std::vector<u8>(bytes, bytes + storedSize), size, bufferSize);
  return true;
}

i32 sPackWriter::Count() const
{
  return i32(items.size());
}

const sPackEntry& sPackWriter::Entry(i32 index) const
{
  // The reference holds until the next addition, which may move the items, and index must be below
  // Count().
  return items[size_t(index)].entry;
}

bool sPackWriter::Write(const char* path) const
{
  // The directory is created full of zeros, so records without an entry stay zero.
  std::vector<u8> file(size_t(FIRST_SECTOR) * PACK_SECTOR_SIZE, 0);
  for (size_t i = 0; i < items.size(); i++) {
    const sPackEntry& e = items[i].entry;
    u8* record = file.data() + i * sizeof(sPackEntry);
    sPutU32(record + 0, e.storedSize);
    sPutU32(record + 4, e.sector);
    sPutU32(record + 8, e.bufferSize);
    sPutU32(record + 12, e.size);
    std::memcpy(record + 16, e.name, sizeof(e.name));
  }
  for (const sItem& item : items) {
    // Pads the previous stream up to this entry's sector. Append rounds each start up, so this
    // never cuts anything off.
    file.resize(size_t(item.entry.sector) * PACK_SECTOR_SIZE, 0);
    file.insert(file.end(), item.stored.begin(), item.stored.end());
  }
  file.resize((file.size() + PACK_SECTOR_SIZE - 1) / PACK_SECTOR_SIZE * PACK_SECTOR_SIZE, 0);

  FILE* f = std::fopen(path, "wb");
  if (!f)
    return false;
  bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

bool sPackFiles(const std::string& folder, const std::vector<std::string>& names, const char* path,
                std::string* error)
{
  sPackWriter pack;
  for (const std::string& name : names) {
    std::ifstream in(folder + "/" + name, std::ios::binary);
    std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that did not open has its fail bit set without the end bit and is caught here, while
    // an empty file passes.
    if (!in.good() && !in.eof()) {
      *error = "cannot read " + name;
      return false;
    }
    // The size is tested before it is narrowed to int for Add.
    if (data.size() > 0x7FFFFFF0 || !pack.Add(name.c_str(), data.data(), int(data.size()))) {
      *error = "cannot add " + name + " (name of 32 characters or more, too large, or pack full)";
      return false;
    }
  }
  if (!pack.Write(path)) {
    *error = std::string("cannot write ") + path;
    return false;
  }
  return true;
}
