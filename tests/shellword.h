// A path as one word of a shell command, as the programs' messages write
// it: as it is when it holds only letters, digits and / . _ + -, otherwise
// in single quotes (a quote inside as '\''). Tests build their commands
// with it, so that they run in folders of any name, and expect it in the
// commands the programs print.
#pragma once

#include <string>

inline std::string ShellWord(const std::string& path)
{
  if (!path.empty() && path.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._+-") ==
                           std::string::npos)
    return path;
  std::string word = "'";
  for (char c : path)
    word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}
