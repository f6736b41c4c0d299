// D3DX: a start counter and a table of result names.
#include "platform/system/d3dx.h"

#include "platform/device/d3d.h"
#include "platform/display/ddraw.h"
#include "platform/input/dinput.h"

#include <cstdio>

static int32_t gInitCount = 0;
static bool gFailInit = false;

int32_t sD3DXInitialize()
{
  // Checked before counting, so a start that fails leaves the count alone and needs no matching
  // sD3DXUninitialize.
  if (gFailInit)
    return D3DXERR_INITFAILED;
  gInitCount++;
  return 0;
}

int32_t sD3DXUninitialize()
{
  // The count stops at zero: an end without a start changes nothing and still returns 0.
  if (gInitCount > 0)
    gInitCount--;
  return 0;
}

struct sResultName {
  int32_t result;
  const char* name;
};

// Searched from the top, so if two names had the same value the earlier one would be reported.
static const sResultName gResultNames[] = {
  {DD_OK, "DD_OK"},
  {DDERR_GENERIC, "DDERR_GENERIC"},
  {DDERR_UNSUPPORTED, "DDERR_UNSUPPORTED"},
  {DDERR_OUTOFMEMORY, "DDERR_OUTOFMEMORY"},
  {DDERR_INVALIDPARAMS, "DDERR_INVALIDPARAMS"},
  {DDERR_CANNOTATTACHSURFACE, "DDERR_CANNOTATTACHSURFACE"},
  {DDERR_INVALIDPIXELFORMAT, "DDERR_INVALIDPIXELFORMAT"},
  {DDERR_INVALIDRECT, "DDERR_INVALIDRECT"},
  {DDERR_NOCOLORKEY, "DDERR_NOCOLORKEY"},
  {DDERR_NOTFOUND, "DDERR_NOTFOUND"},
  {DDERR_OUTOFVIDEOMEMORY, "DDERR_OUTOFVIDEOMEMORY"},
  {DDERR_SURFACEALREADYATTACHED, "DDERR_SURFACEALREADYATTACHED"},
  {DDERR_SURFACEBUSY, "DDERR_SURFACEBUSY"},
  {DDERR_SURFACELOST, "DDERR_SURFACELOST"},
  {DDERR_NOTFLIPPABLE, "DDERR_NOTFLIPPABLE"},
  {DDERR_NOTLOCKED, "DDERR_NOTLOCKED"},
  {DDERR_INVALIDMODE, "DDERR_INVALIDMODE"},
  {DDERR_NOEXCLUSIVEMODE, "DDERR_NOEXCLUSIVEMODE"},
  {DDERR_NOCLIPPERATTACHED, "DDERR_NOCLIPPERATTACHED"},
  {DDERR_INVALIDOBJECT, "DDERR_INVALIDOBJECT"},
  {DDERR_NODIRECTDRAWHW, "DDERR_NODIRECTDRAWHW"},
  {E_NOINTERFACE, "E_NOINTERFACE"},
  {D3DERR_SCENE_IN_SCENE, "D3DERR_SCENE_IN_SCENE"},
  {D3DERR_SCENE_NOT_IN_SCENE, "D3DERR_SCENE_NOT_IN_SCENE"},
  {D3DERR_SCENE_BEGIN_FAILED, "D3DERR_SCENE_BEGIN_FAILED"},
  {D3DERR_SCENE_END_FAILED, "D3DERR_SCENE_END_FAILED"},
  {D3DERR_INVALIDPRIMITIVETYPE, "D3DERR_INVALIDPRIMITIVETYPE"},
  {D3DERR_INVALIDVERTEXTYPE, "D3DERR_INVALIDVERTEXTYPE"},
  {D3DERR_INITFAILED, "D3DERR_INITFAILED"},
  {D3DXERR_INITFAILED, "D3DXERR_INITFAILED"},
  {DIERR_NOTACQUIRED, "DIERR_NOTACQUIRED"},
  {DIERR_INPUTLOST, "DIERR_INPUTLOST"},
  {DIERR_OTHERAPPHASPRIO, "DIERR_OTHERAPPHASPRIO"},
  {DIERR_DEVICENOTREG, "DIERR_DEVICENOTREG"},
};

int32_t sD3DXGetErrorString(int32_t result, char* buffer, uint32_t size)
{
  // Refused before anything is written, since even an empty string needs one byte for its
  // terminator.
  if (!buffer || size == 0)
    return DDERR_INVALIDPARAMS;
  for (const sResultName& r : gResultNames) {
    if (r.result == result) {
      // A name too long is cut but still terminated, and the call still succeeds: with size 6,
      // "DDERR_GENERIC" becomes "DDERR".
      std::snprintf(buffer, size, "%s", r.name);
      return 0;
    }
  }
  // The cast prints a negative result as its 32-bit pattern: -1 gives "Unknown error 0xFFFFFFFF".
  // An unknown result is not a failure of this call.
  std::snprintf(buffer, size, "Unknown error 0x%08X", uint32_t(result));
  return 0;
}

void sD3DXTestFailInitialize(bool fail)
{
  gFailInit = fail;
}

int32_t sD3DXTestInitCount()
{
  return gInitCount;
}
