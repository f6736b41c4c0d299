// base/pixelkind.h - the pixel kinds that describe the display, the texture
// formats and every bitmap.
//
// The numbers are stored in files and tables; never renumber them.
#pragma once

#include "base/types.h"

enum sBitmapKind : u32 {
  NONE = 0,       // no pixel kind (shown as "???")
  RGB565 = 1,     // R 11-15, G 5-10, B 0-4
  ARGB1555 = 2,   // A 15, R 10-14, G 5-9, B 0-4
  ARGB5555 = 3,   // laid out 4-4-4-4: A 12-15, R 8-11, G 4-7, B 0-3
  RGB888 = 4,     // bytes R, G, B
  ARGB8888 = 5,   // 0xAARRGGBB (bytes B, G, R, A)
  INDEX8 = 6,     // index into the bitmap's 256-entry palette
  A8 = 7,         // alpha only (reads back as white with that alpha)
  MAX = 8,        // number of kinds
};

// Display names in value order, "???" to "MAX".
inline const char* const gBitmapKindNames[MAX + 1] = {
  "???", "RGB565", "ARGB1555", "ARGB5555", "RGB888", "ARGB8888", "INDEX8", "A8", "MAX",
};

// The kind's name as the log prints it; "???" for NONE and numbers outside 0-8.
inline const char* sBitmapKindName(i32 kind)
{
  return kind >= 0 && kind <= i32(MAX) ? gBitmapKindNames[kind] : gBitmapKindNames[NONE];
}
