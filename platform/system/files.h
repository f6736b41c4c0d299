// platform/system/files.h - the file calls the system makes, on POSIX.
//
// Stands in for CreateFile / ReadFile / WriteFile / SetFilePointer /
// GetFileSize / FlushFileBuffers / CloseHandle / DeleteFile / MoveFileEx,
// FindFirstFile / FindNextFile / FindClose, SetCurrentDirectory /
// GetCurrentDirectory and GetEnvironmentVariable. Backed by open(2) and
// friends; nothing is buffered, a handle is a file descriptor.
//
// Paths: the data sets were made on Windows, so a path that does not exist as
// given is resolved again with '\' read as '/' and every component matched
// ignoring the case of A-Z (the first match in name order wins). A file that
// is to be created keeps its own last component when no file of that name
// exists in the (resolved) folder.
//
// Errors: a failing call returns FILE_INVALID, false or -1 and leaves the
// system's error code (errno) for sFileLastError.
#pragma once

#include <cstdint>
#include <string>

typedef int32_t sFileHandle;

enum : int32_t {
  FILE_INVALID = -1,
  FILE_ERROR_NOT_FOUND = 2,   // no such file or folder (ERROR_FILE_NOT_FOUND; ENOENT)
  FILE_ERROR_END = 38,        // a read ended at the end of the file (ERROR_HANDLE_EOF)
};

// CreateFile(OPEN_EXISTING, GENERIC_READ, FILE_SHARE_READ): an existing
// regular file for reading.
sFileHandle sFileOpenRead(const char* path);
// CreateFile(CREATE_ALWAYS, GENERIC_WRITE): a new, empty file for writing,
// replacing an old file of that name.
sFileHandle sFileCreate(const char* path);
void sFileClose(sFileHandle file);

// ReadFile: up to count bytes; done receives the bytes read. A read that
// stops at the end of the file returns false with FILE_ERROR_END; done
// still tells how far it got.
bool sFileRead(sFileHandle file, void* buffer, uint32_t count, uint32_t* done);
// WriteFile: all count bytes or false.
bool sFileWrite(sFileHandle file, const void* data, uint32_t count);
// FlushFileBuffers: the written data is on the disk.
bool sFileFlush(sFileHandle file);
// SetFilePointer(FILE_BEGIN): the new position, or -1.
int64_t sFileSeek(sFileHandle file, int64_t offset);
// GetFileSize: the size in bytes, or -1.
int64_t sFileSize(sFileHandle file);

// DeleteFile.
bool sFileDelete(const char* path);
// MoveFileEx(MOVEFILE_REPLACE_EXISTING): from takes the place of to in one
// step; an old file named to is replaced, never lost half-way.
bool sFileRename(const char* from, const char* to);

// FindFirstFile / FindNextFile / FindClose on every entry of one folder
// ("folder/*.*"), "." and ".." included, sorted by name (byte order).
struct sFileFindData {
  char name[256];
  uint64_t size;          // 0 for folders
  int32_t isDirectory;    // 1 for a folder (a link to one counts as one)
};
struct sFileFind;
// Null when the folder cannot be listed; otherwise data holds the first entry.
sFileFind* sFileFindFirst(const char* folder, sFileFindData* data);
// False after the last entry.
bool sFileFindNext(sFileFind* find, sFileFindData* data);
void sFileFindClose(sFileFind* find);

// SetCurrentDirectory.
bool sFileSetCurrentFolder(const char* path);
// GetCurrentDirectory: the length of the path, or 0 when it cannot be taken
// or does not fit size bytes (buffer then holds an empty text).
int32_t sFileGetCurrentFolder(char* buffer, int32_t size);

// GetModuleFileName for the program itself: its absolute path, or 0 when
// it is unknown or does not fit size bytes (buffer then holds an empty text).
int32_t sFileGetProgramPath(char* buffer, int32_t size);
// An absolute path as it is typed in the folder the program was started in:
// relative when it lies below that folder ("." for the folder itself),
// otherwise as given. (A shell takes a bare name as a command to look up:
// a program in that folder itself needs "./" in front.)
std::string sFileSeenFromStart(const std::string& path);

// A path given in a platform setting (frame dumps, the WAV capture), taken
// relative to the folder the program was started in, which is recorded when
// the program is loaded, before the system changes into its data set's
// folder. An absolute path, or any path when that folder is unknown, is
// copied as given. False (buffer empty) when the result does not fit size
// bytes.
bool sFileStartPath(const char* path, char* buffer, int32_t size);

// GetEnvironmentVariable: the length of the variable's value, 0 when it is
// unset or empty. The value is copied (terminated) only when it fits, that
// is when the result is below size; otherwise buffer holds an empty text.
int32_t sFileGetEnvironment(const char* name, char* buffer, int32_t size);

// GetLastError: the system's error code of the last failing call.
int32_t sFileLastError();
// The system's own text for an error code of sFileLastError ("No space left
// on device"); the code of a read that ended early reads as the end of the file.
const char* sFileErrorText(int32_t code);

// For tests: a fault of the disk. After limit more bytes (0 = at once) every
// write fails with the system's error code error, the bytes up to the limit
// written; error 0 ends the fault.
void sFileTestFailWrites(uint32_t limit, int32_t error);
