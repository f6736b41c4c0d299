// Frame drawing through the 3D device: one view's sorted index buffers
// become draw calls over the shared vertex pool, each buffer's render flags
// and textures choosing its states; then the fade of view 0 and the hand-over
// to the post-production. Also the small steps the post-production shares:
// render target and clear, the screen quad, and the log of failed steps.
//
// Device states persist between buffers and views: every buffer sets only
// what its own rules name, and each view starts again from the frame states.
#include "base/display.h"
#include "base/log.h"
#include "base/shell.h"
#include "engine/draw.h"

static const char* const kSource = "enghard";

#ifdef SHOW_VARIANT_POST
static const i32 kPrimitiveAssertLine = 905;
#else
static const i32 kPrimitiveAssertLine = 912;
#endif

// --- Small steps ------------------------------------------------------------

f32* sIdentity4x4(f32 out[16])
{
  for (i32 i = 0; i < 16; i++)
    out[i] = (i % 5 == 0) ? 1.0f : 0.0f;
  return out;
}

void sCheckResult(i32 step, i32 result)
{
#ifdef SHOW_VARIANT_POST
  (void)step;
  (void)result;
#else
  if (result < 0)
    sLog("%d: %d %x\n", step, result & 0xFFFF, u32(result));
#endif
}

void sSetStates(const sDeviceState* states, i32 count)
{
  sD3DDevice* d = gDisplay.device;
  for (i32 i = 0; i < count; i++) {
    const sDeviceState& s = states[i];
    if (s.stage == RENDER_STATE)
      d->SetRenderState(s.state, s.value);
    else
      d->SetTextureStageState(s.stage, s.state, s.value);
  }
}

void sSetRenderTarget(i32 target, u8 clear, u32 colour)
{
  sD3DDevice* d = gDisplay.device;
  bool back = target < 0;
  sDDSurface* surface = back ? gDisplay.backBuffer : gDisplay.tbuffers[target & 1];
  sD3DViewport viewport = {0, 0, back ? u32(gRenderWidth) : TBUFFER_WIDTH, back ? u32(gRenderHeight) : TBUFFER_HEIGHT,
                           0.0f, 1.0f};
  if (surface != gDisplay.renderTarget) {
    sCheckResult(back ? 1 : 3, d->SetRenderTarget(surface, 0));
    gDisplay.renderTarget = surface;
  }
  sCheckResult(back ? 2 : 4, d->SetViewport(&viewport));
  if (clear)
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, colour, 0.0f, 0);
}

void sMakeScreenQuad(sVertex quad[4], i32 uvFlag, u32 colour, i32 uv2Flag)
{
  const sView& v = gViews[0];
  for (i32 i = 0; i < 4; i++) {
    sVertex& q = quad[i];
    q.x = f32(v.x0 + (v.x1 - v.x0) * (i & 1));
    q.y = f32(v.y0 + (v.y1 - v.y0) * ((i >> 1) & 1));
    q.z = 0.5f;
    q.rhw = 0.2f;
    q.colour = colour;
    if (uvFlag != -1) {
      q.u = q.x * gDisplay.tbufferScaleU;
      q.v = q.y * gDisplay.tbufferScaleV;
    }
    if (uv2Flag != -1) {
      q.u2 = q.x * gDisplay.tbufferScaleU;
      q.v2 = q.y * gDisplay.tbufferScaleV;
    }
  }
}

bool sPostEffectRuns(i32 view)
{
  const sEngine& e = gEngine;
  return view == 0 && gOptions.tbuffer > 0 && !e.visibilityRender && e.postKind >= POST_INVERT_ECHO &&
         e.postKind <= POST_WARP;
}

// --- States -----------------------------------------------------------------

static void RS(u32 state, u32 value) { gDisplay.device->SetRenderState(state, value); }
static void TS(u32 stage, u32 type, u32 value) { gDisplay.device->SetTextureStageState(stage, type, value); }

static const sDeviceState kFrameStates[] = {
  {RENDER_STATE, D3DRS_DITHERENABLE, 1},
  {RENDER_STATE, D3DRS_CULLMODE, D3DCULL_NONE},
  {RENDER_STATE, D3DRS_LIGHTING, 0},
  {RENDER_STATE, D3DRS_TEXTUREPERSPECTIVE, 1},
  {RENDER_STATE, D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
  {RENDER_STATE, D3DRS_ZENABLE, D3DZB_TRUE},
  {RENDER_STATE, D3DRS_ZWRITEENABLE, 1},
  {RENDER_STATE, D3DRS_ZFUNC, D3DCMP_GREATEREQUAL},
  {RENDER_STATE, D3DRS_ALPHABLENDENABLE, 0},
  {RENDER_STATE, D3DRS_SRCBLEND, D3DBLEND_ONE},
  {RENDER_STATE, D3DRS_DESTBLEND, D3DBLEND_ZERO},
  {RENDER_STATE, D3DRS_CLIPPING, 0},
  {RENDER_STATE, D3DRS_EXTENTS, 0},
  {0, D3DTSS_COLOROP, D3DTOP_DISABLE},
  {0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP},
  {0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP},
  {0, D3DTSS_TEXCOORDINDEX, 0},
  {0, D3DTSS_MIPMAPLODBIAS, 0},   // 0.0
  {1, D3DTSS_COLOROP, D3DTOP_DISABLE},
  {1, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP},
  {1, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP},
  {1, D3DTSS_TEXCOORDINDEX, 1},
  {1, D3DTSS_MIPMAPLODBIAS, 0},
};

// By the blend value (flags & 6) / 2: enable, source, destination, depth
// writes, alpha test (ALPHAREF 4, GREATER).
static const u32 kBlend[4][5] = {
  {0, D3DBLEND_ONE, D3DBLEND_ZERO, 1, 0},
  {1, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 0, 1},
  {1, D3DBLEND_ONE, D3DBLEND_ONE, 0, 0},
  {1, D3DBLEND_ONE, D3DBLEND_INVSRCALPHA, 0, 0},
};

static void SetBlend(u32 flags)
{
  const u32* b = kBlend[(flags & RF_BLEND) >> 1];
  RS(D3DRS_ALPHABLENDENABLE, b[0]);
  RS(D3DRS_SRCBLEND, b[1]);
  RS(D3DRS_DESTBLEND, b[2]);
  RS(D3DRS_ZWRITEENABLE, b[3]);
  RS(D3DRS_ALPHATESTENABLE, b[4]);
  if (b[4]) {
    RS(D3DRS_ALPHAREF, 4);
    RS(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  }
}

// Untextured: the vertex colour and alpha pass unchanged.
static void SetAlphaTest(u32 ref)
{
  RS(D3DRS_ALPHATESTENABLE, 1);
  RS(D3DRS_ALPHAREF, ref);
  RS(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
}

// Addressing by the texture's flags & 0xF0: 0x40-0x70 wrap or mirror per
// axis, 0x80-0xB0 the same with coordinates wrapped across the edge, any
// other value clamps.
static void SetAddressing(u32 stage, u32 textureFlags)
{
  u32 a = textureFlags & TEX_ADDRESS;
  u32 wrap = 0, u = D3DTADDRESS_CLAMP, v = D3DTADDRESS_CLAMP;
  if (a >= 0x40 && a <= 0xB0) {
    wrap = a >= 0x80 ? (D3DWRAP_U | D3DWRAP_V) : 0;
    u = (a & 0x10) ? D3DTADDRESS_MIRROR : D3DTADDRESS_WRAP;
    v = (a & 0x20) ? D3DTADDRESS_MIRROR : D3DTADDRESS_WRAP;
  }
  RS(D3DRS_WRAP0 + stage, wrap);
  TS(stage, D3DTSS_ADDRESSU, u);
  TS(stage, D3DTSS_ADDRESSV, v);
}

static void SetFilters(u32 stage, bool linear, bool noMip, u32 features)
{
  TS(stage, D3DTSS_MAGFILTER, linear ? D3DTFG_LINEAR : D3DTFG_POINT);
  TS(stage, D3DTSS_MINFILTER, linear ? D3DTFN_LINEAR : D3DTFN_POINT);
  TS(stage, D3DTSS_MIPFILTER,
     noMip ? D3DTFP_NONE : (features & FEATURE_MIPFILTER) ? D3DTFP_LINEAR : D3DTFP_POINT);
}

// A texture binds its page's video surface, restored first when lost; a
// texture without a page (not uploaded) binds nothing, so the stage reads white.
static void BindTexture(u32 stage, const sTexture* texture)
{
  sDDSurface* surface = texture && texture->page ? texture->page->surface : nullptr;
  if (surface && surface->IsLost() != DD_OK) {
    surface->Restore();
    sLog("\nrestore!\n");
  }
  gDisplay.device->SetTexture(stage, surface);
}

static void SetStage0Modulate(u32 flags)
{
  TS(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  TS(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
  TS(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  TS(0, D3DTSS_ALPHAOP, (flags & RF_GOURAUD) ? D3DTOP_SELECTARG1 : D3DTOP_MODULATE);
  TS(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  TS(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
}

// --- Draw calls -------------------------------------------------------------

// One indexed call over the whole pool; from 32,767 vertices on, primitive
// by primitive from copies (indices naming no vertex in use are skipped, as
// the device does).
static void DrawIndexed(sEngine& e, const sIndexBuffer& b, u32 type)
{
  i32 count = b.Used();
  i32 corners = type == D3DPT_TRIANGLELIST ? 3 : 2;
  if (corners == 3)
    e.triangleStat += count / 3;
  sD3DDevice* d = gDisplay.device;
  if (e.vertexCount < 0x7FFF) {
    d->DrawIndexedPrimitive(type, VERTEX_FORMAT, e.pool, u32(e.vertexCount), b.indices, u32(count), 0);
    return;
  }
  for (i32 i = 0; i + corners <= count; i += corners) {
    sVertex local[3];
    bool inPool = true;
    for (i32 k = 0; k < corners; k++) {
      u16 index = b.indices[i + k];
      inPool = inPool && index < e.vertexCount;
      if (inPool)
        local[k] = e.pool[index];
    }
    if (inPool)
      d->DrawPrimitive(type, VERTEX_FORMAT, local, u32(corners), 0);
  }
}

static void DrawTriangles(sEngine& e, const sIndexBuffer& b, u32 flags, u32 features)
{
  sD3DDevice* d = gDisplay.device;
  RS(D3DRS_SHADEMODE, (flags & RF_GOURAUD) ? D3DSHADE_GOURAUD : D3DSHADE_FLAT);
  const sTexture* t = b.texture;
  if (!t) {
    d->SetTexture(0, nullptr);
    d->SetTexture(1, nullptr);
    SetAlphaTest(4);
    static const sDeviceState kPlain[] = {
      {0, D3DTSS_COLORARG1, D3DTA_DIFFUSE}, {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE},
      {0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE}, {0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE},
      {0, D3DTSS_COLOROP, D3DTOP_DISABLE},  {0, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
      {1, D3DTSS_COLOROP, D3DTOP_DISABLE},
    };
    sSetStates(kPlain, i32(sizeof(kPlain) / sizeof(kPlain[0])));
    DrawIndexed(e, b, D3DPT_TRIANGLELIST);
    return;
  }
  if (b.texture2) {
    BindTexture(1, b.texture2);
    SetStage0Modulate(flags);
    static const sDeviceState kSecond[] = {
      {1, D3DTSS_COLOROP, D3DTOP_ADD},
      {1, D3DTSS_COLORARG1, D3DTA_TEXTURE},
      {1, D3DTSS_COLORARG2, D3DTA_CURRENT},
      {1, D3DTSS_ALPHAOP, D3DTOP_DISABLE},
      {2, D3DTSS_COLOROP, D3DTOP_DISABLE},
    };
    sSetStates(kSecond, i32(sizeof(kSecond) / sizeof(kSecond[0])));
    SetFilters(1, flags & RF_LINEAR2, flags & RF_NOMIP2, features);
    SetAddressing(1, b.texture2->flags);
  } else {
    d->SetTexture(1, nullptr);
    SetStage0Modulate(flags);
    TS(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
  }
  BindTexture(0, t);
  SetFilters(0, flags & RF_LINEAR, flags & RF_NOMIP, features);
  bool keyed = (t->flags & TEX_COLOURKEY) != 0;
  if (features & FEATURE_ALPHATEST) {
    if (keyed)
      SetAlphaTest(0x80);
  } else if (features & FEATURE_COLORKEY) {
    RS(D3DRS_ALPHATESTENABLE, 0);
    RS(D3DRS_COLORKEYENABLE, keyed ? 1 : 0);
  } else if (keyed) {
    return;   // a keyed texture the device cannot key is not drawn
  }
  SetAddressing(0, t->flags);
  DrawIndexed(e, b, D3DPT_TRIANGLELIST);
}

// With RF_LINEAR the lines are painted in lineColor: fog from 0 to 0 gives
// every pixel the fog colour.
static void DrawLines(sEngine& e, const sIndexBuffer& b, u32 flags, const sView& view)
{
  gDisplay.device->SetTexture(0, nullptr);
  RS(D3DRS_SHADEMODE, (flags & RF_GOURAUD) ? D3DSHADE_GOURAUD : D3DSHADE_FLAT);
  SetAlphaTest(4);
  if (flags & RF_LINEAR) {
    const sDeviceState painted[] = {
      {RENDER_STATE, D3DRS_FOGENABLE, 1},
      {RENDER_STATE, D3DRS_FOGTABLEMODE, D3DFOG_LINEAR},
      {RENDER_STATE, D3DRS_FOGCOLOR, e.lineColor},
      {RENDER_STATE, D3DRS_FOGSTART, sD3DFloatBits(0.0f)},
      {RENDER_STATE, D3DRS_FOGEND, sD3DFloatBits(0.0f)},
      {RENDER_STATE, D3DRS_ZENABLE, D3DZB_FALSE},
      {RENDER_STATE, D3DRS_ZWRITEENABLE, 0},
    };
    sSetStates(painted, i32(sizeof(painted) / sizeof(painted[0])));
  } else {
    TS(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
  }
  DrawIndexed(e, b, D3DPT_LINELIST);
  RS(D3DRS_FOGENABLE, view.fogEnable);
  RS(D3DRS_ZENABLE, D3DZB_TRUE);
  RS(D3DRS_ZWRITEENABLE, 1);
}

static void DrawFlatTriangles(sEngine& e, const sIndexBuffer& b)
{
  gDisplay.device->SetTexture(0, nullptr);
  static const sDeviceState kFlat[] = {
    {RENDER_STATE, D3DRS_SHADEMODE, D3DSHADE_FLAT},   {RENDER_STATE, D3DRS_FOGENABLE, 0},
    {RENDER_STATE, D3DRS_ALPHABLENDENABLE, 0},        {RENDER_STATE, D3DRS_SRCBLEND, D3DBLEND_ONE},
    {RENDER_STATE, D3DRS_DESTBLEND, D3DBLEND_ZERO},   {RENDER_STATE, D3DRS_ZWRITEENABLE, 1},
    {RENDER_STATE, D3DRS_ALPHATESTENABLE, 0},
  };
  sSetStates(kFlat, i32(sizeof(kFlat) / sizeof(kFlat[0])));
  DrawIndexed(e, b, D3DPT_TRIANGLELIST);
}

// Visibility recording: a blended triangle or a line, which the picture
// shows but the recording does not draw, counts once for the model its
// first vertex's colour names. stride is the primitive's index count.
static void CountPrimitives(sEngine& e, const sIndexBuffer& b, i32 stride)
{
  i32 count = b.Used();
  for (i32 i = 0; i + stride <= count; i += stride) {
    u16 first = b.indices[i];
    if (first >= e.vertexCount)
      continue;
    i32 m = sColourModelIndex(e.pool[first].colour);
    if (m < MAX_MODELS)
      e.visibilityCounts[m]++;
  }
}

static void DrawBuffer(sEngine& e, const sIndexBuffer& b, const sView& view, u32 features)
{
  if (b.Used() < 1)
    return;
  u32 flags = b.flags;
  if (e.visibilityRender) {
    u32 primitive = flags & RF_PRIMITIVE;
    if (primitive == RF_LINELIST) {
      CountPrimitives(e, b, 2);
      return;
    }
    if (primitive == RF_TRIANGLES && (flags & RF_BLEND)) {
      CountPrimitives(e, b, 3);
      return;
    }
    flags = RF_FLAT_TRIANGLES;
  }
  RS(D3DRS_ZBIAS, b.extraFlags & EXTRA_DEPTH_BIAS);
  RS(D3DRS_CULLMODE, (b.extraFlags & EXTRA_TWO_SIDED) ? D3DCULL_NONE : D3DCULL_CCW);
  SetBlend(flags);
  switch (flags & RF_PRIMITIVE) {
  case RF_TRIANGLES:
    DrawTriangles(e, b, flags, features);
    break;
  case RF_LINELIST:
    DrawLines(e, b, flags, view);
    break;
  case RF_FLAT_TRIANGLES:
    DrawFlatTriangles(e, b);
    break;
  default:
    sAssert(kPrimitiveAssertLine, kSource);
  }
}

// --- The view ---------------------------------------------------------------

void sEngine::DrawHardware(i32 view)
{
  hasDrawn = 1;
  u32 features = gOptions.featureBits & gOptions.featureMask;
  sD3DDevice* d = gDisplay.device;
  f32 matrix[16];
  d->SetTransform(D3DTRANSFORMSTATE_WORLD, sIdentity4x4(matrix));
  d->SetTransform(D3DTRANSFORMSTATE_VIEW, matrix);
  sIdentity4x4(matrix);
  matrix[10] = 1.0f / 2047.0f;
  matrix[11] = 1.0f;
  matrix[14] = -1.0f / 2047.0f;
  d->SetTransform(D3DTRANSFORMSTATE_PROJECTION, matrix);
  sSetStates(kFrameStates, i32(sizeof(kFrameStates) / sizeof(kFrameStates[0])));

  // Views 1-31 always draw into the back buffer: the post effect has
  // already brought view 0 there.
  const sView& v = gViews[view];
  bool post = sPostEffectRuns(view);
  sSetRenderTarget(post ? postTarget : -1, v.clearEnable, v.clearColor);
  if (d->BeginScene() < 0) {
    sLog("beginscene failed (1)\n");
  } else {
    for (i32 i = 0; i < indexBufferCount; i++)
      DrawBuffer(*this, *sortedBuffers[i], v, features);
    if (fadeColor != 0 && view == 0 && !visibilityRender)
      DrawFade(fadeColor);
    d->SetTexture(0, nullptr);
    d->SetTexture(1, nullptr);
    d->EndScene();
  }
  if (post)
    DrawPostEffect();
}

void sEngine::DrawFade(u32 colour)
{
  static const sDeviceState kFade[] = {
    {RENDER_STATE, D3DRS_DITHERENABLE, 1},
    {RENDER_STATE, D3DRS_CULLMODE, D3DCULL_NONE},
    {RENDER_STATE, D3DRS_ZENABLE, D3DZB_FALSE},
    {RENDER_STATE, D3DRS_ZWRITEENABLE, 0},
    {0, D3DTSS_COLOROP, D3DTOP_SELECTARG2},
    {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE},
    {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2},
    {0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE},
    {1, D3DTSS_COLOROP, D3DTOP_DISABLE},
    {RENDER_STATE, D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
    {RENDER_STATE, D3DRS_ALPHABLENDENABLE, 1},
    {RENDER_STATE, D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
    {RENDER_STATE, D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
  };
  sSetStates(kFade, i32(sizeof(kFade) / sizeof(kFade[0])));
  gDisplay.device->SetTexture(0, nullptr);
  sVertex quad[4] = {};
  sMakeScreenQuad(quad, -1, colour, -1);
  gDisplay.device->DrawPrimitive(D3DPT_TRIANGLESTRIP, VERTEX_FORMAT, quad, 4, 0);
}
