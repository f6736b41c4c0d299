// The fake music library and the fixture of the director's tests.
#include "director_test.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "base/display.h"
#include "base/input.h"
#include "base/shell.h"
#include "images/bitmap.h"
#include "images/font.h"
#include "scene/tool/tool.h"
#include "tools/fontwrite.h"
#include "scene/visstream.h"
#include "tools/imagewrite.h"

// Stands in for the music library with functions that record their calls in gFakeVok and answer
// from its scripted fields, and builds the folder and engine state a director test starts from.
// sBindFakeVok clears the record, fills the entry table and binds it. SetUp runs that first, then
// writes the font, pictures and an empty scene, enters the folder and resets the engine globals.
// MakeDirector relies on all this, so it must come after SetUp.
sFakeVok gFakeVok;

namespace {

void Call(const std::string& text)
{
  gFakeVok.calls.push_back(text);
  sLogText(("call " + text + "\n").c_str());
}

std::string Str(i32 v)
{
  return std::to_string(v);
}

void FakeSetClient(void* client)
{
  gFakeVok.client = client;
  Call("vokSetClient");
}
// Logs whether the pointer is the one vokSetClient stored, not its address, which would differ
// from run to run.
int32_t FakeInit(sWinHandle, void* client)
{
  Call(std::string("vokInit") + (client == gFakeVok.client ? " client" : " other"));
  return gFakeVok.initResult;
}
void FakeLoadSong(const char* name, int32_t mode)
{
  Call("vokLoadSong " + std::string(name) + " " + Str(mode));
}
void FakePlay() { Call("vokPlay"); }
void FakeSetVar(const char* name, int32_t value)
{
  if (!std::strcmp(name, "__vokcvol"))
    gFakeVok.volume = value;
  Call("vokSetVar " + std::string(name) + " " + Str(value));
}
// Counted instead of recorded, so a test can compare the whole call list however often the clock
// is read.
int32_t FakeGetTime()
{
  gFakeVok.getTimeCalls++;
  return gFakeVok.ticks;
}
// The answer scales with the order alone: with the default 125829, order 2 gives 251658 whatever
// the row.
int32_t FakePositionToTime(int32_t order, int32_t row, int32_t unused)
{
  Call("vokPositionToTime " + Str(order) + " " + Str(row) + " " + Str(unused));
  return gFakeVok.patternTicks * order;
}
int32_t FakeTimeToPosition(int32_t time)
{
  Call("vokTimeToPosition " + Str(time));
  return gFakeVok.position;
}
void FakeSetPosition(int32_t order, int32_t row)
{
  Call("vokSetPosition " + Str(order) + " " + Str(row));
}
void FakeStop() { Call("vokStop"); }
void FakeFreeSong() { Call("vokFreeSong"); }
void FakeExit() { Call("vokExit"); }
void FakeAttach(const sVokHost*) {}

// Gives functions of different signatures one pointer type for the table. A caller casts back
// before calling, so a fake's signature must match the one expected for its ordinal.
template <typename F>
sVokProc Proc(F f)
{
  return reinterpret_cast<sVokProc>(f);
}

// Indexed by ordinal. gLibrary points at this array, so refilling it in place is enough for a new
// binding.
sVokEntry gEntries[VOK_ORD_COUNT];
const sVokLibrary gLibrary = {VOK_ORD_COUNT, gEntries, FakeAttach};

void Entry(u32 ordinal, const char* name, sVokProc proc)
{
  gEntries[ordinal] = {ordinal, name, proc};
}

// An 8-row font: every glyph a 5 x 7 block outline, 6 pixels apart.
std::vector<u8> TestFont()
{
  sFontSheet sheet;
  sheet.Resize(32, 7);
  for (u32 y = 0; y < 7; y++)
    for (u32 x = 0; x < 5; x++)
      if (y == 0 || y == 6 || x == 0 || x == 4)
        sheet.SetPixel(x, y);
  sheet.firstCode = 32;
  sheet.defaultCode = 63;
  sheet.glyphs.assign(256 - 32, sFontFileGlyph{0, 0, 5, 6});
  // Code 32 points at column 8, where no pixel is set; the other 223 codes share the outline at
  // column 0.
  sheet.glyphs[0] = {8, 0, 5, 6};   // the blank is blank
  return sWriteFont(sheet);
}

// A picture of w x h in one colour with a black diagonal.
std::vector<u8> TestPicture(i32 w, i32 h, u32 colour)
{
  std::unique_ptr<sBitmap> b(sNewBitmap(RGB888, w, h));
  for (i32 y = 0; y < h; y++)
    for (i32 x = 0; x < w; x++) {
      u32 c = x == y ? 0 : colour;
      u8* p = b->data + y * b->pitch + 3 * x;
      // The low byte goes first: 0x336699 is stored as 0x99, 0x66, 0x33.
      p[0] = u8(c);
      p[1] = u8(c >> 8);
      p[2] = u8(c >> 16);
    }
  return sWriteBMP(*b);
}

} // namespace

void sBindFakeVok()
{
  gFakeVok = sFakeVok();
  // Ordinals without an Entry line below stay null.
  std::memset(gEntries, 0, sizeof gEntries);
  Entry(VOK_ORD_SET_CLIENT, "vokSetClient", Proc(FakeSetClient));
  Entry(VOK_ORD_EXIT, "vokExit", Proc(FakeExit));
  Entry(VOK_ORD_INIT, "vokInit", Proc(FakeInit));
  Entry(VOK_ORD_LOAD_SONG, "vokLoadSong", Proc(FakeLoadSong));
  Entry(VOK_ORD_STOP, "vokStop", Proc(FakeStop));
  Entry(VOK_ORD_PLAY, "vokPlay", Proc(FakePlay));
  Entry(VOK_ORD_FREE_SONG, "vokFreeSong", Proc(FakeFreeSong));
  Entry(VOK_ORD_GET_TIME, "vokGetTime", Proc(FakeGetTime));
  Entry(VOK_ORD_SET_POSITION, "vokSetPosition", Proc(FakeSetPosition));
  Entry(VOK_ORD_POSITION_TO_TIME, "vokPositionToTime", Proc(FakePositionToTime));
  Entry(VOK_ORD_TIME_TO_POSITION, "vokTimeToPosition", Proc(FakeTimeToPosition));
  Entry(VOK_ORD_SET_VAR, "vokSetVar", Proc(FakeSetVar));
  // A failed ASSERT leaves this function only; the caller goes on.
  ASSERT_EQ(sVokBindTable(&gLibrary), 0) << sVokBindError();
}

// A millisecond is 65.536 ticks, rounded up so that truncating back gives the same ms. For 1234
// that is 80871.424, so 80872; tick 80871 would still be 1233.99 ms.
i32 sTicksAt(i32 ms)
{
  return i32(std::ceil(ms * 65.536));
}

sMarker* sNewKey(i32 spline, i32 time, sFixed x, sFixed y, sFixed z, i32 a, i32 b, i32 c, sFixed zoom)
{
  sMarker* m = new sMarker;
  m->Clear();
  m->spline = spline;
  m->time = time;
  m->x = x;
  m->y = y;
  m->z = z;
  m->a = a;
  m->b = b;
  m->c = c;
  m->zoom = zoom;
  return m;
}

sEvent* sNewEvent(i32 kind, i32 track, i32 nr, i32 frame, i32 time, i32 duration, i32 func, u32 colour)
{
  sEvent* e = new sEvent;
  e->kind = kind;
  e->track = track;
  e->nr = nr;
  e->frame = frame;
  e->time = time;
  e->duration = duration;
  e->func = func;
  e->color = colour;
  return e;
}

// The value is copied out before the unique_ptr frees the heap event.
sEvent sEventOf(i32 kind, i32 track, i32 nr, i32 frame, i32 time, i32 duration, i32 func, u32 colour)
{
  std::unique_ptr<sEvent> e(sNewEvent(kind, track, nr, frame, time, duration, func, colour));
  return *e;
}

// Cuts the log at newlines; a last line without one is still examined, and a closing newline adds
// no empty line.
std::vector<std::string> sLogLines(const std::string& text)
{
  std::vector<std::string> out;
  const char* p = gLogBuffer;
  while (*p) {
    const char* end = std::strchr(p, '\n');
    std::string line = end ? std::string(p, end) : std::string(p);
    if (line.find(text) != std::string::npos)
      out.push_back(line);
    if (!end)
      break;
    p = end + 1;
  }
  return out;
}

std::string sQuote(const std::string& text)
{
  std::string out;
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
      out += '\\';
    out += c;
  }
  return out;
}

void DirectorTest::SetUp()
{
  sInitMath();
  sResetLog();
  sBindFakeVok();
  std::string pattern = (std::filesystem::temp_directory_path() / "director-XXXXXX").string();
  // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  ASSERT_NE(mkdtemp(name.data()), nullptr);
  dir_ = name.data();
  oldDir_ = std::filesystem::current_path();
  std::filesystem::create_directories(dir_ / "fonts");
  std::filesystem::create_directories(dir_ / "softexp");
  WriteFile("fonts/quz_08.scl", TestFont());
  WriteFile("mouseptr.bmp", TestPicture(8, 8, 0xFF00FF));
  WriteFile("varnolog.bmp", TestPicture(160, 40, 0x336699));
  // Relative paths lead into the test folder from here on, as the Save below needs; oldDir_ had to
  // be read before this.
  std::filesystem::current_path(dir_);
  {
    sScene empty;
    ASSERT_TRUE(empty.Save("softexp/tulbrine.3d"));
  }
  for (sObject& o : gObjects)
    o.Reset();
  for (sView& v : gViews)
    v = sView();
  for (sOverlay& o : gOverlays)
    o = sOverlay();
  gOverlayCount = 0;
  gRenderWidth = 640;
  gRenderHeight = 480;
  gDisplay.displayKind = ARGB8888;
  gOptions.width = 640;
  gOptions.height = 480;
  gOptions.fullScreen = 0;
  gOptions.editor = 0;
  gMouseFirstRead = 1;
  for (sMenuItem* row = gMenuItems; row->kind != MENU_END; row++)
    row->selected = row->placed = 0;
  gEngine.visibilityRender = gEngine.visibilityCull = 0;
  std::memset(gEngine.visibilityCounts, 0, sizeof gEngine.visibilityCounts);
  gEngine.SetFade(0);
  gEngine.SetPostEffect(0, 0, 0);
  gEngine.lineColor = 0;
  std::memset(gTextSlots, 0, sizeof gTextSlots);
  // Drops the lines logged by the setup itself.
  sResetLog();
}

void DirectorTest::TearDown()
{
  // The director goes while its folder still exists, and the process leaves the folder before it
  // is deleted.
  director_.reset();
  std::filesystem::current_path(oldDir_);
  std::filesystem::remove_all(dir_);
}

sDirector* DirectorTest::MakeDirector()
{
  // The fixture owns the director, so a second call invalidates the pointer returned by the first.
  director_.reset(new sDirector);
  director_->Init("softexp/domecam.3d", "tulbrine.xm");
  return director_.get();
}

sDirector* DirectorTest::MakeEventTimingDirector()
{
  sDirector* d = MakeDirector();
  d->CreatePanes();
  d->page = 0x4000000;
  d->activeTimeline = &d->eventTimeline;
  return d;
}

void DirectorTest::WriteStream(const std::vector<u16>& codes)
{
  WriteFile(VIS_FILE_NAME, sVisStreamBytes(codes));
}

std::vector<u16> DirectorTest::ReadStream() const
{
  std::ifstream in(dir_ / VIS_FILE_NAME, std::ios::binary);
  std::vector<u8> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<u16> codes;
  // Joins bytes low first: 0x34, 0x12 give 0x1234. An odd last byte is dropped, and a missing file
  // gives an empty list.
  for (size_t i = 0; i + 1 < b.size(); i += 2)
    codes.push_back(u16(b[i] | b[i + 1] << 8));
  return codes;
}

// Replaces an existing file. A subfolder in name must exist already, since ofstream creates none.
void DirectorTest::WriteFile(const std::string& name, const std::vector<u8>& bytes) const
{
  std::ofstream out(dir_ / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
