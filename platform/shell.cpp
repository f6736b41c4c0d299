/*
 * Debug text and message boxes go to stderr and are flushed at once; a box returns 1 without
 * waiting for an answer.
 */
#include "platform/shell.h"

#include <cstdio>
#include <cstdlib>

void sWinOutputDebugString(const char* text)
{
  std::fputs(text, stderr);
  std::fflush(stderr);
}

int sWinMessageBox(sWinHandle, const char* text, const char* caption, uint32_t)
{
  std::fprintf(stderr, "[%s]\n%s\n", caption ? caption : "", text);
  std::fflush(stderr);
  return 1;
}

void sWinExitProcess(int code)
{
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(code);
}
