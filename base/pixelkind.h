// base/pixelkind.h - the pixel kinds that describe the display, the texture
// formats and every bitmap.
//
// The numbers are stored in files and tables; never renumber them.
#pragma once

#include "base/types.h"

enum sBitmapKind : i32 {
  NONE = 0,       // shown as "???"
  RGB565 = 1,
  ARGB1555 = 2,
  ARGB5555 = 3,   // laid out 4-4-4-4
  RGB888 = 4,     // bytes R, G, B
  ARGB8888 = 5,
  INDEX8 = 6,
  A8 = 7,
  MAX = 8,
};

// The kind's name as the log prints it; "???" for NONE and numbers outside 0-8.
inline const char* sBitmapKindName(i32 kind)
{
  static const char* const names[9] = {"???", "RGB565", "ARGB1555", "ARGB5555", "RGB888",
                                       "ARGB8888", "INDEX8", "A8", "MAX"};
  return kind >= 0 && kind <= 8 ? names[kind] : names[0];
}
