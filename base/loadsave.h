// base/loadsave.h - the data set, its pack file, and whole-file load and save.
//
// A data set is a folder and a pack file "%s.dat" named after it. sLoadFile
// looks in the open pack first and among loose files second; sSaveFile writes
// loose files only (while a pack with entries is open it writes nothing).
#pragma once

#include "base/types.h"

// One 48-byte record of the pack's directory (little-endian in the file).
struct sPackEntry {
  u32 storedSize;   // bytes of the entry's data in the pack
  u32 sector;       // data starts at sector x 2,048
  u32 bufferSize;   // bytes to read and unpack in place (at least size)
  u32 size;         // unpacked size; equal to storedSize = stored unchanged
  char name[32];    // '/' as separator, terminated
};
static_assert(sizeof(sPackEntry) == 48);

enum {
  PACK_SECTOR_SIZE = 2048,
  PACK_DIRECTORY_ENTRIES = 1023,
  PACK_DIRECTORY_SIZE = PACK_DIRECTORY_ENTRIES * 48,   // 49,104 bytes
  PACK_SKIPPED_BYTES = 8,                              // ahead of a coded stream
};

// One entry of a folder listing; an array ends with an all-zero record.
struct sDirEntry {
  char name[256];
  u32 size;           // 0xFFFFFFFF for 4 GB or more
  i32 isDirectory;
  char extension[4];  // after the last '.', lower-cased, at most 3 characters
};
static_assert(sizeof(sDirEntry) == 268);

void sSetDataSet(const char* name);
void sOpenPackfile(const char* name);

// The whole file. Without a buffer, a new one the caller frees with
// delete[]; with a buffer, at most capacity bytes are read into it. size
// (when given) receives the file's unpacked size. Null when nothing was read.
u8* sLoadFile(const char* name, i32* size = nullptr, void* buffer = nullptr, i32 capacity = 0);

bool sReadPackEntry(const sPackEntry* entry, u8* buffer);
// Decodes the coded stream behind the 8 skipped bytes of src; the bytes
// written, or -1 when the stored data ends before the end mark.
i32 sUnpack(const u8* src, u8* dst, i32 srcLength);
bool sMatchFileName(const char* packName, const char* wantedName);
bool sSaveFile(const char* name, const void* data, i32 length);
// The entries of a folder; the caller frees the array with delete[].
sDirEntry* sReadDirectory(const char* path);
