// platform/system/settings.h - the platform's own settings (PLATFORM_*), read
// from the environment as a driver reads its configuration.
//
// One reader serves every setting. An unset or empty variable gives the
// setting's default without a word. A value that cannot be read is reported
// on stderr in one line naming the setting, its value, what it takes and what
// is done instead:
//   platform: PLATFORM_STEP_MS=abc is not a whole number of milliseconds from 1 to 99999; the clock runs in real time
// and the default is used. Where going on with the default could run forever
// or fill the disk (PLATFORM_FRAMES, PLATFORM_DUMP_EVERY) the line ends the
// program with exit code 1 instead; sSettingsCheckStart checks those when the
// program starts, before anything is shown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The variable's text; null when it is unset or empty.
const char* sSettingText(const char* name);

// The text from text up to end as a whole decimal number from low to high
// (digits only); false, *value untouched, when it is none. For the parts of
// settings that hold several values (the scripted input's frames).
bool sSettingWhole(const char* text, const char* end, uint32_t low, uint32_t high, uint32_t* value);
// The same in hexadecimal digits (0-9, a-f, A-F only; no "0x"): the
// scripted keys' scan codes.
bool sSettingHex(const char* text, const char* end, uint32_t low, uint32_t high, uint32_t* value);

// The items of a list setting ("A,B,C"), split at its commas, each whole
// however long (a comma at the very end adds none). For the scripted input.
std::vector<std::string> sSettingItems(const char* text);

// What a value that cannot be read leads to.
enum sSettingFailure {
  SETTING_DEFAULT,   // reported; the default is used
  SETTING_FATAL,     // reported; the program ends with exit code 1
};

// A whole decimal number from low to high (digits only: no sign, no blank,
// nothing behind). True with *value set when the setting holds one; false,
// *value untouched, when it is unset or bad. takes: what the setting takes
// ("a whole number of milliseconds from 1 to 99999"); otherwise: what is
// done instead ("the clock runs in real time").
bool sSettingNumber(const char* name, uint32_t low, uint32_t high, const char* takes, const char* otherwise,
                    uint32_t* value, sSettingFailure failure = SETTING_DEFAULT);

// One of count words, exactly as written: its index; fallback when the
// setting is unset or holds no word of the list (reported, with the words it
// takes and otherwise).
int32_t sSettingChoice(const char* name, const char* const* words, int32_t count, int32_t fallback,
                       const char* otherwise);

// The settings whose bad value ends the program.
uint32_t sSettingFrames();       // PLATFORM_FRAMES: presents before the window closes; 0 = never
uint32_t sSettingDumpEvery();    // PLATFORM_DUMP_EVERY: only every K-th frame is dumped; 1 when unset

// At the program's start: the settings above, so that a bad one ends the
// program before a window, a device or a frame.
void sSettingsCheckStart();
