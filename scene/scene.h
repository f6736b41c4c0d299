// scene/scene.h - the in-memory scene, its timeline and its SC3D file.
//
// sScene owns four lists (models, textures, markers, events) and the 16
// tracks that the events drive. The show builds procedural models as
// sSceneModel records and hands a scene to the converter; the director owns
// one scene loaded from an SC3D file and moves it to the song time every
// frame with SetTime; the editing tool adds and removes markers and events
// and loads and saves SC3D files.
//
// Markers of one spline number are the keys of one path: sPath runs a
// piecewise cubic Hermite curve through them in 16.16 fixed point, one curve
// per channel (x, y, z, three angles, zoom).
//
// Every record is plain and made with new; every failure is fatal (sFatal
// with the scene's own texts, sAssert with file "model3d"), but for Read,
// which refuses a malformed file with those texts and keeps the scene.
#pragma once

#include "base/math.h"
#include "base/types.h"

// --- Models and textures ----------------------------------------------------

struct sSceneVertex {
  sFixed x, y, z;        // position, world units
  u8 r, g, b, a;         // colour (128 each by default)
  sFixed u;
  i32 reserved;          // stored and saved, never interpreted
  sFixed v;
  i32 reserved2;         // stored and saved, never interpreted
  sFixed nx, ny, nz;     // unit normal; 0 until computed or loaded

  sSceneVertex();
};

enum {
  FACE_ENVMAP = 0x10000,   // environment-mapped face; asks for smooth normals
};

struct sSceneFace {
  u32 flags;             // low 16: render flags (0 = default); 16-23: vertex flag byte
  i32 count;             // corners, 3 or 4
  i32 index[4];          // vertex indices within a frame
  i32 texture;           // texture id, -1 = none
  i32 texture2;          // second-stage texture id, -1 = none
  sFixed nx, ny, nz;     // face normal

  sSceneFace();
};

struct sSceneModel {
  char name[32];
  i32 id;                // unique within a scene
  i32 flags;             // low 4 bits z bias, 0x20 two-sided (the converter's extra flags)
  i32 zBias;             // low 4 bits ORed into the extra flags
  i32 reserved;          // 0xffff by default; kept and saved
  i32 firstObject;       // first gObjects index the model is drawn at
  i32 objectCount;       // consecutive objects
  i32 reserved2;         // kept and saved
  i32 vertexCount;       // vertices per frame
  i32 faceCount;
  i32 frameCount;        // at least 1; every frame holds all vertices
  i32 vertexCapacity;    // the stride between frames in vertices
  i32 faceCapacity;
  i32 frameCapacity;
  sSceneVertex* vertices;  // frameCapacity x vertexCapacity, frame after frame
  sSceneFace* faces;

  sSceneModel();
  ~sSceneModel();
  sSceneModel(const sSceneModel&) = delete;
  sSceneModel& operator=(const sSceneModel&) = delete;

  // frames -1: the present frameCount.
  void SetVertexCount(i32 count, i32 frames = -1);
  void SetFaceCount(i32 count);
  // frames -1: the present frameCapacity. Arrays only grow when asked for
  // more than they hold; the kept vertices stay at their frame and index.
  void ReserveVertices(i32 perFrame, i32 frames = -1);
  void ReserveFaces(i32 count);
  // Smooth normals: per frame, every vertex at one exact position gets the
  // normalised sum of the normals of the faces that use that position.
  void CalcNormals();
};

struct sSceneTexture {
  char name[32];
  i32 id;                // texture id, unique within a scene
  i32 reserved;          // kept, saved and compared
  u8 addressing, priority, kind, colorKey;

  sSceneTexture();
};

// --- Markers (64 bytes, as in the file) -------------------------------------

struct sMarker {
  i32 reserved[4];       // not interpreted; saved as they are
  sFixed x, y, z;
  i32 a, b, c;           // yaw, pitch, roll in 16-bit turns
  i32 time;              // ms within its spline
  sFixed zoom;
  i32 spline;            // spline number 0-255
  u32 visibility;        // on a spline's first key: gObjects 0-31 shown while it runs
  i32 taken;             // kept and saved as read (GetMarkers keeps no flag in the key)
  i32 reserved2;

  void Clear();
};
static_assert(sizeof(sMarker) == 64);

// --- Events (32 bytes, as in the file) --------------------------------------

enum sEventKind {
  EVENT_UNUSED = 0,
  EVENT_START_SPLINE = 1,
  EVENT_CHANGE_NR = 2,
  EVENT_SET_SPEED = 3,
  EVENT_SET_FOCUS = 4,
  EVENT_SPECIAL_FX = 5,
  EVENT_STOP = 6,
  EVENT_FADE_SPLINE = 7,
  EVENT_ANIMATION = 8,
};

enum sEventFunc {
  FUNC_OFF = 0,
  FUNC_RAMPUP = 1,
  FUNC_RAMPDOWN = 2,
  FUNC_TRIANGLE = 3,
  FUNC_SINUS = 4,
  FUNC_PULSE = 5,
  FUNC_RAMPUP0 = 6,
};

// The nr of a special-fx track; every other nr is a post effect kind.
enum sFxKind {
  FX_FADE = 1,
  FX_SHAKE = 9,
  FX_ZOOM = 10,
  FX_LINES = 11,
  FX_TEXT = 12,
};

// The tables the director indexes with an event's fields: the start times
// of a path's targets (0 the camera, N gObjects[N]) and the animation
// parameters. The reader refuses an event whose field lies outside.
enum {
  EVENT_TARGETS = 256,
  EVENT_ANIMATION_PARAMS = 16,
};

// Display names in value order; the last entry stands for every value
// outside the table.
extern const char* const gEventKindNames[10];
extern const char* const gEventFuncNames[8];

struct sEvent {
  i32 kind;              // sEventKind
  i32 track;             // 0-15
  i32 nr;                // spline number, sFxKind or parameter index
  i32 frame;             // path target (0 camera, N gObjects[N]), focus object, or attenuation
  i32 time;              // ms of song time
  u32 color;             // 0xAARRGGBB
  i32 func;              // sEventFunc
  i32 duration;          // ms; 10 or less is refused

  sEvent();
};
static_assert(sizeof(sEvent) == 32);

// --- Paths ------------------------------------------------------------------

enum {
  SPLINE_CHANNELS = 7,   // x, y, z, a, b, c, zoom
  SPLINE_MAX_KEYS = 32,  // markers of one spline a path takes
};

struct sSplineKey {
  i32 time;                        // ms within the spline
  i32 value[SPLINE_CHANNELS];
  i32 coef[SPLINE_CHANNELS * 4];   // per channel c0..c3 of the segment to the next key
  i32 spare;
};

// The evaluator over keys it does not own. segment is remembered, so a
// path played forward finds its segment in constant time.
struct sSpline {
  sSplineKey* keys;
  i32 count;
  i32 segment;                     // current segment, from 1
  i32 time;                        // last evaluated time, after clamping
  i32 value[SPLINE_CHANNELS];      // the channels at that time
  i32 spare;

  void Clear();
  // Unwraps the angles in place and computes every segment's coefficients.
  void Prepare(sSplineKey* keys, i32 count);
  bool Evaluate(i32 time);
};

struct sPath {
  sSpline* spline;       // null with fewer than 2 markers
  sSplineKey* keys;      // markers + 6: the first padded by 3, the last by 3
  sMarker pose;          // the only marker of a one-marker path
  i32 keyCount;

  sPath();
  ~sPath();
  sPath(const sPath&) = delete;
  sPath& operator=(const sPath&) = delete;

  // markers in time order, as sScene::GetMarkers gives them.
  void Build(i32 count, sMarker* const* markers);
  void Evaluate(i32 time);
  // x, y, z, a, b, c and zoom of the current position; the whole marker
  // cleared without a spline.
  void GetPose(sMarker& out) const;
  // The last key's time in ms.
  i32 GetDuration() const;
};

// --- Tracks -----------------------------------------------------------------

struct sTrack {
  i32 kind;              // sEventKind of the event running it (0 idle, 6 stopped)
  i32 nr;
  i32 frame;
  i32 start;             // ms
  i32 end;               // ms; end - start is at least 10
  sFixed value;          // shaped by func
  u32 color;
  i32 func;
  sPath* path;           // of spline nr; owned, kept across resets

  // kind 0, nr -1, frame 0, start 0, end 10; the rest is kept.
  void Reset();
};

// --- The scene --------------------------------------------------------------

enum {
  SCENE_TRACKS = 16,
  SC3D_MAGIC = 0x44334353,     // "SC3D"
  SC3D_TRAILER = 0x64336373,   // "sc3d"
  SC3D_VERSION = 3,            // the version Save writes
};

struct sScene {
  u32 modelCount, textureCount, markerCount, eventCount;
  u32 modelCapacity, textureCapacity, markerCapacity, eventCapacity;
  sSceneModel** models;        // insertion order, changed by removal
  sSceneTexture** textures;
  sMarker** markers;           // any order
  sEvent** events;             // ascending time; equal times: the later added first
  sTrack tracks[SCENE_TRACKS];
  i32 focus;                   // gObjects index the camera looks at, 0 = none
  i32 time;                    // last time given to SetTime, ms
  u32 visibility;              // bit i = gObjects[i] visible, i < 32

  sScene();
  ~sScene();
  sScene(const sScene&) = delete;
  sScene& operator=(const sScene&) = delete;

  // The Add operations take ownership; the Rem operations free the record.
  void AddModel(sSceneModel* model);
  void AddTexture(sSceneTexture* texture);
  void AddMarker(sMarker* marker);
  void AddEvent(sEvent* event);
  void RemModel(sSceneModel* model);
  void RemTexture(sSceneTexture* texture);
  void RemMarker(sMarker* marker);
  void RemEvent(sEvent* event);
  sSceneModel* FindModel(i32 id) const;
  sSceneTexture* FindTexture(i32 id) const;
  // Up to max markers of one spline into out, ascending time, equal times
  // in list order. Returns the count.
  i32 GetMarkers(i32 spline, i32 max, sMarker** out);
  // Frees every marker and every event not on the given track.
  void FilterEvents(i32 track);

  // Reads an SC3D file (versions 1-3) and adds what it holds; a file that
  // cannot be read or is malformed ends the program (the show's own data),
  // the file's name before the reason.
  void Load(const char* name);
  // The bytes of an SC3D file, checked whole before anything is added: true
  // when all of it was added; false with the scene as it was and reason
  // holding the text Load would end the program with.
  bool Read(const u8* data, i32 size, char* reason, i32 reasonSize);
  // Writes the whole scene as SC3D version 3, each run of equal times last
  // first so that Load rebuilds the list as it is; false when nothing was
  // written.
  bool Save(const char* name) const;

  // Timeline.
  void ResetTracks();
  void ApplyEvent(const sEvent& event);
  // Fires the events in [time, t) when fire is set (going back replays from
  // 0), then shapes every track's value and places every path at t.
  void SetTime(i32 t, bool fire);
};

// --- The smooth-normal position table (one, shared) --------------------------

struct sPositionEntry {
  sFixed x, y, z;
  sFixed nx, ny, nz;           // sum of face normals, later normalised
  sPositionEntry* next;        // chain of its bucket
};

enum { POSITION_HASH_BUCKETS = 1024 };

// Room for count entries in 1024 empty buckets.
void sInitPositionHash(i32 count);
void sFreePositionHash();
i32 sHashPosition(sFixed x, sFixed y, sFixed z);
sPositionEntry* sFindPosition(sFixed x, sFixed y, sFixed z);
// The entry of that position, a new one with a zero sum when there is none.
sPositionEntry* sAddPosition(sFixed x, sFixed y, sFixed z);
