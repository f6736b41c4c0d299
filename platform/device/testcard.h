// platform/device/testcard.h - what tests can change on the 3D card, and what they
// can watch.
//
// sD3DTestConfig is the card: adapters, devices, formats, caps, failures,
// the rasteriser's thread count. Change it before the objects are made
// (sD3DTestReset puts back the defaults). The recorder keeps every state
// change and draw call of every device in order, so a test can assert the
// engine's state tables without looking at pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/device/d3d.h"

struct sD3DTestConfig {
  uint32_t adapterCount = 1;            // read by the ddraw module's enumeration
  bool hardwareDevice[4] = {true, true, true, true};   // per adapter: else software only
  // Texture formats the device offers, in order; empty = none.
  std::vector<sDDPixelFormat> textureFormats;
  bool offerZFormat = true;             // the 32-bit Z-only format
  bool squareOnly = false;              // D3DPTEXTURECAPS_SQUAREONLY
  bool colorKeyCap = true;              // D3DPTEXTURECAPS_TRANSPARENCY
  bool alphaGreaterCap = true;          // D3DPCMPCAPS_GREATER among the alpha compares
  uint32_t maxTextureSide = 2048;
  bool failCreateDevice = false;
  int32_t failBeginScene = 0;           // the next N BeginScene calls fail; -1 = all
  uint32_t threads = 0;                 // rasteriser threads; 0 = PLATFORM_THREADS or 1
};

sD3DTestConfig& sD3DTest();
void sD3DTestReset();                   // also resets the budget and the loss trigger

// The default texture formats (RGB565, ARGB1555, ARGB4444, ARGB8888) and Z.
sDDPixelFormat sD3DFormatRGB565();
sDDPixelFormat sD3DFormatARGB1555();
sDDPixelFormat sD3DFormatARGB4444();
sDDPixelFormat sD3DFormatARGB8888();
sDDPixelFormat sD3DFormatZ32();

// --- Video memory and lost surfaces -----------------------------------------

void sDDTestSetVideoMemoryKB(uint32_t kilobytes);   // exactly; 0 = PLATFORM_VRAM_KB or the default
void sDDTestLoseSurfaces();                        // every video-memory surface now
void sDDTestLoseAtPresent(uint32_t present);       // at that present (1 = the next); 0 = never
uint32_t sDDTestPresentCount();                    // presents so far

// --- The recorder -------------------------------------------------------------

enum sD3DCallKind : uint32_t {
  D3DCALL_RENDERSTATE,      // a = state, b = value
  D3DCALL_STAGESTATE,       // stage, a = type, b = value
  D3DCALL_TEXTURE,          // stage, surface
  D3DCALL_TRANSFORM,        // a = type
  D3DCALL_RENDERTARGET,     // surface
  D3DCALL_VIEWPORT,         // a = x, b = y, c = width, d = height
  D3DCALL_CLEAR,            // a = flags, b = colour, z
  D3DCALL_BEGINSCENE,       // result
  D3DCALL_ENDSCENE,
  D3DCALL_DRAW,             // a = type, b = vertex count, vertices
  D3DCALL_DRAWINDEXED,      // a = type, b = vertex count, c = index count, indices, vertices named
  D3DCALL_LOAD,             // surface = destination
};

struct sD3DCall {
  sD3DCallKind kind;
  uint32_t stage;
  uint32_t a, b, c, d;
  float z;
  int32_t result;
  const sDDSurface* surface;
  std::vector<uint16_t> indices;
  std::vector<sD3DTLVertex> vertices;   // DRAW: all; DRAWINDEXED: the whole vertex array given
};

void sD3DRecord(bool on);               // clears what was recorded
const std::vector<sD3DCall>& sD3DRecorded();

// --- Read-back ------------------------------------------------------------------

// Any surface's pixels as 0xAARRGGBB (alpha 0xFF when the format has none),
// row after row; a Z buffer's depths as float bits.
std::vector<uint32_t> sDDReadBack(const sDDSurface* surface);
// One pixel as 0xAARRGGBB (Z: float bits).
uint32_t sDDReadPixel(const sDDSurface* surface, uint32_t x, uint32_t y);
