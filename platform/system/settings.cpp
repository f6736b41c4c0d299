// The platform's settings: one reader for every PLATFORM_* variable.
#include "platform/system/settings.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The report of a value that cannot be read; the end of the program when
// going on could do harm.
void sSettingBad(const char* name, const char* value, const char* takes, const char* otherwise,
                 sSettingFailure failure)
{
  std::fprintf(stderr, "platform: %s=%s is not %s; %s\n", name, value, takes, otherwise);
  std::fflush(stderr);
  if (failure == SETTING_FATAL)
    std::exit(1);
}

} // namespace

// A hexadecimal digit's value; 16 for any other character.
static uint32_t sDigitValue(char c)
{
  if (c >= '0' && c <= '9')
    return uint32_t(c - '0');
  if (c >= 'a' && c <= 'f')
    return uint32_t(c - 'a' + 10);
  if (c >= 'A' && c <= 'F')
    return uint32_t(c - 'A' + 10);
  return 16;
}

// The text up to end as a whole number of the base's digits only.
static bool sSettingDigits(const char* text, const char* end, uint32_t base, uint32_t low, uint32_t high,
                           uint32_t* value)
{
  uint64_t v = 0;
  const char* p = text;
  for (; p < end && sDigitValue(*p) < base; p++) {
    v = v * base + sDigitValue(*p);
    if (v > high)
      return false;
  }
  if (p == text || p != end || v < low)
    return false;
  *value = uint32_t(v);
  return true;
}

bool sSettingWhole(const char* text, const char* end, uint32_t low, uint32_t high, uint32_t* value)
{
  return sSettingDigits(text, end, 10, low, high, value);
}

bool sSettingHex(const char* text, const char* end, uint32_t low, uint32_t high, uint32_t* value)
{
  return sSettingDigits(text, end, 16, low, high, value);
}

std::vector<std::string> sSettingItems(const char* text)
{
  std::vector<std::string> items;
  for (const char* p = text; p && *p;) {
    const char* end = std::strchr(p, ',');
    size_t length = end ? size_t(end - p) : std::strlen(p);
    items.emplace_back(p, length);
    p += end ? length + 1 : length;
  }
  return items;
}

const char* sSettingText(const char* name)
{
  const char* value = std::getenv(name);
  return value && *value ? value : nullptr;
}

bool sSettingNumber(const char* name, uint32_t low, uint32_t high, const char* takes, const char* otherwise,
                    uint32_t* value, sSettingFailure failure)
{
  const char* text = sSettingText(name);
  if (!text)
    return false;
  if (sSettingWhole(text, text + std::strlen(text), low, high, value))
    return true;
  sSettingBad(name, text, takes, otherwise, failure);
  return false;
}

int32_t sSettingChoice(const char* name, const char* const* words, int32_t count, int32_t fallback,
                       const char* otherwise)
{
  const char* text = sSettingText(name);
  if (!text)
    return fallback;
  std::string takes;
  for (int32_t i = 0; i < count; i++) {
    if (std::string(words[i]) == text)
      return i;
    takes += i == 0 ? "" : i + 1 == count ? " or " : ", ";
    takes += words[i];
  }
  sSettingBad(name, text, takes.c_str(), otherwise, SETTING_DEFAULT);
  return fallback;
}

uint32_t sSettingFrames()
{
  uint32_t frames = 0;
  sSettingNumber("PLATFORM_FRAMES", 0, UINT32_MAX, "a whole number of frames (0 for no limit)",
                 "not starting a run that might never end", &frames, SETTING_FATAL);
  return frames;
}

uint32_t sSettingDumpEvery()
{
  uint32_t every = 1;
  sSettingNumber("PLATFORM_DUMP_EVERY", 1, UINT32_MAX, "a whole number of 1 or more",
                 "not starting a run that might fill the disk", &every, SETTING_FATAL);
  return every;
}

void sSettingsCheckStart()
{
  sSettingFrames();
  sSettingDumpEvery();
}
