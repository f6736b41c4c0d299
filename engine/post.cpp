// The post-production of view 0: one of seven full-screen effects composes
// the scene drawn into tbuffer P (postTarget) onto the back buffer, using
// what the previous frame left in tbuffer 1 - P. Every pass is a textured
// quad over view 0's viewport (the warp: one indexed grid); no pixel is
// touched by the processor.
#include "base/display.h"
#include "base/math.h"
#include "engine/draw.h"

// DrawPostEffect loads a common table of device states, runs the effect that postKind selects and
// unbinds the textures. A pass selects its target before BeginScene, then binds a tbuffer and
// draws; target -1 is the back buffer. Blend and filter states stay on the device between passes,
// so an effect sets those it changes and relies on the table for the rest. InvertEcho and
// ZoomTrail flip postTarget at the end, which keeps the tbuffer just used as the next frame's
// previous one; the other effects leave it alone.
static void RS(u32 state, u32 value) { gDisplay.device->SetRenderState(state, value); }
static void TS(u32 stage, u32 type, u32 value) { gDisplay.device->SetTextureStageState(stage, type, value); }

// Stage 0 multiplies the texel by the vertex colour but takes alpha from the vertex colour alone,
// so the top byte of a pass colour is its weight under BLEND_ALPHA.
static const sDeviceState kCommonStates[] = {
  {RENDER_STATE, D3DRS_DITHERENABLE, 1},
  {RENDER_STATE, D3DRS_CULLMODE, D3DCULL_NONE},
  {RENDER_STATE, D3DRS_ZENABLE, D3DZB_FALSE},
  {RENDER_STATE, D3DRS_ZWRITEENABLE, 0},
  {RENDER_STATE, D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
  {RENDER_STATE, D3DRS_ALPHABLENDENABLE, 1},
  {RENDER_STATE, D3DRS_SRCBLEND, D3DBLEND_ONE},
  {RENDER_STATE, D3DRS_DESTBLEND, D3DBLEND_ONE},
  {RENDER_STATE, D3DRS_ALPHATESTENABLE, 0},
  {0, D3DTSS_COLOROP, D3DTOP_MODULATE},
  {0, D3DTSS_COLORARG1, D3DTA_TEXTURE},
  {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE},
  {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2},
  {0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE},
  {0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP},
  {0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP},
  {0, D3DTSS_MIPMAPLODBIAS, 0},   // 0.0
  {0, D3DTSS_MAGFILTER, D3DTFG_POINT},
  {0, D3DTSS_MINFILTER, D3DTFN_POINT},
  {0, D3DTSS_MIPFILTER, D3DTFP_POINT},
  {0, D3DTSS_TEXCOORDINDEX, 0},
  {1, D3DTSS_COLOROP, D3DTOP_DISABLE},
  {1, D3DTSS_MAGFILTER, D3DTFG_POINT},
  {1, D3DTSS_MINFILTER, D3DTFN_POINT},
  {1, D3DTSS_MIPFILTER, D3DTFP_POINT},
  {1, D3DTSS_TEXCOORDINDEX, 1},
};

enum sBlendMode { BLEND_OFF, BLEND_ONE_ONE, BLEND_ALPHA };

static void SetBlend(sBlendMode mode)
{
  // BLEND_OFF leaves the two blend factors as they were.
  RS(D3DRS_ALPHABLENDENABLE, mode != BLEND_OFF);
  if (mode == BLEND_ONE_ONE) {
    RS(D3DRS_SRCBLEND, D3DBLEND_ONE);
    RS(D3DRS_DESTBLEND, D3DBLEND_ONE);
  } else if (mode == BLEND_ALPHA) {
    RS(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    RS(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  }
}

static void SetLinear(bool linear)
{
  TS(0, D3DTSS_MAGFILTER, linear ? D3DTFG_LINEAR : D3DTFG_POINT);
  TS(0, D3DTSS_MINFILTER, linear ? D3DTFN_LINEAR : D3DTFN_POINT);
}

static void BindTbuffer(i32 index)
{
  // The mask lets callers pass postTarget as it stands.
  gDisplay.device->SetTexture(0, gDisplay.tbuffers[index & 1]);
}

static void DrawQuad(const sVertex quad[4])
{
  gDisplay.device->DrawPrimitive(D3DPT_TRIANGLESTRIP, VERTEX_FORMAT, quad, 4, 0);
}

// Source and target must be different tbuffers, since one cannot be read and drawn into in the
// same pass. Blending and filtering are the caller's choice. If BeginScene fails, the quad is left
// as it was.
void sDrawEffectPass(sVertex quad[4], i32 source, i32 target, u32 colour)
{
  sSetRenderTarget(target, 0, 0);
  if (gDisplay.device->BeginScene() < 0)
    return;
  BindTbuffer(source);
  sMakeScreenQuad(quad, 0, colour, -1);
  DrawQuad(quad);
  gDisplay.device->EndScene();
}

// The texture coordinates moved inward by (du, dv) on every side.
static void Inset(sVertex quad[4], f32 du, f32 dv)
{
  for (i32 i = 0; i < 4; i++) {
    // Bit 0 of the corner number marks the right side and bit 1 the lower one; a positive inset
    // therefore enlarges the picture about its middle.
    quad[i].u += (i & 1) ? -du : du;
    quad[i].v += (i & 2) ? -dv : dv;
  }
}

// An amount is held where its product with the viewport's larger side
// would pass 32 bits.
i32 sHeldPostAmount(i32 amount, i32 width, i32 height)
{
  i64 side = width > height ? width : height;
  // An empty viewport would divide by zero below.
  if (side <= 0)
    return amount;
  // For a side of 640 the limit is 3355443, and 3355443 * 640 = 2147483520 still fits.
  i64 limit = 0x7FFFFFFF / side;
  return amount > limit ? i32(limit) : amount < -limit ? i32(-limit) : amount;
}

static u32 ColourOr(u32 colour, u32 fallback)
{
  // Colour 0 counts as not set, so an effect cannot be given fully transparent black.
  return colour ? colour : fallback;
}

// --- The effects ------------------------------------------------------------

static void InvertEcho(sEngine& e, sVertex quad[4])
{
  u32 c = ColourOr(e.postColor, 0xFFFFFFFF);
  // A quarter of each colour channel with alpha kept: 0xFFFFFFFF gives 0xFF3F3F3F. The mask
  // removes the bits shifted in from the neighbouring channel.
  u32 d = ((c >> 2) & 0x3F3F3F) | (c & 0xFF000000);
  i32 p = e.postTarget & 1;
  sSetRenderTarget(-1, 0, 0);
  if (gDisplay.device->BeginScene() >= 0) {
    BindTbuffer(1 - p);
    TS(0, D3DTSS_COLORARG1, D3DTA_TEXTURE | D3DTA_COMPLEMENT);
    SetBlend(BLEND_OFF);
    sMakeScreenQuad(quad, 0, d, -1);
    DrawQuad(quad);
    BindTbuffer(p);
    TS(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    SetBlend(BLEND_ONE_ONE);
    // The quad still carries colour d, so this frame is dimmed as much as the inverted one and
    // their sum stays below full white.
    DrawQuad(quad);
    gDisplay.device->EndScene();
  }
  e.postTarget = 1 - p;
}

static void Double(sEngine& e, sVertex quad[4], i32 w, i32 amount)
{
  // The integer division gives whole texels: w 640 and amount 2048 give 1310720 / 131072 = 10.
  f32 du = f32((w * amount) / 0x20000) * gDisplay.tbufferScaleU;
  sSetRenderTarget(-1, 0, 0);
  if (gDisplay.device->BeginScene() < 0)
    return;
  BindTbuffer(e.postTarget);
  SetBlend(BLEND_OFF);
  sMakeScreenQuad(quad, 0, 0xFF808080, -1);
  // This pass reads from du to the right edge, the next from the left edge to du short of the
  // right. Both are stretched alike, so the two half-bright pictures lie a constant du apart.
  quad[0].u += du;
  quad[2].u += du;
  DrawQuad(quad);
  SetBlend(BLEND_ONE_ONE);
  sMakeScreenQuad(quad, 0, 0xFF808080, -1);
  quad[1].u -= du;
  quad[3].u -= du;
  DrawQuad(quad);
  gDisplay.device->EndScene();
}

static void Trail(sEngine& e, sVertex quad[4])
{
  i32 p = e.postTarget & 1;
  SetBlend(BLEND_ALPHA);
  // Tbuffer 1 - p gathers the trail over many frames, which works only because postTarget is not
  // flipped here. The default alpha 0x20 adds about an eighth of the new frame each time.
  sDrawEffectPass(quad, p, 1 - p, ColourOr(e.postColor, 0x20FFFFFF));
  SetBlend(BLEND_OFF);
  sDrawEffectPass(quad, 1 - p, -1, 0xFFFFFFFF);
}

static void ZoomTrail(sEngine& e, sVertex quad[4], i32 w, i32 h, i32 amount)
{
  i32 p = e.postTarget & 1;
  SetLinear(true);
  SetBlend(BLEND_ALPHA);
  f32 du = f32((w * amount) / 0x280000) * gDisplay.tbufferScaleU;
  f32 dv = f32((h * amount) / 0x280000) * gDisplay.tbufferScaleV;
  sSetRenderTarget(p, 0, 0);
  if (gDisplay.device->BeginScene() >= 0) {
    BindTbuffer(1 - p);
    sMakeScreenQuad(quad, 0, ColourOr(e.postColor, 0x30FFFFFF), -1);
    Inset(quad, du, dv);
    DrawQuad(quad);
    gDisplay.device->EndScene();
  }
  SetBlend(BLEND_OFF);
  sDrawEffectPass(quad, 1 - p, -1, 0xFFFFFFFF);
  e.postTarget = 1 - p;
}

static void RadialBlur(sEngine& e, sVertex quad[4], i32 w, i32 h, i32 amount)
{
  i32 p = e.postTarget & 1;
  u32 c = ColourOr(e.postColor, 0x40FFFFFF);
  RS(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  RS(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  const f32 k = 3.8146973e-07f;   // 1 / 0x280000
  // Kept in floating point, so parts of a texel count: w 640 and amount 4096 give 1.0, and the
  // five rounds then use 1, 2, 4, 8 and 16 texels.
  f32 dx = f32(w) * f32(amount) * k, dy = f32(h) * f32(amount) * k;
  for (i32 round = 0; round < 5; round++) {
    SetLinear(false);
    RS(D3DRS_ALPHABLENDENABLE, 0);
    // The enlarged picture is blended back onto p, so p must first be copied to the other tbuffer
    // to be read from there.
    sDrawEffectPass(quad, p, 1 - p, 0xFFFFFFFF);
    sSetRenderTarget(p, 0, 0);
    if (gDisplay.device->BeginScene() < 0)
      continue;
    SetLinear(true);
    RS(D3DRS_ALPHABLENDENABLE, 1);
    BindTbuffer(1 - p);
    sMakeScreenQuad(quad, 0, c, -1);
    Inset(quad, dx * gDisplay.tbufferScaleU, dy * gDisplay.tbufferScaleV);
    dx *= 2;
    dy *= 2;
    DrawQuad(quad);
    gDisplay.device->EndScene();
  }
  SetLinear(false);
  RS(D3DRS_ALPHABLENDENABLE, 0);
  sDrawEffectPass(quad, p, -1, 0xFFFFFFFF);
}

static void Resample(sEngine& e, sVertex quad[4], i32 amount)
{
  i32 p = e.postTarget & 1;
  // Amount 2000 gives half size; anything below 1000, negative included, keeps full size.
  f32 s = amount < 1000 ? 1.0f : f32(1.0 / (f64(amount) * 0.001));
  SetLinear(true);
  SetBlend(BLEND_OFF);
  sD3DDevice* d = gDisplay.device;
  // This frame at s of its size into the other tbuffer ...
  RS(D3DRS_CLIPPING, 1);
  sSetRenderTarget(1 - p, 0, 0);
  if (d->BeginScene() >= 0) {
    BindTbuffer(p);
    sMakeScreenQuad(quad, 0, 0xFFFFFFFF, -1);
    f32 cx = (quad[0].x + quad[3].x) * 0.5f, hw = (quad[3].x - quad[0].x) * 0.5f;
    f32 cy = (quad[0].y + quad[3].y) * 0.5f, hh = (quad[3].y - quad[0].y) * 0.5f;
    for (i32 i = 0; i < 4; i++) {
      // Half a pixel is added on each side, so even at s = 1 the quad passes the viewport's edge;
      // clipping is on for this pass.
      quad[i].x = (i & 1) ? cx + hw * s + 0.5f : cx - hw * s - 0.5f;
      quad[i].y = (i & 2) ? cy + hh * s + 0.5f : cy - hh * s - 0.5f;
    }
    DrawQuad(quad);
    d->EndScene();
  }
  RS(D3DRS_CLIPPING, 0);
  // ... then that area enlarged over the viewport.
  sSetRenderTarget(-1, 0, 0);
  if (d->BeginScene() < 0)
    return;
  BindTbuffer(1 - p);
  sMakeScreenQuad(quad, 0, 0xFFFFFFFF, -1);
  const sView& v = gViews[0];
  i32 cxi = (v.x0 + v.x1) / 2, hwi = (v.x1 - v.x0) / 2, cyi = (v.y0 + v.y1) / 2, hhi = (v.y1 - v.y0) / 2;
  for (i32 i = 0; i < 4; i++) {
    // Reads back the reduced area: a viewport from 0 to 640 with s = 0.5 gives texels 160 to 480.
    quad[i].u = ((i & 1) ? f32(cxi) + f32(hwi) * s : f32(cxi) - f32(hwi) * s) * gDisplay.tbufferScaleU;
    quad[i].v = ((i & 2) ? f32(cyi) + f32(hhi) * s : f32(cyi) - f32(hhi) * s) * gDisplay.tbufferScaleV;
  }
  DrawQuad(quad);
  d->EndScene();
}

void sMakeWarpGrid(sVertex grid[WARP_VERTICES], u16 indices[WARP_INDICES])
{
  const sView& view = gViews[0];
  i32 w = view.x1 - view.x0, h = view.y1 - view.y0;
  for (i32 r = 0; r < WARP_SIDE; r++)
    for (i32 c = 0; c < WARP_SIDE; c++) {
      // The angle rises 0.1 a column from -0.8 to 2.3, so the cosine peaks at column 8 and the
      // picture folds back there.
      f64 fc = (sFCos(c * 0.0625 * 1.6 - 0.8) + 1) * 0.5;
      f64 fr = (sFCos(r * 0.0625 * 1.6 - 0.8) + 1) * 0.5;
      sVertex& g = grid[r * WARP_SIDE + c];
      // The factor is 1 / 31, which puts the last column on view.x1.
      g.x = f32(view.x0) + f32(w) * f32(c) * 0.032258064f;
      g.y = f32(view.y0) + f32(h) * f32(r) * 0.032258064f;
      g.z = 0.5f;
      g.rhw = 0.2f;
      g.colour = 0xFFFFFFFF;
      g.outcode = 0;
      g.u = f32((view.x0 + w * 0.5 * fc) * gDisplay.tbufferScaleU);
      g.v = f32((view.y0 + h * 0.5 * fr) * gDisplay.tbufferScaleV);
      g.u2 = g.v2 = 0.0f;
    }
  u16* out = indices;
  for (i32 r = 0; r < WARP_SIDE - 1; r++)
    for (i32 c = 0; c < WARP_SIDE - 1; c++) {
      u16 a = u16(r * WARP_SIDE + c);
      // The offsets 32 and 33 are the row stride written out and must follow WARP_SIDE. The two
      // triangles wind in opposite directions, so culling has to be off.
      const u16 corners[6] = {a, u16(a + 32), u16(a + 33), a, u16(a + 1), u16(a + 33)};
      for (u16 k : corners)
        *out++ = k;
    }
}

static void Warp(sEngine& e)
{
  sVertex grid[WARP_VERTICES];
  u16 indices[WARP_INDICES];
  sMakeWarpGrid(grid, indices);
  sSetRenderTarget(-1, 0, 0);
  sD3DDevice* d = gDisplay.device;
  if (d->BeginScene() < 0)
    return;
  SetLinear(true);
  // The grid's alpha is 255, so the warped picture fully replaces what lies below.
  SetBlend(BLEND_ALPHA);
  BindTbuffer(e.postTarget);
  d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, VERTEX_FORMAT, grid, WARP_VERTICES, indices, WARP_INDICES, 0);
  d->EndScene();
}

void sEngine::DrawPostEffect()
{
  sSetStates(kCommonStates, i32(sizeof(kCommonStates) / sizeof(kCommonStates[0])));
  const sView& v = gViews[0];
  i32 w = v.x1 - v.x0, h = v.y1 - v.y0;
  i32 amount = sHeldPostAmount(postAmount, w, h);
  sVertex quad[4] = {};
  switch (postKind) {
  case POST_INVERT_ECHO:
    InvertEcho(*this, quad);
    break;
  case POST_DOUBLE:
    Double(*this, quad, w, amount);
    break;
  case POST_TRAIL:
    Trail(*this, quad);
    break;
  case POST_ZOOM_TRAIL:
    ZoomTrail(*this, quad, w, h, amount);
    break;
  case POST_RADIAL_BLUR:
    RadialBlur(*this, quad, w, h, amount);
    break;
  case POST_RESAMPLE:
    // Resample gets the unheld amount because it never multiplies it by the viewport's size.
    Resample(*this, quad, postAmount);
    break;
  case POST_WARP:
    Warp(*this);
    break;
  default:
    break;
  }
  // Unbinds the tbuffer, so it is not still a texture when it next becomes a render target.
  gDisplay.device->SetTexture(0, nullptr);
  gDisplay.device->SetTexture(1, nullptr);
}
