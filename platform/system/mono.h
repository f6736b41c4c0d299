// platform/system/mono.h - the monochrome display adapter.
//
// Stands in for the text memory of a second, monochrome screen: 80 x 25
// cells, the character in the low byte and the attribute in the high byte.
// No such screen exists here; what is written to it is mirrored to the
// terminal (stderr) as it arrives.
#pragma once

#include <cstdint>

enum { MONO_ADAPTER_COLUMNS = 80, MONO_ADAPTER_ROWS = 25 };

// The adapter's cells, row after row.
uint16_t* sMonoAdapterCells();
// Mirrors text written onto the adapter to the terminal.
void sMonoAdapterMirror(const char* text);
