// What the fatal path shows, for EXPECT_EXIT: the box text of sFatal and of
// sAssert.
#pragma once

#include <gmock/gmock.h>

#include <string>

#include "base/types.h"

// The fatal box, captioned with the window title.
inline testing::Matcher<const std::string&> FatalText(const std::string& text)
{
  return testing::HasSubstr("[Loader]\n" + text + "\n");
}

inline std::string AssertText(i32 line, const char* file)
{
  return "Assertion in line " + std::to_string(line) + ", file " + file + "\n";
}
