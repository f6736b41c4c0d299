// platform/system/d3dx.h - the D3DX utility library's start, end and error names.
//
// Initialise and uninitialise only count; the error string is the name of a
// DirectDraw, Direct3D or DirectInput result ("DDERR_SURFACELOST"), or its
// number for a result without a name. Tests can make the start fail.
#pragma once

#include <cstdint>

enum : int32_t { D3DXERR_INITFAILED = int32_t(0x88760B55) };

int32_t sD3DXInitialize();
int32_t sD3DXUninitialize();
// The result's name into buffer, cut to size - 1 characters.
int32_t sD3DXGetErrorString(int32_t result, char* buffer, uint32_t size);

// For tests: the next starts fail (or succeed again); the starts not undone.
void sD3DXTestFailInitialize(bool fail);
int32_t sD3DXTestInitCount();
