/*
 * Checks the initial values of the global gOptions. The test sets nothing first, so it relies on
 * no earlier code in the process having changed them.
 */
#include "base/shell.h"

#include <gtest/gtest.h>

#include <cstring>

// The start-up settings both deliverables begin with.
TEST(Options, Defaults)
{
  EXPECT_EQ(gOptions.width, 640);
  EXPECT_EQ(gOptions.height, 480);
  EXPECT_EQ(gOptions.depth, 32);
  EXPECT_EQ(gOptions.fullScreen, 1);
  EXPECT_STREQ(gOptions.title, "Loader");
  EXPECT_STREQ(gOptions.sceneName, "models/full.wdo");
  EXPECT_STREQ(gOptions.dataSetName, "tulbrine");
  EXPECT_EQ(gOptions.tbuffer, 0);
  EXPECT_EQ(gOptions.monoConsole, 0);
}
