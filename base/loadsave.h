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

// With the environment variable vss set, changes into "<vss>/<name>"; then
// opens the pack "<name>.dat". Either text must fit 127 characters: a longer
// folder is not entered (as when the change fails), a longer pack name opens
// no pack; each is logged.
void sSetDataSet(const char* name);
// "The data set's folder <...> does not exist" (or "cannot be entered"), as
// sSetDataSet logged it when the change failed; empty otherwise.
const char* sDataSetFolderError();
// The folder sSetDataSet could not enter ("<vss>/<name>", as vss gave it);
// empty when it was entered (or none was asked for).
const char* sDataSetFolderMissed();
// Closes the open pack; with a name, opens and reads the new one. A missing
// or unreadable file opens no pack; a file that a pack writer cannot have
// made (shorter than its directory, an entry that does not fit the file or
// overlaps another) is fatal, naming the pack.
void sOpenPackfile(const char* name);
// The entries of the open pack (0 when none is open: the data set is loose).
i32 sPackfileEntries();

// The whole file. Without a buffer, a new one the caller frees with
// delete[]; with a buffer, at most capacity bytes are read into it. size
// (when given) receives the file's unpacked size. Null when nothing was read.
u8* sLoadFile(const char* name, i32* size = nullptr, void* buffer = nullptr, i32 capacity = 0);

// Reads one entry of the open pack into buffer, which holds at least
// sPackBufferBytes(entry) bytes; a compressed entry is unpacked in place.
// False when the entry does not fit the pack file or cannot be read; a
// stream that does not decode to the entry's size is fatal.
bool sReadPackEntry(const sPackEntry* entry, u8* buffer);
// A(bufferSize): the bytes a reader provides for an entry (a multiple of 16).
u32 sPackBufferBytes(const sPackEntry* entry);
// Decodes the coded stream behind the 8 skipped bytes of src into dst, which
// holds dstSize bytes; the bytes written, or -1 when the stored data ends
// before the end mark or a token does not fit: parameters or literals past
// srcLength, output past dstSize, a copy from before the start of dst.
i32 sUnpack(const u8* src, u8* dst, i32 srcLength, i32 dstSize);
bool sMatchFileName(const char* packName, const char* wantedName);
// Writes a temporary file "<name>.tmp" beside name and renames it over
// name, so a failed save leaves the old file as it was. While a pack with
// entries is open nothing is written and the result is false.
bool sSaveFile(const char* name, const void* data, i32 length);
// Why the last sSaveFile that returned false wrote nothing: the system's own
// text of the error that stopped it ("No space left on device"), or the
// save's own refusal ("Packfile open"). Empty after a save that succeeded.
const char* sSaveFileError();
// The entries of a folder but "." and "..", sorted by name, ending with an
// all-zero record; the caller frees the array with delete[].
sDirEntry* sReadDirectory(const char* path);
