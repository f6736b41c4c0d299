// engine/draw.h - the steps of frame drawing that the post-production shares
// with the view's draw (draw.cpp): render target and clear, the screen quad
// over view 0, device-state lists, and the log of failed device steps.
#pragma once

#include "engine/engine.h"

// The post effects of view 0 (sEngine::postKind).
enum sPostEffectKind : u8 {
  POST_NONE = 0,
  POST_INVERT_ECHO = 2,
  POST_DOUBLE = 3,
  POST_TRAIL = 4,
  POST_ZOOM_TRAIL = 5,
  POST_RADIAL_BLUR = 6,
  POST_RESAMPLE = 7,
  POST_WARP = 8,
};

enum : u32 { TBUFFER_WIDTH = 1024, TBUFFER_HEIGHT = 512 };

// One render state (stage RENDER_STATE) or texture-stage state.
enum : u32 { RENDER_STATE = 0xFF };
struct sDeviceState {
  u32 stage;
  u32 state;
  u32 value;
};
void sSetStates(const sDeviceState* states, i32 count);

f32* sIdentity4x4(f32 out[16]);
// target -1 = the back buffer, 0 or 1 = that tbuffer texture; the viewport
// covers the whole target; with clear, colour and Z (to 0.0) are cleared.
void sSetRenderTarget(i32 target, u8 clear, u32 colour);
// The quad over view 0's viewport in strip order, z 0.5, rhw 0.2; texture
// coordinates (the pixel's place in a tbuffer) only where the flag is not -1.
void sMakeScreenQuad(sVertex quad[4], i32 uvFlag, u32 colour, i32 uv2Flag);
// show logs a failed render-target or viewport step; show_post does not.
void sCheckResult(i32 step, i32 result);
// True when view `view` is drawn into a tbuffer and composed by a post
// effect: view 0, tbuffers made, a known effect, not recording visibility.
bool sPostEffectRuns(i32 view);

// --- The post-production (post.cpp) -----------------------------------------

enum { WARP_SIDE = 32, WARP_VERTICES = WARP_SIDE * WARP_SIDE, WARP_INDICES = 31 * 31 * 6 };

// One textured quad from tbuffer `source` into `target` (-1 = the back
// buffer) in a scene of its own; the caller's states apply.
void sDrawEffectPass(sVertex quad[4], i32 source, i32 target, u32 colour);
// The amount, held where its product with the viewport's larger side would
// pass 32 bits.
i32 sHeldPostAmount(i32 amount, i32 width, i32 height);
// The warp's 32 x 32 grid over view 0 and its triangles.
void sMakeWarpGrid(sVertex grid[WARP_VERTICES], u16 indices[WARP_INDICES]);
