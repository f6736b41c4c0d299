// tools/pack.h - writes the pack files "%s.dat" that the system reads.
//
// A pack is a 49,104-byte directory of 48-byte records (base/loadsave.h)
// followed by each entry's data on its own 2,048-byte sector. An entry is
// stored unchanged, or coded with the LZ tokens the system's decoder reads
// when that makes it smaller. The writer keeps every entry in memory until
// Write; its output depends on nothing but the entries and their order.
//
//     sPackWriter pack;
//     pack.Add("models/full.wdo", data, size);
//     pack.Write("tulbrine.dat");
#pragma once

#include "base/loadsave.h"

#include <string>
#include <vector>

// The stored form of a coded entry: 8 bytes the reader skips (here the
// unpacked size and 4 zero bytes), the tokens, the end mark. bufferSize
// receives the smallest bufferSize (at least size) with which the reader
// unpacks it in place without the output overtaking the input.
std::vector<u8> sPackEncode(const u8* data, i32 size, u32* bufferSize);

enum sPackStoring {
  PACK_STORE_AUTO,    // coded when that is smaller, else stored
  PACK_STORE_PLAIN,   // stored unchanged
  PACK_STORE_CODED,   // coded even when that is larger
};

class sPackWriter {
public:
  // False (and nothing added) for an empty name, one of 32 characters or
  // more, one already in the pack (ignoring case, '\' as '/'), a full
  // directory or a negative size. '\' in name is written as '/'.
  bool Add(const char* name, const void* data, i32 size, sPackStoring storing = PACK_STORE_AUTO);
  // An entry written exactly as given: its stored bytes and the size and
  // bufferSize fields. For packs that must be damaged on purpose.
  bool AddRaw(const char* name, const void* stored, i32 storedSize, u32 size, u32 bufferSize);

  i32 Count() const;
  // The directory record as Write puts it into the file.
  const sPackEntry& Entry(i32 index) const;
  // The whole pack; false when the file cannot be written.
  bool Write(const char* path) const;

private:
  struct sItem {
    sPackEntry entry;
    std::vector<u8> stored;
  };
  bool CanAdd(const char* name) const;
  void Append(const char* name, std::vector<u8>&& stored, u32 size, u32 bufferSize);

  std::vector<sItem> items;
  u32 nextSector = 0;
};

// Packs the files folder/name for every name, in the order given, into the
// pack file at path (entries coded where that is smaller). False with a
// message in error when a file cannot be read or added or the pack written.
bool sPackFiles(const std::string& folder, const std::vector<std::string>& names, const char* path,
                std::string* error);
