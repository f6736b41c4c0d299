// A library the tests preload into a data-set program (LD_PRELOAD) to stop
// it at a move or a write on disk: on the first rename, renameat, renameat2
// or fopen whose path (the source or the destination of a move) matches the
// pattern STOPHOOK_PATH (fnmatch, '*' matching '/' too), it sends the
// program the signal numbered STOPHOOK_SIGNAL, then makes the call. The
// programs hold their stop signals blocked, so the stop is pending from
// exactly that point, as a Ctrl-C or a kill that comes just then would be.
#include <dlfcn.h>
#include <fnmatch.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

bool gSent = false;

// Sends the stop when path is the first to match.
void sStopAt(const char* path)
{
  const char* pattern = getenv("STOPHOOK_PATH");
  const char* sig = getenv("STOPHOOK_SIGNAL");
  if (gSent || !path || !pattern || !sig || fnmatch(pattern, path, 0) != 0)
    return;
  gSent = true;
  kill(getpid(), atoi(sig));
}

template <class Call>
Call sReal(const char* name)
{
  return reinterpret_cast<Call>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int rename(const char* from, const char* to)
{
  static auto real = sReal<int (*)(const char*, const char*)>("rename");
  sStopAt(from);
  sStopAt(to);
  return real(from, to);
}

int renameat(int fromFolder, const char* from, int toFolder, const char* to)
{
  static auto real = sReal<int (*)(int, const char*, int, const char*)>("renameat");
  sStopAt(from);
  sStopAt(to);
  return real(fromFolder, from, toFolder, to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags)
{
  static auto real = sReal<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
  sStopAt(from);
  sStopAt(to);
  return real(fromFolder, from, toFolder, to, flags);
}

FILE* fopen(const char* path, const char* mode)
{
  static auto real = sReal<FILE* (*)(const char*, const char*)>("fopen");
  sStopAt(path);
  return real(path, mode);
}

FILE* fopen64(const char* path, const char* mode)
{
  static auto real = sReal<FILE* (*)(const char*, const char*)>("fopen64");
  sStopAt(path);
  return real(path, mode);
}

}  // extern "C"
