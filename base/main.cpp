// The program entry: hands the command line (arguments joined by blanks) to
// WinMain and ends with its exit code, which a capture that lost frames or
// sound turns from 0 into the platform's own code for that.
#include "base/shell.h"

#include <string>

int main(int argc, char** argv)
{
  std::string line;
  for (int i = 1; i < argc; i++) {
    if (i > 1)
      line += ' ';
    line += argv[i];
  }
  return sWinExitCode(WinMain(sWinGetModuleHandle(), nullptr, line.c_str(), 1));
}
