// The platform's settings: for every PLATFORM_* variable the values it takes
// do what they did, and a value it cannot read is reported in one line on
// stderr, after which the platform goes on with the default, or, for the
// settings whose default could run forever or fill the disk, ends the
// program at its start with exit code 1.
#include "platform/system/settings.h"

#include "platform/device/d3d.h"
#include "platform/device/raster/raster.h"
#include "platform/display/ddsurface.h"
#include "platform/system/clock.h"
#include "platform/system/shell.h"
#include "tests/platform/d3d_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// What the platform made of the setting, as one line.
std::string sDisplay()
{
  return sWinIsHeadless() ? "headless" : "sdl";
}

std::string sStep()
{
  return sClockIsStepped() ? "stepped by " + std::to_string(sClockStepMilliseconds()) + " ms" : "real clock";
}

// The start check runs first, as at a program's start.
std::string sFrames()
{
  sWinCoInitialize(nullptr);
  return "closes after " + std::to_string(sSettingFrames());
}

std::string sDumpEvery()
{
  sWinCoInitialize(nullptr);
  return "dumps every " + std::to_string(sSettingDumpEvery());
}

std::string sThreads()
{
  sD3D* d3d = sD3D::Create(0);
  sDDSurface* target = sMakeSurface(8, 8, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE, sD3DFormatARGB8888());
  sD3DDevice* device = nullptr;
  d3d->CreateDevice(SD3D_HAL_DEVICE_GUID, target, &device);
  std::string threads = std::to_string(sRasterThreads()) + " threads";
  if (device)
    device->Release();
  target->Release();
  d3d->Release();
  return threads;
}

std::string sVideoMemory()
{
  uint32_t total = 0, free = 0;
  sDDGetAvailableVidMem(&total, &free);
  return std::to_string(total / 1024) + " KB";
}

std::string sSoftware()
{
  return sD3DSoftwareRequested() ? "software path" : "3D device";
}

struct SettingCase {
  const char* name;
  const char* value;     // null: unset
  const char* report;    // the line on stderr; "" when the value is good
  const char* outcome;   // what the platform goes on with; null: the program ends (exit code 1)
  std::string (*probe)();
};

#define STEP_BAD(v) \
  "platform: PLATFORM_STEP_MS=" v " is not a whole number of milliseconds from 1 to 99999; the clock runs in real time\n"
#define FRAMES_BAD(v) \
  "platform: PLATFORM_FRAMES=" v " is not a whole number of frames (0 for no limit); not starting a run that might " \
  "never end\n"
#define EVERY_BAD(v) \
  "platform: PLATFORM_DUMP_EVERY=" v " is not a whole number of 1 or more; not starting a run that might fill the disk\n"
#define THREADS_BAD(v) \
  "platform: PLATFORM_THREADS=" v " is not a whole number of threads from 1 to 64; drawing on 1 thread\n"
#define VRAM_BAD(v) \
  "platform: PLATFORM_VRAM_KB=" v " is not a whole number of kilobytes from 1 to 4294967295; the card has 32 MiB " \
  "for textures beside the display mode's own surfaces\n"

const SettingCase kCases[] = {
  {"PLATFORM_DISPLAY", nullptr, "", "sdl", sDisplay},
  {"PLATFORM_DISPLAY", "sdl", "", "sdl", sDisplay},
  {"PLATFORM_DISPLAY", "headless", "", "headless", sDisplay},
  {"PLATFORM_DISPLAY", "", "", "sdl", sDisplay},   // empty is unset
  {"PLATFORM_DISPLAY", "foo", "platform: PLATFORM_DISPLAY=foo is not sdl or headless; using sdl\n", "sdl", sDisplay},
  {"PLATFORM_DISPLAY", "Headless", "platform: PLATFORM_DISPLAY=Headless is not sdl or headless; using sdl\n", "sdl",
   sDisplay},

  {"PLATFORM_STEP_MS", nullptr, "", "real clock", sStep},
  {"PLATFORM_STEP_MS", "20", "", "stepped by 20 ms", sStep},
  {"PLATFORM_STEP_MS", "1", "", "stepped by 1 ms", sStep},
  {"PLATFORM_STEP_MS", "99999", "", "stepped by 99999 ms", sStep},
  {"PLATFORM_STEP_MS", "abc", STEP_BAD("abc"), "real clock", sStep},
  {"PLATFORM_STEP_MS", "0", STEP_BAD("0"), "real clock", sStep},
  {"PLATFORM_STEP_MS", "-5", STEP_BAD("-5"), "real clock", sStep},
  {"PLATFORM_STEP_MS", "100000", STEP_BAD("100000"), "real clock", sStep},
  {"PLATFORM_STEP_MS", "20ms", STEP_BAD("20ms"), "real clock", sStep},
  {"PLATFORM_STEP_MS", " 20", STEP_BAD(" 20"), "real clock", sStep},
  {"PLATFORM_STEP_MS", "+20", STEP_BAD("+20"), "real clock", sStep},
  {"PLATFORM_STEP_MS", "18446744073709551636", STEP_BAD("18446744073709551636"), "real clock", sStep},

  {"PLATFORM_FRAMES", nullptr, "", "closes after 0", sFrames},
  {"PLATFORM_FRAMES", "10", "", "closes after 10", sFrames},
  {"PLATFORM_FRAMES", "0", "", "closes after 0", sFrames},   // a scripted run without a limit
  {"PLATFORM_FRAMES", "4294967295", "", "closes after 4294967295", sFrames},
  {"PLATFORM_FRAMES", "abc", FRAMES_BAD("abc"), nullptr, sFrames},
  {"PLATFORM_FRAMES", "-1", FRAMES_BAD("-1"), nullptr, sFrames},
  {"PLATFORM_FRAMES", "4294967296", FRAMES_BAD("4294967296"), nullptr, sFrames},
  {"PLATFORM_FRAMES", "10 ", FRAMES_BAD("10 "), nullptr, sFrames},

  {"PLATFORM_DUMP_EVERY", nullptr, "", "dumps every 1", sDumpEvery},
  {"PLATFORM_DUMP_EVERY", "50", "", "dumps every 50", sDumpEvery},
  {"PLATFORM_DUMP_EVERY", "1", "", "dumps every 1", sDumpEvery},
  {"PLATFORM_DUMP_EVERY", "0", EVERY_BAD("0"), nullptr, sDumpEvery},
  {"PLATFORM_DUMP_EVERY", "abc", EVERY_BAD("abc"), nullptr, sDumpEvery},
  {"PLATFORM_DUMP_EVERY", "-2", EVERY_BAD("-2"), nullptr, sDumpEvery},

  {"PLATFORM_THREADS", nullptr, "", "1 threads", sThreads},
  {"PLATFORM_THREADS", "8", "", "8 threads", sThreads},
  {"PLATFORM_THREADS", "64", "", "64 threads", sThreads},
  {"PLATFORM_THREADS", "abc", THREADS_BAD("abc"), "1 threads", sThreads},
  {"PLATFORM_THREADS", "0", THREADS_BAD("0"), "1 threads", sThreads},
  {"PLATFORM_THREADS", "65", THREADS_BAD("65"), "1 threads", sThreads},

  {"PLATFORM_VRAM_KB", nullptr, "", "32768 KB", sVideoMemory},
  {"PLATFORM_VRAM_KB", "8192", "", "8192 KB", sVideoMemory},
  {"PLATFORM_VRAM_KB", "abc", VRAM_BAD("abc"), "32768 KB", sVideoMemory},
  {"PLATFORM_VRAM_KB", "0", VRAM_BAD("0"), "32768 KB", sVideoMemory},
  {"PLATFORM_VRAM_KB", "4294967296", VRAM_BAD("4294967296"), "32768 KB", sVideoMemory},
  {"PLATFORM_VRAM_KB", "8M", VRAM_BAD("8M"), "32768 KB", sVideoMemory},

  {"PLATFORM_SOFTWARE", nullptr, "", "3D device", sSoftware},
  {"PLATFORM_SOFTWARE", "1", "", "software path", sSoftware},
  {"PLATFORM_SOFTWARE", "0", "", "3D device", sSoftware},
  {"PLATFORM_SOFTWARE", "yes", "platform: PLATFORM_SOFTWARE=yes is not 0 or 1; the 3D device draws\n", "3D device",
   sSoftware},
  {"PLATFORM_SOFTWARE", "2", "platform: PLATFORM_SOFTWARE=2 is not 0 or 1; the 3D device draws\n", "3D device",
   sSoftware},
};

// In a fresh process (every module reads its setting once): the setting,
// then what the module made of it.
void sProbe(const SettingCase& c)
{
  if (c.value)
    setenv(c.name, c.value, 1);
  else
    unsetenv(c.name);
  std::string outcome = c.probe();
  std::fprintf(stderr, "%s\n", outcome.c_str());
  std::fflush(stderr);
  std::exit(0);
}

TEST(PlatformSettings, EverySettingTakesItsValuesAndReportsOneItCannotRead)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const SettingCase& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + "=" + (c.value ? c.value : "(unset)"));
    std::string expected = std::string(c.report) + (c.outcome ? std::string(c.outcome) + "\n" : "");
    EXPECT_EXIT(sProbe(c), testing::ExitedWithCode(c.outcome ? 0 : 1), testing::Eq(expected));
  }
}

// A choice is a whole word of its list, and its report lists every word.
TEST(PlatformSettings, ChoicesAreWholeWords)
{
  static const char* const kWords[] = {"none", "some", "all"};
  setenv("PLATFORM_TEST_CHOICE", "all", 1);
  EXPECT_EQ(sSettingChoice("PLATFORM_TEST_CHOICE", kWords, 3, 0, "none"), 2);
  setenv("PLATFORM_TEST_CHOICE", "allx", 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(sSettingChoice("PLATFORM_TEST_CHOICE", kWords, 3, 1, "taking some"), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "platform: PLATFORM_TEST_CHOICE=allx is not none, some or all; taking some\n");
  unsetenv("PLATFORM_TEST_CHOICE");
}

} // namespace
