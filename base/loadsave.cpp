#include "base/loadsave.h"

#include "base/log.h"
#include "platform/system/files.h"

#include <cstring>
#include <new>

enum {
  PACK_FIRST_SECTOR = (PACK_DIRECTORY_SIZE + PACK_SECTOR_SIZE - 1) / PACK_SECTOR_SIZE,   // 24
  PACK_MAX_BUFFER = 0x7FFFFFF0,   // A(bufferSize) must stay a positive i32
  DATA_SET_PATH_SIZE = 128,
  SAVE_NAME_SIZE = 4096 + 8,
  LIST_PATH_LENGTH = 4095,
  LIST_MAX_ENTRIES = 65536,
  PACK_LONGEST_COPY = 65535,
  PACK_LONGEST_TOKEN = 5,
};

// The one open pack: its handle, its size, its entries and its directory
// (the 1,024th record stays zero, so every scan ends).
static sFileHandle gPackFile = FILE_INVALID;
static i64 gPackFileSize = 0;
static i32 gPackEntries = 0;
static sPackEntry gPackDirectory[PACK_DIRECTORY_ENTRIES + 1];

static u32 sAlign16(u32 bytes)
{
  return (bytes + 15) & ~15u;
}

u32 sPackBufferBytes(const sPackEntry* entry)
{
  return entry->bufferSize > PACK_MAX_BUFFER ? 0 : sAlign16(entry->bufferSize);
}

i32 sPackfileEntries()
{
  return gPackEntries;
}

// The directory's fields against the file: the data lies behind the
// directory and inside the file, and the buffer holds both the stored and
// the unpacked bytes. Null when they fit, else what is wrong.
static const char* sPackEntryFault(const sPackEntry* e)
{
  if (e->sector < PACK_FIRST_SECTOR)
    return "starts inside the directory";
  if (i64(e->sector) * PACK_SECTOR_SIZE + e->storedSize > gPackFileSize)
    return "reaches past the end of the file";
  if (e->bufferSize > PACK_MAX_BUFFER || e->size > e->bufferSize || e->storedSize > e->bufferSize)
    return "has sizes its buffer cannot hold";
  // A coded entry cannot unpack to more than its stored bytes can expand
  // to: the longest copy (65,535 bytes) takes a 5-byte token. So a tiny
  // entry cannot ask for a buffer of gigabytes.
  if (e->size != e->storedSize && u64(e->size) * PACK_LONGEST_TOKEN > u64(e->storedSize) * PACK_LONGEST_COPY)
    return "unpacks to more than its stored bytes can code";
  // Unpacking in place, the output runs ahead of the stored bytes it has
  // read by at most the whole unpacked size: no writer needs more buffer
  // than both sizes rounded up, so a larger one is no allocation to make.
  if (e->bufferSize > u64(sAlign16(e->storedSize)) + sAlign16(e->size))
    return "asks for a larger buffer than its sizes need";
  return nullptr;
}

// Whether two entries' data share bytes of the file (an empty entry takes none).
static bool sPackEntriesOverlap(const sPackEntry* a, const sPackEntry* b)
{
  if (a->storedSize == 0 || b->storedSize == 0)
    return false;
  i64 aStart = i64(a->sector) * PACK_SECTOR_SIZE, bStart = i64(b->sector) * PACK_SECTOR_SIZE;
  return aStart < bStart + b->storedSize && bStart < aStart + a->storedSize;
}

// A pack a pack writer cannot have made is refused whole, naming the pack:
// a file shorter than its directory, a name without its terminator, an
// entry whose fields do not fit the file (its data inside the directory or
// past the file's end, sizes the buffer cannot hold, a buffer larger than
// the sizes need), or two entries whose data overlap.
static void sCheckPackDirectory(const char* name)
{
  sReadingFile reading(name);
  if (gPackFileSize < PACK_DIRECTORY_SIZE)
    sFatal("Packfile damaged: %lld bytes, shorter than its directory", (long long)gPackFileSize);
  for (i32 i = 0; i < gPackEntries; i++) {
    const sPackEntry* e = &gPackDirectory[i];
    if (e->name[sizeof(e->name) - 1] != 0)
      sFatal("Packfile damaged: entry %d has no terminated name", i);
    if (const char* fault = sPackEntryFault(e))
      sFatal("Packfile damaged: entry <%s> %s", e->name, fault);
  }
  for (i32 i = 0; i < gPackEntries; i++)
    for (i32 j = i + 1; j < gPackEntries; j++)
      if (sPackEntriesOverlap(&gPackDirectory[i], &gPackDirectory[j]))
        sFatal("Packfile damaged: entries <%s> and <%s> overlap", gPackDirectory[i].name, gPackDirectory[j].name);
}

// --- Data set and pack -----------------------------------------------------

// Why the data set's folder was not entered; empty when it was (or when
// none was asked for).
static char gDataSetFolderError[DATA_SET_PATH_SIZE + 64];
static char gDataSetFolderMissed[DATA_SET_PATH_SIZE];

const char* sDataSetFolderError()
{
  return gDataSetFolderError;
}

const char* sDataSetFolderMissed()
{
  return gDataSetFolderMissed;
}

// The folder change, and when it fails, the reason kept for the data-set
// check: the files it then misses are not there because of it.
static void sEnterDataSetFolder(const char* path)
{
  bool entered = sFileSetCurrentFolder(path);
  sLog("Changing to directory <%s>\n", path);
  if (entered)
    return;
  sFormat(gDataSetFolderMissed, sizeof gDataSetFolderMissed, "%s", path);
  sFormat(gDataSetFolderError, sizeof gDataSetFolderError, "The data set's folder <%s> %s", path,
          sFileLastError() == FILE_ERROR_NOT_FOUND ? "does not exist" : "cannot be entered");
  sLog("%s\n", gDataSetFolderError);
}

void sSetDataSet(const char* name)
{
  gDataSetFolderError[0] = gDataSetFolderMissed[0] = 0;
  if (!name)
    return;
  char path[DATA_SET_PATH_SIZE];
  i32 nameLength = sStrLen(name);
  i32 length = sFileGetEnvironment("vss", path, DATA_SET_PATH_SIZE);
  if (length > 0) {
    if (i64(length) + 1 + nameLength >= DATA_SET_PATH_SIZE) {
      sLog("Directory name too long (%d characters), not changed\n", length + 1 + nameLength);
    } else {
      sStrAppend(path, "/", DATA_SET_PATH_SIZE);
      sStrAppend(path, name, DATA_SET_PATH_SIZE);
      sEnterDataSetFolder(path);
    }
  }
  if (nameLength + 4 >= DATA_SET_PATH_SIZE) {
    sLog("Packfile name too long (%d characters)\n", nameLength + 4);
    return;
  }
  sFormat(path, DATA_SET_PATH_SIZE, "%s.dat", name);
  sOpenPackfile(path);
}

void sOpenPackfile(const char* name)
{
  if (gPackFile != FILE_INVALID)
    sFileClose(gPackFile);
  gPackFile = FILE_INVALID;
  gPackEntries = 0;
  gPackFileSize = 0;
  sSetMem(gPackDirectory, 0, sizeof(gPackDirectory));
  if (!name)
    return;

  sLog("Loading Packfile <%s>\n", name);
  sFileHandle file = sFileOpenRead(name);
  if (file == FILE_INVALID)
    return;
  // A shorter file fills the directory as far as it goes.
  u32 done = 0;
  if (!sFileRead(file, gPackDirectory, PACK_DIRECTORY_SIZE, &done) && sFileLastError() != FILE_ERROR_END) {
    sFileClose(file);
    sSetMem(gPackDirectory, 0, sizeof(gPackDirectory));
    return;
  }
  gPackFile = file;
  gPackFileSize = sFileSize(file);
  while (gPackEntries < PACK_DIRECTORY_ENTRIES && gPackDirectory[gPackEntries].name[0])
    gPackEntries++;
  sCheckPackDirectory(name);
  sLog("Packfile loaded, %d entries.\n", gPackEntries);
}

// --- Decoder ---------------------------------------------------------------

static u32 sReadU16(const u8* p)
{
  return u32(p[0]) | u32(p[1]) << 8;
}

// One token: literals, then either zeros or a copy of copyLength bytes from
// distance bytes back.
struct sPackToken {
  i32 literals;
  i32 zeros;
  i32 copyLength;
  i32 distance;
};

// Reads the parameters of the token with control byte c at src[*in]
// (already past c). 1 = a token, 0 = the end mark, -1 = the stored data
// ends inside the token.
static i32 sReadToken(u8 c, const u8* src, i32 length, i32* in, sPackToken* t)
{
  i32 p = *in;
  t->literals = t->zeros = t->copyLength = t->distance = 0;
  if (c & 0x80) {
    t->literals = (c & 0x40) ? 2 : 0;
    t->copyLength = 2;
    t->distance = 2 * (c & 0x3F) + 2;
  } else if (c & 0x40) {
    t->literals = (c >> 4) & 3;
    i32 need = (c & 0x0F) ? 2 : 4;
    if (length - p < need)
      return -1;
    u32 d;
    if (c & 0x0F) {
      t->copyLength = (c & 0x0F) + 2;
      d = sReadU16(src + p);
    } else {
      t->copyLength = i32(sReadU16(src + p));
      d = sReadU16(src + p + 2);
    }
    p += need;
    t->distance = t->copyLength + i32(d) - 1;
  } else if (c > 0x20) {
    t->zeros = c - 0x20;
  } else if (c == 0x20) {
    if (length - p < 1)
      return -1;
    t->zeros = src[p++] + 32;
  } else if (c > 0) {
    t->literals = c;
  } else {
    if (length - p < 1)
      return -1;
    u8 b = src[p++];
    if (b) {
      t->literals = b + 31;
    } else {
      if (length - p < 2)
        return -1;
      t->literals = i32(sReadU16(src + p));
      p += 2;
      if (!t->literals) {
        *in = p;
        return 0;
      }
    }
  }
  if (length - p < t->literals)
    return -1;
  *in = p;
  return 1;
}

// The decoder behind sUnpack. With gap >= 0 src lies gap bytes into the
// same buffer as dst, and output that overtakes unread input is refused.
static i32 sDecode(const u8* src, i32 srcLength, u8* dst, i32 dstSize, i64 gap)
{
  i32 in = PACK_SKIPPED_BYTES;
  i32 out = 0;
  while (in < srcLength) {
    u8 c = src[in++];
    sPackToken t;
    i32 r = sReadToken(c, src, srcLength, &in, &t);
    if (r == 0)
      return out;
    if (r < 0)
      return -1;
    if (i64(out) + t.literals + t.zeros + t.copyLength > dstSize)
      return -1;
    for (i32 i = 0; i < t.literals; i++)
      dst[out++] = src[in++];
    if (t.zeros) {
      sSetMem(dst + out, 0, t.zeros);
      out += t.zeros;
    }
    if (t.copyLength) {
      if (t.distance < 1 || t.distance > out)
        return -1;
      for (i32 i = 0; i < t.copyLength; i++, out++)
        dst[out] = dst[out - t.distance];
    }
    if (gap >= 0 && out > gap + in)
      return -1;
  }
  return -1;
}

i32 sUnpack(const u8* src, u8* dst, i32 srcLength, i32 dstSize)
{
  return sDecode(src, srcLength, dst, dstSize, -1);
}

bool sReadPackEntry(const sPackEntry* entry, u8* buffer)
{
  if (gPackFile == FILE_INVALID || sPackEntryFault(entry))
    return false;
  i64 position = sFileSeek(gPackFile, i64(entry->sector) * PACK_SECTOR_SIZE);
  if (position <= 0)
    return false;
  u32 done = 0;
  if (!sFileRead(gPackFile, buffer, entry->storedSize, &done))
    return false;
  if (entry->size == entry->storedSize)
    return true;

  // In place: the stored bytes move to the end of the buffer, highest block
  // first, and the output grows from its start towards them.
  u32 stored = sAlign16(entry->storedSize);
  u32 gap = sPackBufferBytes(entry) - stored;
  sSetMem(buffer + entry->storedSize, 0, i32(stored - entry->storedSize));
  std::memmove(buffer + gap, buffer, stored);
  i32 written = sDecode(buffer + gap, i32(entry->storedSize), buffer, i32(entry->size), gap);
  if (written != i32(entry->size))
    sFatal("error decompressing file <%.32s>", entry->name);
  return true;
}

// --- Whole files -----------------------------------------------------------

bool sMatchFileName(const char* packName, const char* wantedName)
{
  for (;; packName++, wantedName++) {
    char a = *packName, b = *wantedName;
    if (a >= 'a' && a <= 'z')
      a -= 32;
    if (b >= 'a' && b <= 'z')
      b -= 32;
    if (a == '\\')
      a = '/';
    if (b == '\\')
      b = '/';
    if (a != b)
      return false;
    if (!a)
      return true;
  }
}

// A pack entry into the caller's buffer (capacity bytes) or a new one.
static u8* sLoadPackEntry(const sPackEntry* entry, i32* size, u8* buffer, i32 capacity)
{
  if (sPackEntryFault(entry)) {
    sLog("Packfile entry <%.32s> damaged\n", entry->name);
    return nullptr;
  }
  if (size)
    *size = i32(entry->size);
  u32 bytes = sPackBufferBytes(entry);
  bool direct = !buffer || (capacity >= 0 && u32(capacity) >= bytes);
  u8* work = buffer && direct ? buffer : new (std::nothrow) u8[bytes];
  if (!work) {
    sLog("Load %.32s Failed\n", entry->name);
    return nullptr;
  }
  if (!sReadPackEntry(entry, work)) {
    if (work != buffer)
      delete[] work;
    return nullptr;
  }
  if (!buffer || direct)
    return work;
  // The caller's buffer is smaller than the entry needs: its first bytes.
  u32 room = u32(capacity > 0 ? capacity : 0);
  sCopyMem(buffer, work, i32(entry->size < room ? entry->size : room));
  delete[] work;
  return buffer;
}

u8* sLoadFile(const char* name, i32* size, void* buffer, i32 capacity)
{
  if (!name)
    return nullptr;
  u8* given = static_cast<u8*>(buffer);
  for (i32 i = 0; i < gPackEntries; i++) {
    const sPackEntry* e = &gPackDirectory[i];
    if (e->name[sizeof(e->name) - 1] == 0 && sMatchFileName(e->name, name))
      return sLoadPackEntry(e, size, given, capacity);
  }

  sFileHandle file = sFileOpenRead(name);
  i64 fileSize = file == FILE_INVALID ? -1 : sFileSize(file);
  if (fileSize < 0 || fileSize > PACK_MAX_BUFFER) {
    sFileClose(file);
    sLog("Load %s Failed\n", name);
    return nullptr;
  }
  u32 bytes = u32(fileSize);
  if (given && u32(capacity > 0 ? capacity : 0) < bytes)
    bytes = u32(capacity > 0 ? capacity : 0);
  u8* result = given ? given : new (std::nothrow) u8[bytes];
  if (!result) {
    sFileClose(file);
    sLog("Load %s Failed\n", name);
    return nullptr;
  }
  u32 done = 0;
  if (!sFileRead(file, result, bytes, &done)) {
    if (result != given)
      delete[] result;
    i32 code = sFileLastError();
    sLog("Read Failed with %d (%x)\n", code, u32(code));
    result = nullptr;
  }
  if (size)
    *size = i32(fileSize);
  sFileClose(file);
  return result;
}

// The reason of the last failed save, for the callers' log lines.
static const char* gSaveError = "";

// Keeps the system's text of the error the file layer met last.
static bool sSaveFailed()
{
  gSaveError = sFileErrorText(sFileLastError());
  return false;
}

const char* sSaveFileError()
{
  return gSaveError;
}

// The temporary file, written whole and on the disk; false (gSaveError set,
// a part written deleted) when it cannot be.
static bool sWriteTemporary(const char* temp, const void* data, i32 length)
{
  sFileHandle file = sFileCreate(temp);
  if (file == FILE_INVALID)
    return sSaveFailed();
  bool ok = sFileWrite(file, data, u32(length)) && sFileFlush(file);
  if (!ok)
    sSaveFailed();
  sFileClose(file);
  if (!ok)
    sFileDelete(temp);
  return ok;
}

bool sSaveFile(const char* name, const void* data, i32 length)
{
  gSaveError = "";
  if (gPackEntries > 0) {
    sLog("Packfile open, %s not saved\n", name ? name : "");
    gSaveError = "Packfile open";
    return false;
  }
  if (!name || length < 0 || (!data && length > 0)) {
    gSaveError = "nothing to save";
    return false;
  }
  char temp[SAVE_NAME_SIZE];
  if (sStrLen(name) + 5 > SAVE_NAME_SIZE) {
    gSaveError = "File name too long";
    return false;
  }
  sFormat(temp, SAVE_NAME_SIZE, "%s.tmp", name);

  if (!sWriteTemporary(temp, data, length))
    return false;
  if (!sFileRename(temp, name)) {
    sSaveFailed();
    sFileDelete(temp);
    return false;
  }
  return true;
}

// --- Folder listing --------------------------------------------------------

static void sFillDirEntry(sDirEntry* d, const sFileFindData& f)
{
  sSetMem(d, 0, sizeof(*d));
  sStrCopy(d->name, f.name, sizeof(d->name));
  d->size = (f.size >> 32) ? 0xFFFFFFFFu : u32(f.size);
  d->isDirectory = f.isDirectory ? 1 : 0;
  i32 length = sStrLen(d->name);
  i32 dot = 0;
  for (i32 i = 1; i < length; i++)
    if (d->name[i] == '.')
      dot = i;
  if (d->name[dot] != '.' || length - dot - 1 > 3)
    return;
  for (i32 i = 0; i < length - dot - 1; i++) {
    char c = d->name[dot + 1 + i];
    d->extension[i] = c >= 'A' && c <= 'Z' ? char(c + 32) : c;
  }
}

sDirEntry* sReadDirectory(const char* path)
{
  char folder[LIST_PATH_LENGTH + 2];
  if (!path) {
    sDirEntry* none = new sDirEntry[1];
    sSetMem(none, 0, sizeof(sDirEntry));
    return none;
  }
  sStrCopy(folder, path, LIST_PATH_LENGTH + 1);
  i32 length = sStrLen(folder);
  if (length > 0 && (folder[length - 1] == '/' || folder[length - 1] == '\\'))
    folder[--length] = 0;
  folder[length] = '/';
  folder[length + 1] = 0;

  i32 count = 0, capacity = 64;
  sDirEntry* entries = new sDirEntry[capacity];
  sFileFindData found;
  sFileFind* find = sFileFindFirst(folder, &found);
  for (bool more = find != nullptr; more; more = sFileFindNext(find, &found)) {
    if (count >= LIST_MAX_ENTRIES)
      sAssert(404, "loadsave");
    if (!sStrCmp(found.name, ".") || !sStrCmp(found.name, ".."))
      continue;
    if (count == capacity) {
      sDirEntry* grown = new sDirEntry[capacity * 2];
      sCopyMem(grown, entries, capacity * i32(sizeof(sDirEntry)));
      delete[] entries;
      entries = grown;
      capacity *= 2;
    }
    sFillDirEntry(&entries[count++], found);
  }
  sFileFindClose(find);

  sDirEntry* result = new sDirEntry[count + 1];
  sCopyMem(result, entries, count * i32(sizeof(sDirEntry)));
  sSetMem(&result[count], 0, sizeof(sDirEntry));
  delete[] entries;
  return result;
}
