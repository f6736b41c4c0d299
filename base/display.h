// base/display.h - the display and the 3D device: what the engine draws with.
//
// sInitDisplay chooses the graphics adapter, sets the cooperative level and
// the display mode (full screen) or makes a windowed primary with a clipper,
// the back buffer the engine renders into, the Z buffer and the DirectInput
// keyboard and mouse. sInitDevice makes the 3D device on the back buffer,
// reads its caps and texture formats, makes the optional tbuffer and sets
// the feature bits. Everything lives in gDisplay, which the engine reads
// directly, and in gOptions' feature bits.
#pragma once

#include "base/log.h"
#include "base/pixelkind.h"
#include "base/types.h"
#include "platform/device/d3d.h"
#include "platform/display/ddraw.h"
#include "platform/input/dinput.h"

// Device feature bits (gOptions.featureBits, read as featureBits & featureMask).
enum sFeature : u32 {
  FEATURE_NONSQUARE = 0x1,      // non-square texture pages allowed
  FEATURE_MODULATE2X = 0x2,
  FEATURE_ALPHATEXTURE = 0x4,   // an A8 or ARGB5555 texture format exists
  FEATURE_ALPHATEST = 0x8,      // colour-keyed textures use the alpha test
  FEATURE_COLORKEY = 0x10,      // else the source colour key
  FEATURE_MIPFILTER = 0x20,     // always detected
  FEATURE_LASTADAPTER = 0x40,   // always detected; the last suitable adapter wins
  FEATURE_GIVEN = 0x80000000,   // -c: the bits stay as given
};

struct sDisplay {
  bool ready;                       // the device is set up
  sDirectDraw* directDraw;          // of the chosen adapter
  sD3D* direct3D;
  sD3DDevice* device;               // the hardware device on backBuffer
  sD3DDeviceDesc deviceDesc;
  sGuid deviceGuid;                 // chosen during the adapter enumeration
  sDDSurface* primary;
  sDDSurface* backBuffer;           // what the engine renders into
  sDDSurface* zBuffer;              // attached to backBuffer
  sDDPixelFormat zBufferFormat;
  i32 displayKind;                  // sBitmapKind of the back buffer; NONE when none fits
  u8 textureKinds[8];               // by kind: 1 when the device offers a format of it
  sDDPixelFormat textureFormats[8]; // by kind: the offered format
  sRect backBufferRect;             // the presented part; its size is the render size
  sRect screenRect;                 // where it is shown (client area in screen coordinates)
  sDDSurface* renderTarget;         // backBuffer after set-up; the post-production changes it
  sDDSurface* tbuffers[8];          // render-target textures; two when the tbuffer is made
  sDDSurface* tbufferZ;             // shared by the tbuffer textures
  f32 tbufferScaleU;                // 1/1024
  f32 tbufferScaleV;                // 1/512
};

extern sDisplay gDisplay;

// The fatal text of a card that cannot hold what the program needs (Latin-1).
extern const char OUTDATED_CARD[];

// The input devices, made by sInitDisplay and read by the input module.
extern sDirectInput* gDirectInput;
extern sDIDevice* gKeyboard;        // null when none could be set up
extern sDIDevice* gMouse;
extern u32 gMouseButtons;
extern u32 gMouseAxes;

// Both end the program themselves for the fatal cases; a false return
// leaves in sDisplayFailure a log line saying which step failed and why.
bool sInitDisplay();
bool sInitDevice();
const char* sDisplayFailure();
// Clears ready, has the engine free its device resources, releases the
// tbuffer and the device. Always true.
bool sExitDevice();
// Releases the input devices and the display objects that exist. Always true.
bool sExitDisplay();

// The kind of a back buffer's pixel format (NONE when it matches none).
i32 sDisplayKindOf(const sDDPixelFormat& format);
// The kind of an offered texture format, or -1 when it has none.
i32 sTextureKindOf(const sDDPixelFormat& format);

// For tests: gDisplay and the input objects back to nothing (without
// releasing anything).
void sResetDisplay();
