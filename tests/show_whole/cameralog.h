// The per-frame log of showcamera (the show with its frame hook wrapped),
// one text line a presented frame, in present order:
//   time x y z ground visible fade flat boxes {record x0 y0 z0 x1 y1 z1}...
// time in song ms when the frame was made, the camera of view 0 and the
// terrain height under it in world units, visible the bits of object
// records 0-31, fade the alpha of the fade colour (0-255), flat the share of
// the frame's pixels in its most common colour (4 bits a channel), then the
// world bounds of every shown solid. Beside it, LOG.rows holds for every
// frame the FNV-1a hash of each pixel row (32 bits, row after row), so that
// two runs' frames can be compared row by row.
#pragma once

#include <initializer_list>

// Records whose models the camera must never enter while they are shown:
// the set pieces, the fountains' basin, the rig's platform, column and cap.
inline constexpr std::initializer_list<int> kSolidRecords = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 14,
                                                             21, 22, 23, 25, 26, 27, 69, 70};
