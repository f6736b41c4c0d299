// tools/dataset/timeline.cpp - the storyboard's 14 segments as splines and
// events, each starting on a pattern of the song.
//
// Tracks: 0 the camera (start spline, set speed, change nr), 1 fade splines
// and focus, 2 fades, 3 zoom, shake and post effects, 4 lines, 5 text,
// 6-8 object paths (6-8 also stopped early in the avenue), 7-14 the rig's
// animation parameters 0-7, 15 the morph object's parameter 13; 5-15 also
// place the cloud layer in segment 3. Cameras stay above the terrain while
// it is shown (the water, the rig and the fountains lie below it).
#include "tools/dataset/timeline.h"

#include "tools/dataset/song.h"

#include <cmath>

static const double kPi = 3.14159265358979323846;

enum : i32 {
  T_CAMERA = 0, T_BLEND = 1, T_FADE = 2, T_PULSE = 3, T_LINES = 4, T_TEXT = 5, T_OBJECT = 6,
  T_RIG = 7, T_MORPH = 15,
};

struct sSegment {
  i32 start, length;
};

static sSegment sSeg(i32 n)   // n = 1..14
{
  return {gSegmentOrders[n - 1] * SONG_PATTERN_MS, (gSegmentOrders[n] - gSegmentOrders[n - 1]) * SONG_PATTERN_MS};
}

static const u32 kBase = sBits({REC_WALKER_FRAME, REC_SKY, REC_SKY2});

static u32 sAvenueBits()
{
  u32 bits = sBits({REC_CREATURE, REC_MONOLITH, REC_ANIMAL});
  for (i32 r : kAvenueRecords)
    bits |= 1u << r;
  for (i32 r : kMovingRecords)
    bits |= 1u << r;
  return bits;
}

static sKey sCam(i32 time, sPlace position, sPlace look, double zoom = 1.0)
{
  sKey k;
  k.time = time;
  k.position = position;
  k.look = look;
  k.zoom = zoom;
  return k;
}

static sKey sObj(i32 time, sPlace position, i32 a, i32 b = 0, i32 c = 0)
{
  sKey k;
  k.time = time;
  k.position = position;
  k.a = a, k.b = b, k.c = c;
  return k;
}

// 1: the sky and the torus fade in from black on a slow orbit.
static void sIntro(sTimelineWriter& w)
{
  sSegment s = sSeg(1);
  u32 vis = kBase | sBits({REC_TORUS});
  w.StartSpline(T_CAMERA, w.Orbit(vis, {0, 0, 0}, 3600, 900, 0.0, 0.25, 5, 15000), 0, s.start, s.length);
  w.StartSpline(T_OBJECT, w.ObjectSpline(vis, {sObj(0, {0, 0, 0}, 0, 0x1000), sObj(15000, {0, 0, 0}, 0x4000, 0x1000)}),
                REC_TORUS, s.start, s.length);
  w.Fx(T_FADE, FX_FADE, 0, s.start, 0xFF000000, FUNC_RAMPDOWN, 6000);
  w.Fx(T_TEXT, FX_TEXT, 0, s.start + 2000, 0x10FFFFFF, FUNC_RAMPUP, 3000);
}

// 2: the torus close, moved by its path, zoom punches on every kick and its
// line list drawn additively.
static void sTorusClose(sTimelineWriter& w)
{
  sSegment s = sSeg(2);
  u32 vis = kBase | sBits({REC_TORUS});
  w.StartSpline(T_CAMERA, w.Orbit(vis, {0, 0, 0}, 2300, 500, 0.25, 0.35, 6, 15000), 0, s.start, s.length);
  i32 path = w.ObjectSpline(vis, {sObj(0, {0, 0, 0}, 0x4000, 0x1000), sObj(5000, {300, 250, -200}, 0x8000, 0x2000),
                                  sObj(10000, {-200, 400, 200}, 0xC000, 0x3000, 0x1000),
                                  sObj(15000, {0, 0, 0}, 0x10000, 0x1000)});
  w.StartSpline(T_OBJECT, path, REC_TORUS, s.start, s.length);
  for (i32 t = s.start; t < s.start + s.length; t += SONG_BEAT_MS)
    w.Fx(T_PULSE, FX_ZOOM, 200, t, 0xFFFFFFFF, FUNC_PULSE, 140);
  w.Fx(T_LINES, FX_LINES, REC_TORUS, s.start, 0xFF40C0FF, FUNC_SINUS, s.length);
}

// The cloud layer: the twelve records of each group (three models of four
// copies, which the show scrolls along x) are placed once by object paths in
// rows across the valley, group A lower than group B, during segment 3 while
// they are switched off. Their positions stay after the tracks move on. The
// tracks are the ones idle until the rig's segment.
static void sPlaceClouds(sTimelineWriter& w, u32 vis, i32 start)
{
  const i32 tracks[] = {T_TEXT, T_OBJECT, T_RIG, T_RIG + 1, T_RIG + 2, T_RIG + 3, T_RIG + 4, T_RIG + 5, T_RIG + 6,
                        T_RIG + 7, T_MORPH};
  const i32 count = i32(sizeof tracks / sizeof tracks[0]);
  for (i32 i = 0; i < 24; i++) {
    bool upper = i >= 12;
    i32 k = i % 12, record = (upper ? 88 : 32) + k;
    sPlace p = {0, upper ? CLOUDS_B_Y : CLOUDS_A_Y, CLOUDS_Z0 + CLOUDS_ROW * k + (upper ? CLOUDS_ROW / 2 : 0)};
    i32 path = w.ObjectSpline(vis, {sObj(0, p, 0), sObj(1000, p, 0)});
    w.StartSpline(tracks[i % count], path, record, start + SONG_BEAT_MS * (i / count), 1000);
  }
}

// 3: a fly-over of the terrain with the swarm, then low around walker 0;
// the camera's track is slowed down and switched to another spline.
static void sTerrain(sTimelineWriter& w)
{
  sSegment s = sSeg(3);
  u32 vis = kBase | sBits({REC_TERRAIN});
  i32 high = w.CameraSpline(vis, {sCam(0, {-600, 2600, -7000}, {0, 600, -2000}),
                                  sCam(5000, {400, 2000, -3500}, {0, 400, 0}),
                                  sCam(10000, {900, 1300, -800}, {0, 200, 1500}),
                                  sCam(15000, {0, 1000, 2500}, {0, 0, 5000})});
  i32 low = w.CameraSpline(vis, {sCam(0, {-900, 1000, -2500}, {0, 100, 0}), sCam(5000, {-1200, 850, -600}, {0, 100, 0}),
                                 sCam(10000, {-600, 800, 900}, {0, 100, 0}), sCam(15000, {700, 900, 1100}, {0, 100, 0})});
  w.StartSpline(T_CAMERA, high, 0, s.start, s.length);
  w.Event(EVENT_SET_SPEED, T_CAMERA, 0, 0, s.start + 3840, 0xFFFFFFFF, FUNC_RAMPUP, 20000);
  w.Event(EVENT_CHANGE_NR, T_CAMERA, low, 0, s.start + 7680, 0xFFFFFFFF, FUNC_RAMPUP, 1000);
  w.Focus(T_BLEND, REC_WALKER_NEAR, s.start + 7680);
  sPlaceClouds(w, vis, s.start + 2000);
}

// 4: a high pass above both cloud groups, looking down on the layer; over
// the segment's second half the camera blends onto a second spline that
// skims the layer's top and turns back over the valley.
static void sClouds(sTimelineWriter& w)
{
  sSegment s = sSeg(4);
  u32 vis = kBase | sBits({REC_TERRAIN, REC_CLOUDS_A, REC_CLOUDS_B});
  w.Focus(T_BLEND, 0, s.start);
  i32 pass = w.CameraSpline(vis, {sCam(0, {-3500, 4600, -7000}, {-1500, CLOUDS_A_Y, -2500}),
                                  sCam(7500, {-1200, 4300, -4000}, {500, CLOUDS_A_Y, 500}),
                                  sCam(15000, {1500, 4000, -1000}, {2500, CLOUDS_A_Y, 3500})});
  i32 skim = w.CameraSpline(vis, {sCam(0, {2500, 3400, -2500}, {1000, CLOUDS_B_Y, 2500}),
                                  sCam(7500, {-1000, 3300, 1000}, {-3500, CLOUDS_A_Y, 4500})});
  w.StartSpline(T_CAMERA, pass, 0, s.start, s.length);
  w.Event(EVENT_FADE_SPLINE, T_BLEND, skim, 0, s.start + s.length / 2, 0xFFFFFFFF, FUNC_RAMPUP, s.length / 2);
  // The blend runs until the camera track's end, when the next segment's
  // camera starts: stopped there, it cannot pull the later cameras.
  w.Event(EVENT_STOP, T_BLEND, 0, 0, s.start + s.length, 0xFFFFFFFF, FUNC_RAMPUP, 100);
}

// 5: low among the floor walkers, looking at walker 192, a shake on every
// kick.
static void sFloorWalkers(sTimelineWriter& w)
{
  sSegment s = sSeg(5);
  u32 vis = kBase | sBits({REC_FLOOR});
  sPlace c = kFloorWalkers;
  i32 spline = w.CameraSpline(vis, {sCam(0, {c.x - 900, FLOOR_Y + 160, c.z + 700}, c),
                                    sCam(7500, {c.x + 200, FLOOR_Y + 120, c.z + 900}, c),
                                    sCam(15000, {c.x + 900, FLOOR_Y + 200, c.z + 300}, c)});
  w.StartSpline(T_CAMERA, spline, 0, s.start, s.length);
  w.Focus(T_BLEND, REC_WALKER_NEAR + 192, s.start + 4000);
  for (i32 t = s.start; t < s.start + s.length; t += SONG_BEAT_MS)
    w.Fx(T_PULSE, FX_SHAKE, 0, t, 0x060C0C0C, FUNC_TRIANGLE, 240);
}

// 6: a slow dolly across the water, the focus on the pool's record placed
// at its centre.
static void sWater(sTimelineWriter& w)
{
  sSegment s = sSeg(6);
  u32 vis = kBase | sBits({REC_WATER});
  sPlace c = kWaterCentre;
  w.StartSpline(T_OBJECT, w.ObjectSpline(vis, {sObj(0, c, 0), sObj(15000, c, 0)}), REC_WATER, s.start, s.length);
  i32 dolly = w.CameraSpline(vis, {sCam(0, {c.x - 1100, c.y + 260, c.z - 900}, c),
                                   sCam(15000, {c.x + 900, c.y + 200, c.z - 1000}, c)});
  w.StartSpline(T_CAMERA, dolly, 0, s.start, s.length);
  w.Focus(T_BLEND, REC_WATER, s.start);
}

// 7: an orbit around the fountains under a sinus-shaped blue tint.
static void sFountains(sTimelineWriter& w)
{
  sSegment s = sSeg(7);
  u32 vis = kBase | sBits({REC_FOUNTAINS});
  w.Focus(T_BLEND, 0, s.start);
  sPlace c = {kFountainCentre.x, kFountainCentre.y + 80, kFountainCentre.z};
  w.StartSpline(T_CAMERA, w.Orbit(vis, c, 1300, 350, 0.1, 0.6, 8, 15000), 0, s.start, s.length);
  w.Fx(T_FADE, FX_FADE, 0, s.start, 0x803060FF, FUNC_SINUS, s.length);
}

// 8: a close orbit of the arm rig; its eight parameters in every shape.
static void sRig(sTimelineWriter& w)
{
  sSegment s = sSeg(8);
  u32 vis = kBase | sBits({REC_RIG});
  // Parameter 1 lifts the rig by about 950 units over the segment: the
  // orbit's centre rises with its cap, so the arms stay in frame.
  std::vector<sKey> orbit;
  for (i32 i = 0; i < 8; i++) {
    double f = i / 7.0, angle = 2 * kPi * 0.75 * f;
    sPlace c = {kRigBase.x, kRigBase.y + 330 + 950 * f, kRigBase.z};
    sPlace eye = {c.x + 1700 * std::sin(angle), c.y + 350, c.z + 1700 * std::cos(angle)};
    orbit.push_back(sCam(i32(std::lround(15000 * f)), eye, c));
  }
  w.StartSpline(T_CAMERA, w.CameraSpline(vis, orbit), 0, s.start, s.length);
  const i32 shapes[8] = {FUNC_PULSE, FUNC_RAMPUP, FUNC_TRIANGLE, FUNC_RAMPUP, FUNC_RAMPDOWN, FUNC_SINUS, FUNC_TRIANGLE,
                         FUNC_RAMPUP0};
  for (i32 p = 0; p < 8; p++) {
    i32 start = p == 0 ? s.start + 4 * SONG_BAR_MS / 2 : s.start;
    i32 length = p == 0 ? 2 * SONG_BAR_MS : p == 3 ? s.length / 2 : s.length;
    w.Animate(T_RIG + p, p, p == 6 ? 128 : 0, start, shapes[p], length);
  }
  w.Animate(T_RIG + 6, 6, 0, s.start + 3 * s.length / 4, FUNC_OFF, s.length / 4);   // the last bend held straight
}

// 9: around the morph object on record 86, its 120 frames swept once.
static void sMorph(sTimelineWriter& w)
{
  sSegment s = sSeg(9);
  u32 vis = kBase | sBits({REC_MORPH});
  w.StartSpline(T_OBJECT, w.ObjectSpline(vis, {sObj(0, {0, 0, 0}, 0), sObj(15000, {0, 0, 0}, 0x10000)}),
                REC_MORPH_OBJECT, s.start, s.length);
  w.StartSpline(T_CAMERA, w.Orbit(vis, {0, 0, 0}, 2500, 400, 0.5, -0.5, 7, 15000), 0, s.start, s.length);
  w.Animate(T_MORPH, 13, 0, s.start, FUNC_RAMPUP, s.length);
}

// 10: along the floating avenue; three pieces move on paths, two of those
// tracks stopped early.
static void sAvenue(sTimelineWriter& w)
{
  sSegment s = sSeg(10);
  u32 vis = kBase | sAvenueBits();
  double y = AVENUE_Y + 380;   // above the railings
  i32 spline = w.CameraSpline(vis, {sCam(0, {0, y + 400, AVENUE_Z0 - 1800}, {0, AVENUE_Y, AVENUE_Z0 + 1000}),
                                    sCam(5000, {-250, y, AVENUE_Z0 + 1200}, {0, AVENUE_Y + 100, AVENUE_Z0 + 4000}),
                                    sCam(10000, {250, y, AVENUE_Z0 + 4500}, {0, AVENUE_Y + 100, 10500}),
                                    sCam(15000, {0, y + 200, AVENUE_Z0 + 6000}, {0, AVENUE_Y + 200, 11500})});
  w.StartSpline(T_CAMERA, spline, 0, s.start, s.length);
  for (i32 i = 0; i < 3; i++) {
    double z = AVENUE_Z0 + 750 + 2 * AVENUE_STEP * i;
    i32 path = w.ObjectSpline(vis, {sObj(0, {-900, AVENUE_Y + 200, z}, 0, 0),
                                    sObj(7500, {0, AVENUE_Y + 1300 + 150 * i, z + 300}, 0x8000, 0x4000),
                                    sObj(15000, {900, AVENUE_Y + 200, z}, 0x10000, 0x8000)});
    w.StartSpline(T_OBJECT + i, path, kMovingRecords[i], s.start, s.length);
  }
  w.Event(EVENT_STOP, T_OBJECT + 1, 0, 0, s.start + 6000, 0xFFFFFFFF, FUNC_RAMPUP, 100);
  w.Event(EVENT_STOP, T_OBJECT + 2, 0, 0, s.start + 9000, 0xFFFFFFFF, FUNC_RAMPUP, 100);
}

// 11: the break: the monolith alone against the sky, a still camera, a
// fade to orange and back.
static void sBreak(sTimelineWriter& w)
{
  sSegment s = sSeg(11);
  u32 vis = kBase | sBits({REC_MONOLITH});
  sPlace m = kCharacterPlaces[1];
  sPlace eye = {m.x + 500, m.y + 120, m.z - 4200}, look = {m.x, m.y + 900, m.z};
  w.StartSpline(T_CAMERA, w.CameraSpline(vis, {sCam(0, eye, look), sCam(15000, eye, look)}), 0, s.start, s.length);
  w.Fx(T_FADE, FX_FADE, 0, s.start, 0xC0FF8030, FUNC_TRIANGLE, s.length);   // the piece stays a shadow at the peak
}

// 12: post effects 2-8, one a bar, over the torus above the terrain (in
// show, without a tbuffer, the same segment plays without them).
static void sPost(sTimelineWriter& w)
{
  sSegment s = sSeg(12);
  u32 vis = kBase | sBits({REC_TORUS, REC_TERRAIN});
  sPlace c = kTorusHigh;
  w.StartSpline(T_OBJECT, w.ObjectSpline(vis, {sObj(0, c, 0, 0x2000), sObj(15000, c, 0x18000, 0x2000)}), REC_TORUS,
                s.start, s.length);
  w.StartSpline(T_CAMERA, w.Orbit(vis, c, 2800, 400, 0.0, 0.4, 6, 15000), 0, s.start, s.length);
  for (i32 kind = 2; kind <= 8; kind++)
    w.Fx(T_PULSE, kind, 0, s.start + (kind - 1) * SONG_BAR_MS, 0, FUNC_PULSE, SONG_BAR_MS);
}

// 13: everything at once on a long fly-through; every track busy.
static void sEverything(sTimelineWriter& w)
{
  sSegment s = sSeg(13);
  u32 vis = 0xFFFFFFFF & ~sBits({17, 28, 29, 30, 31});
  // Down the avenue from behind its end, through the cloud layer to the
  // torus, low over the valley's swarm and walkers and up to where the
  // outro begins; always above the terrain, so the water, the rig and the
  // fountains below it stay hidden.
  i32 fly = w.CameraSpline(vis, {sCam(0, {0, 6200, 13500}, {0, AVENUE_Y + 200, 9000}),
                                 sCam(4000, {-1800, 5000, 5000}, {0, AVENUE_Y, 1500}),
                                 sCam(7500, {-2600, 3200, -800}, kTorusHigh),
                                 sCam(10500, {-1300, 1400, -3300}, kTorusHigh),
                                 sCam(13000, {1500, 1200, -3600}, {0, 800, 0}),
                                 sCam(15000, {900, 1500, -2400}, kTorusHigh)});
  w.StartSpline(T_CAMERA, fly, 0, s.start, s.length);
  w.Fx(T_FADE, FX_FADE, 0, s.start, 0x40FFE0C0, FUNC_SINUS, s.length);
  for (i32 t = s.start; t < s.start + s.length; t += SONG_BAR_MS)
    w.Fx(T_PULSE, FX_SHAKE, 0, t, 0x04080808, FUNC_RAMPDOWN, 400);
  w.Fx(T_LINES, FX_LINES, REC_TORUS, s.start, 0xFFFFA040, FUNC_TRIANGLE, s.length);
  w.Fx(T_TEXT, FX_TEXT, 0, s.start, 0x11FFFFFF, FUNC_RAMPUP, 3000);
  w.StartSpline(T_OBJECT, w.ObjectSpline(vis, {sObj(0, kTorusHigh, 0), sObj(15000, kTorusHigh, 0x20000, 0x8000)}),
                REC_TORUS, s.start, s.length);
  for (i32 p = 0; p < 8; p++)
    w.Animate(T_RIG + p, p, 0, s.start, p % 2 ? FUNC_SINUS : FUNC_TRIANGLE, s.length);
  w.Animate(T_MORPH, 13, 0, s.start, FUNC_TRIANGLE, s.length);
}

// 14: the outro pulls back from the torus and fades to black.
static void sOutro(sTimelineWriter& w)
{
  sSegment s = sSeg(14);
  u32 vis = kBase | sBits({REC_TORUS});
  sPlace c = kTorusHigh;
  // It rises little, so the horizon and its mountains stay inside the frame.
  sPlace look = {c.x, c.y + 200, c.z};
  i32 back = w.CameraSpline(vis, {sCam(0, {c.x + 800, c.y + 300, c.z - 2200}, look),
                                  sCam(15000, {c.x + 1800, c.y + 900, c.z - 6000}, look),
                                  sCam(30000, {c.x + 2500, c.y + 1700, c.z - 12000}, look)});
  w.StartSpline(T_CAMERA, back, 0, s.start, s.length);
  w.StartSpline(T_OBJECT, w.ObjectSpline(vis, {sObj(0, c, 0, 0x1000), sObj(30000, c, 0x10000, 0x1000)}), REC_TORUS,
                s.start, s.length);
  w.Fx(T_FADE, FX_FADE, 0, s.start + s.length / 2, 0xFF000000, FUNC_RAMPUP, s.length / 2);
}

void sWriteTimeline(sScene& scene)
{
  sTimelineWriter w(scene);
  sIntro(w);
  sTorusClose(w);
  sTerrain(w);
  sClouds(w);
  sFloorWalkers(w);
  sWater(w);
  sFountains(w);
  sRig(w);
  sMorph(w);
  sAvenue(w);
  sBreak(w);
  sPost(w);
  sEverything(w);
  sOutro(w);
}
