// The program entry: hands the command line (arguments joined by blanks) on.
#include "platform/shell.h"

#include <string>

int main(int argc, char** argv)
{
  std::string line;
  for (int i = 1; i < argc; i++) {
    if (i > 1)
      line += ' ';
    line += argv[i];
  }
  sWinOutputDebugString(("show: started with <" + line + ">, nothing to show yet\n").c_str());
  return 0;
}
