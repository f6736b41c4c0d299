/*
 * Gives the program file access in the Windows manner on top of POSIX calls. A path given to open,
 * create, delete, rename, list or change folder first goes through sResolvePath, which turns
 * backslashes and wrong letter case into a name that exists on disk. The call then works on a
 * plain descriptor, and a failure leaves its code in the shared gLastError for sFileLastError.
 * Folder listings are taken whole by sFileFindFirst, handed out one by one and freed by
 * sFileFindClose.
 */
#include "platform/system/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

static_assert(FILE_ERROR_NOT_FOUND == ENOENT, "the error codes are errno's");

namespace {

// Success does not clear this, so it is meaningful only right after a call that failed.
int32_t gLastError = 0;

// A disk fault set by a test: writes fail with gFaultError once gFaultLeft
// more bytes are written.
int32_t gFaultError = 0;
uint32_t gFaultLeft = 0;

// The folder the program was started in; empty when it cannot be taken.
std::string sTakeCurrentFolder()
{
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

// Taken during static initialisation, before sFileSetCurrentFolder can move the process elsewhere.
const std::string gStartFolder = sTakeCurrentFolder();

void sFileFail(int error)
{
  gLastError = error;
}

bool sPathExists(const std::string& path)
{
  // lstat, so a symbolic link counts as existing even when its target does not.
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

char sFoldCase(char c)
{
  // Only ASCII letters fold; bytes of UTF-8 characters must match exactly.
  return c >= 'A' && c <= 'Z' ? char(c + 32) : c;
}

bool sEqualIgnoringCase(const char* a, const char* b)
{
  for (; *a && *b; a++, b++)
    if (sFoldCase(*a) != sFoldCase(*b))
      return false;
  // Equal only if both strings ended together, so "map" does not match "maps".
  return *a == *b;
}

// The names of a folder, sorted; empty when it cannot be read.
std::vector<std::string> sFolderNames(const std::string& folder)
{
  std::vector<std::string> names;
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir)
    return names;
  while (dirent* e = readdir(dir))
    names.push_back(e->d_name);
  closedir(dir);
  // readdir gives no fixed order; sorting makes the choice between names that differ only in case
  // the same on every run.
  std::sort(names.begin(), names.end());
  return names;
}

// A path of a Windows data set as this file system knows it. Every
// component that does not exist as written is looked up ignoring case; when
// newLast is set the last one may also name a file not made yet. Returns
// the path as given when it cannot be resolved, so that the caller's call
// fails with the system's own error.
std::string sResolvePath(const char* path, bool newLast)
{
  if (!path)
    return std::string();
  std::string given(path);
  // An exact name wins before any conversion, so a file whose name really contains a backslash can
  // still be reached.
  if (given.empty() || sPathExists(given))
    return given;
  std::string slashed(given);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  if (sPathExists(slashed))
    return slashed;

  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= slashed.size()) {
    size_t end = slashed.find('/', start);
    if (end == std::string::npos)
      end = slashed.size();
    // Empty pieces from doubled or trailing slashes are dropped.
    if (end > start)
      parts.push_back(slashed.substr(start, end - start));
    start = end + 1;
  }
  // Rebuilds the path from the left, using the spelling on disk. With data/map.dat present,
  // "Data\MAP.DAT" becomes "data", then "data/", then "data/map.dat". For a relative path this
  // starts empty, which sFolderNames reads as the current folder.
  std::string resolved = slashed[0] == '/' ? "/" : "";
  for (size_t i = 0; i < parts.size(); i++) {
    const std::string& part = parts[i];
    std::string candidate = resolved + part;
    if (part != "." && part != ".." && !sPathExists(candidate)) {
      std::string found;
      for (const std::string& name : sFolderNames(resolved))
        if (sEqualIgnoringCase(name.c_str(), part.c_str())) {
          found = name;
          break;
        }
      // With no match, only a last component under newLast keeps its given spelling; a missing
      // folder in the middle ends the search.
      if (!found.empty())
        candidate = resolved + found;
      else if (!(newLast && i + 1 == parts.size()))
        return given;
    }
    resolved = candidate;
    if (i + 1 < parts.size())
      resolved += '/';
  }
  return resolved;
}

} // namespace

sFileHandle sFileOpenRead(const char* path)
{
  std::string p = sResolvePath(path, false);
  // Non-blocking so that a FIFO cannot hold the open; only regular files pass.
  int fd = open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    sFileFail(errno);
    return FILE_INVALID;
  }
  struct stat st;
  // A directory can be opened for reading, so the type is checked here. Every refusal at this
  // point is reported as EISDIR.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    sFileFail(EISDIR);
    return FILE_INVALID;
  }
  // Later reads use the descriptor in ordinary blocking mode.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

sFileHandle sFileCreate(const char* path)
{
  // An existing file that differs only in case is resolved and truncated, instead of a second one
  // appearing beside it.
  std::string p = sResolvePath(path, true);
  int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    sFileFail(errno);
    return FILE_INVALID;
  }
  return fd;
}

void sFileClose(sFileHandle file)
{
  if (file >= 0)
    close(file);
}

bool sFileRead(sFileHandle file, void* buffer, uint32_t count, uint32_t* done)
{
  uint32_t total = 0;
  bool ok = true;
  // read may return less than asked, so it is repeated until count is reached. Asking 100 bytes of
  // a 60-byte file stores 60 in done and returns false with FILE_ERROR_END; a count of 0 succeeds
  // without reading.
  while (total < count) {
    ssize_t n = read(file, static_cast<char*>(buffer) + total, count - total);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0) {
      sFileFail(errno);
      ok = false;
      break;
    }
    if (n == 0) {
      sFileFail(FILE_ERROR_END);
      ok = false;
      break;
    }
    total += uint32_t(n);
  }
  if (done)
    *done = total;
  return ok;
}

bool sFileWrite(sFileHandle file, const void* data, uint32_t count)
{
  uint32_t total = 0;
  while (total < count) {
    uint32_t chunk = count - total;
    if (gFaultError && chunk > gFaultLeft)
      chunk = gFaultLeft;
    // Since total is below count, only a used-up test allowance can make the chunk 0. With 10
    // bytes left, a write of 16 first puts 10 in the file, then fails here.
    if (chunk == 0) {
      sFileFail(gFaultError);
      return false;
    }
    ssize_t n = write(file, static_cast<const char*>(data) + total, chunk);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) {
      sFileFail(n < 0 ? errno : EIO);
      return false;
    }
    total += uint32_t(n);
    // The allowance runs down across calls and files until sFileTestFailWrites sets it again.
    if (gFaultError)
      gFaultLeft -= uint32_t(n);
  }
  return true;
}

bool sFileFlush(sFileHandle file)
{
  if (fsync(file) != 0) {
    sFileFail(errno);
    return false;
  }
  return true;
}

int64_t sFileSeek(sFileHandle file, int64_t offset)
{
  off_t pos = lseek(file, off_t(offset), SEEK_SET);
  if (pos < 0) {
    sFileFail(errno);
    return -1;
  }
  return int64_t(pos);
}

int64_t sFileSize(sFileHandle file)
{
  struct stat st;
  if (fstat(file, &st) != 0) {
    sFileFail(errno);
    return -1;
  }
  return int64_t(st.st_size);
}

bool sFileDelete(const char* path)
{
  std::string p = sResolvePath(path, false);
  if (unlink(p.c_str()) != 0) {
    sFileFail(errno);
    return false;
  }
  return true;
}

bool sFileRename(const char* from, const char* to)
{
  std::string f = sResolvePath(from, false);
  // The target may be new, but one already present in another case is the one replaced.
  std::string t = sResolvePath(to, true);
  if (rename(f.c_str(), t.c_str()) != 0) {
    sFileFail(errno);
    return false;
  }
  return true;
}

// A listing in progress: folder ends in '/', and next is the index of the name to hand out. Names
// are a snapshot, so files made later do not appear.
struct sFileFind {
  std::string folder;
  std::vector<std::string> names;
  size_t next = 0;
};

static bool sFileFindFill(sFileFind* find, sFileFindData* data)
{
  if (find->next >= find->names.size())
    return false;
  const std::string& name = find->names[find->next++];
  // Zeroing first keeps the name terminated when strncpy cuts it, and leaves size and isDirectory
  // 0 if the file has vanished.
  std::memset(data, 0, sizeof(*data));
  std::strncpy(data->name, name.c_str(), sizeof(data->name) - 1);
  std::string full = find->folder + name;
  struct stat st;
  // stat follows links, so a link to a folder counts as a folder; lstat still describes a link
  // whose target is missing.
  if (stat(full.c_str(), &st) != 0 && lstat(full.c_str(), &st) != 0)
    return true;   // vanished meanwhile: name only
  data->isDirectory = S_ISDIR(st.st_mode) ? 1 : 0;
  data->size = data->isDirectory ? 0 : uint64_t(st.st_size);
  return true;
}

sFileFind* sFileFindFirst(const char* folder, sFileFindData* data)
{
  std::string p = sResolvePath(folder, false);
  if (p.empty())
    p = ".";
  DIR* dir = opendir(p.c_str());
  if (!dir) {
    sFileFail(errno);
    return nullptr;
  }
  sFileFind* find = new sFileFind;
  while (dirent* e = readdir(dir))
    find->names.push_back(e->d_name);
  closedir(dir);
  std::sort(find->names.begin(), find->names.end());
  find->folder = p;
  if (find->folder.back() != '/')
    find->folder += '/';
  // On success the caller owns find until sFileFindClose; on failure it is freed here.
  if (!sFileFindFill(find, data)) {
    delete find;
    sFileFail(ENOENT);
    return nullptr;
  }
  return find;
}

bool sFileFindNext(sFileFind* find, sFileFindData* data)
{
  // The end of the listing returns false without touching gLastError.
  return find && sFileFindFill(find, data);
}

void sFileFindClose(sFileFind* find)
{
  delete find;
}

bool sFileSetCurrentFolder(const char* path)
{
  std::string p = sResolvePath(path, false);
  if (chdir(p.c_str()) != 0) {
    sFileFail(errno);
    return false;
  }
  return true;
}

int32_t sFileGetCurrentFolder(char* buffer, int32_t size)
{
  if (size <= 0)
    return 0;
  if (!getcwd(buffer, size_t(size))) {
    sFileFail(errno);
    buffer[0] = 0;
    return 0;
  }
  return int32_t(std::strlen(buffer));
}

int32_t sFileGetProgramPath(char* buffer, int32_t size)
{
  if (size <= 0)
    return 0;
  ssize_t n = readlink("/proc/self/exe", buffer, size_t(size));
  // readlink adds no terminator and cuts silently, so a result that fills the buffer counts as too
  // long.
  if (n <= 0 || n >= size) {
    sFileFail(n < 0 ? errno : ENAMETOOLONG);
    buffer[0] = 0;
    return 0;
  }
  buffer[n] = 0;
  return int32_t(n);
}

std::string sFileSeenFromStart(const std::string& path)
{
  const std::string& start = gStartFolder;
  // With start "/game", "/game/data/a" gives "data/a". "/games/a" also passes this prefix test,
  // but the last line sees 's' instead of '/' and returns it unchanged.
  if (start.empty() || path.compare(0, start.size(), start) != 0)
    return path;
  if (path.size() == start.size())
    return ".";
  // The root already ends in its slash, so only one character is removed.
  if (start == "/")
    return path.substr(1);
  return path[start.size()] == '/' ? path.substr(start.size() + 1) : path;
}

bool sFileStartPath(const char* path, char* buffer, int32_t size)
{
  if (size <= 0)
    return false;
  std::string p = path;
  if (!p.empty() && p[0] != '/' && !gStartFolder.empty())
    p = gStartFolder + "/" + p;
  // Needs one byte beyond the path for the terminator; otherwise the buffer is left empty, never
  // cut.
  if (p.size() >= size_t(size)) {
    buffer[0] = 0;
    return false;
  }
  std::memcpy(buffer, p.c_str(), p.size() + 1);
  return true;
}

int32_t sFileGetEnvironment(const char* name, char* buffer, int32_t size)
{
  const char* value = std::getenv(name);
  size_t length = value ? std::strlen(value) : 0;
  if (size > 0)
    buffer[0] = 0;
  if (length == 0)
    return 0;
  if (length > 0x7FFFFFF0)
    length = 0x7FFFFFF0;
  // A value that does not fit leaves the buffer empty but still returns its length: 5 characters
  // need a size of at least 6. Unset and empty variables both return 0.
  if (int64_t(length) < size)
    std::memcpy(buffer, value, length + 1);
  return int32_t(length);
}

int32_t sFileLastError()
{
  return gLastError;
}

const char* sFileErrorText(int32_t code)
{
  if (code == FILE_ERROR_END)
    return "Reached the end of the file";
  return std::strerror(code);
}

void sFileTestFailWrites(uint32_t limit, int32_t error)
{
  // An error of 0 turns the fault off, whatever the limit.
  gFaultError = error;
  gFaultLeft = limit;
}
