// The program entry: hands the command line (arguments joined by blanks) to WinMain.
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
  return WinMain(sWinGetModuleHandle(), nullptr, line.c_str(), 1);
}
