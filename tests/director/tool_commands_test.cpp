// Every command of the dispatch on a small scene: the scene's lists, the
// splines and the director's mode after each.
#include "tool_test.h"

#include "platform/system/files.h"
#include "tools/pack.h"
#include "tools/sc3dwrite.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

namespace {

using ::testing::ElementsAre;

// The tests set director fields and scene lists by hand, send a command id through DoCommand, and
// read the result back from the key cache, the event list, the mode, the log or the calls the fake
// music library recorded. Keys are seen through the director's per-spline cache, while events are
// read straight from the scene. Do passes 0 as the command's second argument and drops the result,
// so tests of on/off commands call DoCommand themselves. Many commands act on the selected row, so
// a test sets selectedRow, and often the open page and active timeline, before sending one.
class CommandTest : public ToolTest {
 protected:
  // Reads the cache and not the scene's markers, so a command that adds or removes keys must also
  // have rebuilt the cache to pass.
  std::vector<i32> Times(i32 s)
  {
    std::vector<i32> out;
    for (i32 i = 0; i < d->keyCount[s]; i++)
      out.push_back(d->keyCache[s][i]->time);
    return out;
  }
  // The list is returned as stored, without sorting, so the comparisons also prove that commands
  // keep the events in time order.
  std::vector<i32> EventTimes()
  {
    std::vector<i32> out;
    for (u32 i = 0; i < d->scene->eventCount; i++)
      out.push_back(d->scene->events[i]->time);
    return out;
  }
  void Do(u32 id) { d->DoCommand(id, 0); }
};

TEST_F(CommandTest, KeyInsertionKeepsTheMaskOnTheFirstKey)
{
  Open(PAGE_SPLINE_EDITOR);
  d->activeTimeline = &d->splineTimeline;
  d->splineTimeline.time = 5800;
  d->camPosition[0] = 0x123456;
  d->yaw = 0x1000;
  d->zoom = 0x18000;
  Do(ID_ADD_NEW_KEY);
  ASSERT_EQ(d->keyCount[1], 1);
  EXPECT_EQ(d->keyCache[1][0]->visibility, 0xFFFFu);   // a spline's first key
  EXPECT_EQ(d->keyCache[1][0]->x, 0x123456);
  EXPECT_EQ(d->keyCache[1][0]->a, 0x1000);
  EXPECT_EQ(d->keyCache[1][0]->zoom, 0x18000);
  EXPECT_EQ(d->keyCache[1][0]->time, 5800);
  // The timeline moves on after an insertion; from 5800 only 200 are left to the end at 6000, so
  // the step is cut there.
  EXPECT_EQ(d->splineTimeline.time, 6000);   // at most the view's end
  // A value other than the default 0xFFFF shows below whether the mask was handed over or made
  // anew.
  d->keyCache[1][0]->visibility = 0x5;
  d->splineTimeline.time = 100;
  Do(ID_ADD_NEW_KEY);                          // earlier: the new first key takes the mask
  EXPECT_THAT(Times(1), ElementsAre(100, 5800));
  EXPECT_EQ(d->keyCache[1][0]->visibility, 0x5u);
  // Add Key After: halfway in time and in every channel.
  d->selectedRow = 0;
  // The time is (100 + 5800) / 2 = 2950. The camera did not move between the two insertions, so x
  // is the same in both neighbours and its two halves add up to it again.
  Do(ID_ADD_KEY_AFTER);
  EXPECT_THAT(Times(1), ElementsAre(100, 2950, 5800));
  EXPECT_EQ(d->keyCache[1][1]->x, 0x123456 / 2 + 0x123456 / 2);
  d->selectedRow = 2;   // no next key
  Do(ID_ADD_KEY_AFTER);
  EXPECT_EQ(d->keyCount[1], 3);
  // Delete Key keeps the mask on the new first key.
  d->selectedRow = 0;
  // Removes the key at 100, which carried the mask, so 0x5 has to pass to the key at 2950.
  Do(ID_DELETE_KEY);
  EXPECT_THAT(Times(1), ElementsAre(2950, 5800));
  EXPECT_EQ(d->keyCache[1][0]->visibility, 0x5u);
}

TEST_F(CommandTest, CameraAndKeyExchange)
{
  Keys(1, {0, 1000, 2000});
  Open(PAGE_SPLINE_EDITOR);
  d->activeTimeline = &d->splineTimeline;
  d->selectedRow = 1;
  sMarker* key = d->keyCache[1][1];
  key->a = 0x2000;
  key->zoom = 0x30000;
  Do(ID_KEY_TO_CAMERA);
  // Keys() gives each key its time shifted left by 16 as x, so this value identifies the key at
  // 1000.
  EXPECT_EQ(d->camPosition[0], 1000 << 16);
  EXPECT_EQ(d->yaw, 0x2000);
  EXPECT_EQ(d->zoom, 0x30000);
  // Setting the angles alone is not enough: the camera's matrix must be rebuilt from them, and it
  // is compared byte for byte.
  sMatrix m;
  m.SetRotation(0x2000, 0, 0);
  EXPECT_EQ(std::memcmp(m.m, d->camMatrix.m, sizeof m.m), 0);
  d->camPosition[1] = 77;
  d->roll = 9;
  Do(ID_CAMERA_TO_KEY);
  EXPECT_EQ(key->y, 77);
  EXPECT_EQ(key->c, 9);
  // The camera's pose goes into the key but its time stays, or the key would leave its place in
  // the spline.
  EXPECT_EQ(key->time, 1000);
  Do(ID_COPY_KEY);
  d->selectedRow = 2;
  Do(ID_PASTE_KEY);
  EXPECT_EQ(d->keyCache[1][2]->y, 77);
  // Pasting also keeps the target's own time; taking the copied 1000 would put two keys at one
  // time.
  EXPECT_EQ(d->keyCache[1][2]->time, 2000);
  d->splineTimeline.time = 500;
  Do(ID_SET_TIME_TO_KEY);
  EXPECT_THAT(Times(1), ElementsAre(0, 500, 1000));
  // The key from 2000 is now at row 1, but the selection stays on row 2, which is the key at 1000.
  // ID_SET_EVENT_TIME differs: there the selection follows the event.
  EXPECT_EQ(d->selectedRow, 2);
  // Selected keys only exist on "Spline Editor" and within the spline.
  d->selectedRow = 3;
  EXPECT_EQ(d->GetSelectedKey(), nullptr);
  // Row 0 is valid, so the null below can only come from the page.
  d->selectedRow = 0;
  d->page = sOpenPage(PAGE_EVENT_TIMING);
  EXPECT_EQ(d->GetSelectedKey(), nullptr);
}

TEST_F(CommandTest, ResetCameraKeepsPositionYawAndPitch)
{
  d->yaw = 0x1234;
  d->pitch = 0x800;
  d->roll = 0x300;
  d->zoom = 0x50000;
  d->shakeAmount = 4;
  d->camPosition[2] = 99;
  for (u32 id : {ID_RESET_CAMERA_SPLINE, ID_RESET_CAMERA_DEFINE, ID_RESET_CAMERA_TIMING}) {
    // Set again on each pass because the previous reset cleared it; a command that did nothing
    // would leave 1.
    d->roll = 1;
    Do(id);
    EXPECT_EQ(d->roll, 0);
    EXPECT_EQ(d->zoom, 0x10000);
    EXPECT_EQ(d->yaw, 0x1234);
    EXPECT_EQ(d->pitch, 0x800);
    EXPECT_EQ(d->camPosition[2], 99);
    EXPECT_EQ(d->shakeAmount, 0);
  }
}

TEST_F(CommandTest, OrbitCommandsMakeSeventeenKeysAroundTheCentre)
{
  Open(PAGE_SPLINE_EDITOR);
  d->activeTimeline = &d->splineTimeline;
  d->yaw = 0x8000;
  // The matrix is set along with the yaw because the expected centre below is worked out from the
  // matrix, not from the angle.
  d->camMatrix.SetRotation(0x8000, 0, 0);
  d->camPosition[1] = 0x50000;
  Do(ID_ORBIT_Y);
  // Sixteen steps of 0x1000 make a full turn of 0x10000; the seventeenth key closes the circle.
  ASSERT_EQ(d->keyCount[1], 17);
  EXPECT_EQ(d->keyCache[1][0]->visibility, 0xFFFFu);
  for (i32 k = 0; k < 17; k++) {
    EXPECT_EQ(d->keyCache[1][k]->time, 1000 * k);
    EXPECT_EQ(d->keyCache[1][k]->y, 0x50000);
  }
  EXPECT_EQ(d->keyCache[1][0]->a, 0);              // yaw turned by half a turn
  EXPECT_EQ(d->keyCache[1][1]->a, 0x1000);
  // The camera's yaw ends one step beyond its start: 0x8000 + 0x11000 = 0x19000, masked to 0x9000.
  EXPECT_EQ(d->yaw, (0x8000 + 17 * 0x1000) & 0xFFFF);
  // The first key lies opposite the camera across the centre: C + v.
  sVector z = {d->camMatrix.m[2][0], d->camMatrix.m[2][1], d->camMatrix.m[2][2]};
  // The centre lies along the matrix's third row. With the camera at z 0, both the centre C and
  // the vector v from camera to centre have z = cz, so the first key is at 2 * cz; the tolerance
  // of 2 allows for fixed-point rounding.
  i32 cz = sFixMul(z.z, 0x4000000);
  EXPECT_NEAR(d->keyCache[1][0]->z, 2 * cz, 2);
  for (u32 id : {ID_ORBIT_Y2, ID_ORBIT_Z, ID_ORBIT_Z2}) {
    // Spline 10 or above, away from spline 1 filled earlier, so that the count of 17 starts from
    // an empty spline.
    d->currentSpline = 10 + i32(id & 0xFF);
    Do(id);
    EXPECT_EQ(d->keyCount[d->currentSpline], 17) << std::hex << id;
  }
  // Without an active timeline nothing happens.
  d->activeTimeline = nullptr;
  // Spline 3 has no keys yet, so a count of 0 proves that none were added.
  d->currentSpline = 3;
  Do(ID_ORBIT_Z);
  EXPECT_EQ(d->keyCount[3], 0);
}

TEST_F(CommandTest, SplineOverviewCopiesPastesAndDeletes)
{
  Keys(4, {0, 100, 200});
  Keys(6, {50});
  Open(PAGE_SPLINE_OVERVIEW);
  d->selectedRow = 4;
  Do(ID_SPLINE_COPY);
  // The clipboard holds the spline's number, not its keys, so an empty source such as spline 9
  // below is only noticed when pasting.
  EXPECT_EQ(d->splineClipboard, 4);
  d->selectedRow = 6;
  Do(ID_SPLINE_PASTE);
  EXPECT_EQ(d->currentSpline, 6);
  EXPECT_THAT(Times(6), ElementsAre(0, 100, 200));
  EXPECT_THAT(Times(4), ElementsAre(0, 100, 200));
  // Three keys of spline 4 plus three pasted ones; 7 would mean that spline 6 had kept its old key
  // at 50.
  EXPECT_EQ(d->scene->markerCount, 6u);
  // Onto itself and from an empty spline: nothing, with a log line.
  d->selectedRow = 4;
  Do(ID_SPLINE_PASTE);
  EXPECT_EQ(d->scene->markerCount, 6u);
  EXPECT_EQ(sLogLines("onto itself").size(), 1u);
  d->selectedRow = 9;
  Do(ID_SPLINE_COPY);
  d->selectedRow = 6;
  Do(ID_SPLINE_PASTE);
  EXPECT_EQ(d->keyCount[6], 3);
  EXPECT_EQ(sLogLines("has no keys").size(), 1u);
  // Delete clears and moves the selection to the next spline.
  Do(ID_SPLINE_DELETE);
  EXPECT_EQ(d->keyCount[6], 0);
  EXPECT_EQ(d->selectedRow, 7);
  EXPECT_EQ(d->currentSpline, 7);
  // Spline 255 is the last, so the selection then moves to row 256, where no spline exists.
  d->selectedRow = 255;
  Do(ID_SPLINE_DELETE);
  EXPECT_EQ(d->selectedRow, 256);
  d->selectedRow = 256;
  Do(ID_SPLINE_DELETE);   // no spline there: only the cache is rebuilt
  // What remains are the three keys of spline 4.
  EXPECT_EQ(d->scene->markerCount, 3u);
}

TEST_F(CommandTest, SplinePreviewNeedsTwoKeys)
{
  Keys(1, {0, 3000});
  Open(PAGE_SPLINE_EDITOR);
  d->activeTimeline = &d->splineTimeline;
  // A start other than 0 shows that the preview rewinds the timeline.
  d->splineTimeline.time = 700;
  gFakeVok.ticks = sTicksAt(400);
  EXPECT_EQ(d->DoCommand(ID_PREVIEW, 0), 1u);
  EXPECT_EQ(d->mode, MODE_SPLINE_PREVIEW);
  EXPECT_EQ(d->modeStart, 400);
  EXPECT_EQ(d->splineTimeline.time, 0);
  // The preview runs as a spline event on track 15 that ends at the last key's time, 3000.
  EXPECT_EQ(d->scene->tracks[15].kind, EVENT_START_SPLINE);
  EXPECT_EQ(d->scene->tracks[15].end, 3000);
  // The second argument is the switch's present state and the result is its new one: 0 turns the
  // preview on and returns 1, 1 turns it off and returns 0.
  EXPECT_EQ(d->DoCommand(ID_PREVIEW, 1), 0u);
  EXPECT_EQ(d->mode, MODE_IDLE);
  d->currentSpline = 2;   // no keys: on, but nothing runs
  EXPECT_EQ(d->DoCommand(ID_PREVIEW, 0), 1u);
  EXPECT_EQ(d->mode, MODE_IDLE);
}

TEST_F(CommandTest, EventDefinePlaysATemplate)
{
  Open(PAGE_EVENT_DEFINE);
  // The template's track 9 and time 500 differ from where the preview puts it, track 0 at start 0,
  // so the test sees that both are replaced.
  d->templates[3] = sEventOf(EVENT_SPECIAL_FX, 9, FX_ZOOM, 0, 500, 1000);
  d->selectedRow = 3;
  gFakeVok.ticks = sTicksAt(2000);
  Do(ID_EVENT_PLAY);
  EXPECT_EQ(d->mode, MODE_EVENT_PREVIEW);
  EXPECT_EQ(d->modeStart, 2000);
  EXPECT_EQ(d->scene->tracks[0].kind, EVENT_SPECIAL_FX);
  EXPECT_EQ(d->scene->tracks[0].start, 0);
  // The same command with the same argument stops a running preview.
  Do(ID_EVENT_PLAY);
  EXPECT_EQ(d->mode, MODE_IDLE);
  Do(ID_COPY_TEMPLATE);
  EXPECT_EQ(d->eventClipboard.nr, FX_ZOOM);
  // A copied template keeps its own time; only the preview starts it at 0.
  EXPECT_EQ(d->eventClipboard.time, 500);
}

TEST_F(CommandTest, EventTimingEditsTheEventList)
{
  Open(PAGE_EVENT_TIMING);
  d->activeTimeline = &d->eventTimeline;
  d->scene->AddEvent(sNewEvent(EVENT_START_SPLINE, 0, 1, 0, 1000, 500));
  d->scene->AddEvent(sNewEvent(EVENT_SPECIAL_FX, 1, FX_FADE, 0, 3000, 500));
  // The clipboard's time 0 is not used: the insertion takes the timeline's 2000, which falls
  // between the two events.
  d->eventClipboard = sEventOf(EVENT_ANIMATION, 2, 5, 0, 0, 800);
  d->eventTimeline.time = 2000;
  Do(ID_INSERT_EVENT);
  EXPECT_THAT(EventTimes(), ElementsAre(1000, 2000, 3000));
  EXPECT_EQ(d->scene->events[1]->kind, EVENT_ANIMATION);
  // Set Time of Event re-sorts the list; the selection moves with the event.
  d->selectedRow = d->rangeEnd = 0;
  d->eventTimeline.time = 2500;
  Do(ID_SET_EVENT_TIME);
  EXPECT_THAT(EventTimes(), ElementsAre(2000, 2500, 3000));
  EXPECT_EQ(d->selectedRow, 1);
  EXPECT_EQ(d->scene->events[1]->kind, EVENT_START_SPLINE);
  Do(ID_COPY_EVENT);
  EXPECT_EQ(d->eventClipboard.kind, EVENT_START_SPLINE);
  Do(ID_DELETE_EVENT);
  EXPECT_THAT(EventTimes(), ElementsAre(2000, 3000));
  // Past the two remaining events, so the deletion must leave the list alone.
  d->selectedRow = 7;
  Do(ID_DELETE_EVENT);
  EXPECT_EQ(d->scene->eventCount, 2u);
  Do(ID_RESET_TIME);
  EXPECT_EQ(d->eventTimeline.time, 0);
  EXPECT_EQ(d->DoCommand(ID_SHOW_PATTERNS, 0), 1u);
  EXPECT_EQ(d->showPatterns, 1);
  EXPECT_EQ(d->DoCommand(ID_SHOW_PATTERNS, 1), 0u);
  EXPECT_EQ(d->showPatterns, 0);
}

TEST_F(CommandTest, StartRecordAndStopDriveTheSong)
{
  Open(PAGE_EVENT_TIMING);
  d->activeTimeline = &d->eventTimeline;
  d->eventTimeline.time = 1920;
  // The fake's answer to the time query: the top half is the order, 1, and bits 8 to 15 are the
  // row, 0, which gives the seek to 1 0 below.
  gFakeVok.position = 0x10000;
  d->shakeAmount = 3;
  Do(ID_START);
  EXPECT_EQ(d->mode, MODE_PLAY);
  EXPECT_EQ(d->shakeAmount, 0);
  // 1920 ms x 65.536 is 125829.1, cut to 125829. The order matters too: the volume goes up only
  // after the seek.
  EXPECT_THAT(gFakeVok.calls, ElementsAre("vokTimeToPosition 125829", "vokSetPosition 1 0",
                                          "vokSetVar __vokcvol 100"));
  gFakeVok.calls.clear();
  d->shakeAmount = 3;
  Do(ID_RECORD);
  EXPECT_EQ(d->mode, MODE_RECORD);
  EXPECT_EQ(d->shakeAmount, 3);   // tracks and effects are kept
  EXPECT_THAT(gFakeVok.calls, ElementsAre("vokTimeToPosition 125829", "vokSetPosition 1 0",
                                          "vokSetVar __vokcvol 100"));
  gFakeVok.calls.clear();
  Do(ID_STOP);
  EXPECT_EQ(d->mode, MODE_IDLE);
  // Stopping only mutes: the song is not halted, so no vokStop appears.
  EXPECT_THAT(gFakeVok.calls, ElementsAre("vokSetVar __vokcvol 0"));
}

TEST_F(CommandTest, EventFilterKeepsOneTrackAndNoMarkers)
{
  Keys(2, {0, 100});
  d->scene->AddEvent(sNewEvent(EVENT_START_SPLINE, 13, 1, 0, 1000, 500));
  d->scene->AddEvent(sNewEvent(EVENT_START_SPLINE, 12, 1, 0, 2000, 500));
  Do(0x4000032);   // "Event Filter 13"
  EXPECT_EQ(d->scene->eventCount, 1u);
  EXPECT_EQ(d->scene->events[0]->track, 13);
  // The cache count shows that the keys were collected again, the marker count that the scene
  // itself lost them.
  EXPECT_EQ(d->keyCount[2], 0);
  EXPECT_EQ(d->scene->markerCount, 0u);
}

TEST_F(CommandTest, FolderCommandsAndLoadSave)
{
  std::filesystem::create_directories(dir_ / "softexp/cams/deep");
  d->ReadFolder();
  EXPECT_EQ(d->listingCount, 2);   // cams, tulbrine.3d
  Do(ID_PARENT_FOLDER);
  EXPECT_STREQ(d->folder, "");
  // An empty folder means the working directory, here dir_, so the count is compared with what the
  // file system itself lists there.
  EXPECT_EQ(d->listingCount, i32(std::distance(std::filesystem::directory_iterator(dir_), {})));
  sStrCopy(d->folder, "softexp/cams/deep/", sizeof d->folder);
  // The trailing slash does not count as a level of its own: "deep/" is removed as a whole and the
  // slash after "cams" stays.
  Do(ID_PARENT_FOLDER);
  EXPECT_STREQ(d->folder, "softexp/cams/");
  Do(ID_ROOT_FOLDER);
  EXPECT_STREQ(d->folder, "c:/");
  EXPECT_GT(d->listingCount, 3);   // the file system's root
  Do(ID_PARENT_FOLDER);
  EXPECT_STREQ(d->folder, "");

  // Save and load through the folder and the file name.
  sStrCopy(d->folder, "softexp", sizeof d->folder);
  Keys(3, {0, 250});
  sResetLog();
  Do(ID_SAVE);
  // A save that wrote the file logs one line of its own.
  EXPECT_STREQ(gLogBuffer, "save <softexp/splines.3d>\n");
  EXPECT_TRUE(std::filesystem::exists(dir_ / "softexp/splines.3d"));
  // The save reads the folder again: cams, tulbrine.3d and the new splines.3d.
  EXPECT_EQ(d->listingCount, 3);
  Do(ID_LOAD);   // added to what the scene holds
  // The two saved keys join the two still in the scene, even though their times are the same.
  EXPECT_EQ(d->keyCount[3], 4);
  // A name that is no file (the listing's "new file") or a folder: logged,
  // the scene and the program stay.
  for (const char* name : {"missing.3d", "cams"}) {
    sResetLog();
    sStrCopy(d->fileName, name, sizeof d->fileName);
    Do(ID_LOAD);
    EXPECT_EQ(sLogLines((std::string("Load softexp/") + name + " Failed").c_str()).size(), 1u) << name;
    EXPECT_EQ(d->keyCount[3], 4) << name;
  }
  sStrCopy(d->fileName, "splines.3d", sizeof d->fileName);
  // A drive root stands for the file system's root.
  sStrCopy(d->folder, (std::string("c:") + dir_.string() + "/softexp").c_str(), sizeof d->folder);
  d->MakePath();
  EXPECT_EQ(std::string(d->path), dir_.string() + "/softexp/splines.3d");
  // A slash is put between folder and name only where one is needed: "softexp" gets one, "a/"
  // keeps its own, and an empty folder gets none, which would otherwise make the path absolute.
  sStrCopy(d->folder, "", sizeof d->folder);
  d->MakePath();
  EXPECT_STREQ(d->path, "splines.3d");
  sStrCopy(d->folder, "a/", sizeof d->folder);
  d->MakePath();
  EXPECT_STREQ(d->path, "a/splines.3d");
}

// A save that writes nothing says so with the system's reason, instead of
// the line a good save logs, and the old file stays as it was.
TEST_F(CommandTest, SaveThatWritesNothingSaysWhy)
{
  std::filesystem::create_directories(dir_ / "softexp");
  {
    // The enclosing block closes both streams, so their text is on disk before the first save.
    std::ofstream old(dir_ / "softexp/splines.3d");
    old << "old";
    std::ofstream plain(dir_ / "plain");
    plain << "a file, not a folder";
  }
  Keys(3, {0, 250});
  // Each case sets the folder, then runs its fault, then saves; the expected text is the whole log
  // buffer, so an extra line fails too.
  const struct {
    const char* folder;
    std::function<void()> fault;
    const char* log;
  } kCases[] = {
      {"plain", [] {}, "save <plain/splines.3d> failed: Not a directory\n"},
      {"/proc", [] {}, "save </proc/splines.3d> failed: No such file or directory\n"},
      {"softexp", [] { sFileTestFailWrites(100, ENOSPC); },
       "save <softexp/splines.3d> failed: No space left on device\n"},
      {"softexp",
       [] {
         sPackWriter pack;
         // A failing ASSERT leaves only this lambda, not the test; the save then still runs and
         // its log is compared.
         ASSERT_TRUE(pack.Add("models/x.wdo", "x", 1));
         ASSERT_TRUE(pack.Write("tulbrine.dat"));
         sOpenPackfile("tulbrine.dat");
         // Drops whatever was logged while making and opening the packfile, so the buffer holds
         // just the save's two lines.
         sResetLog();
       },
       "Packfile open, softexp/splines.3d not saved\nsave <softexp/splines.3d> failed: Packfile open\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.folder);
    sStrCopy(d->folder, c.folder, sizeof d->folder);
    sResetLog();
    c.fault();
    Do(ID_SAVE);
    // Both faults are undone before the checks, or they would carry over into the next case and
    // into later tests.
    sFileTestFailWrites(0, 0);
    sOpenPackfile(nullptr);
    EXPECT_STREQ(gLogBuffer, c.log);
    // A failed save must not leave its temporary file behind.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "softexp/splines.3d.tmp"));
  }
  // Read once after all cases: a save that wrote straight into the file would have cut or replaced
  // the old text.
  std::ifstream in(dir_ / "softexp/splines.3d");
  std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "old");
}

// Overwrites four bytes in place, lowest byte first: PutWord(version, 4, 4) puts 04 00 00 00 at
// offsets 4 to 7. The vector must already reach at + 4, as nothing is appended.
void PutWord(std::vector<u8>& bytes, size_t at, u32 w)
{
  for (int i = 0; i < 4; i++)
    bytes[at + i] = u8(w >> (8 * i));
}

// A file that is there but malformed is refused as a name that is no file
// is: one log line with the reason, and the scene, its keys, its tracks and
// the tool's state stay as they were. A good file still adds what it holds.
TEST_F(CommandTest, LoadRefusesMalformedFilesAndKeepsTheEdits)
{
  sStrCopy(d->folder, "softexp", sizeof d->folder);
  Keys(3, {0, 250});
  sSceneModel* held = new sSceneModel;
  held->id = 5;
  d->scene->AddModel(held);
  d->scene->AddEvent(sNewEvent(EVENT_START_SPLINE, 0, 3, 0, 0, 1000));
  // At 400 the event from 0 to 1000 is running, so the tracks hold something that a refused load
  // could disturb.
  d->scene->SetTime(400, true);
  d->selectedRow = 1;

  sScene file;   // a new model, two keys of spline 3, one event
  sSceneModel* fresh = new sSceneModel;
  fresh->id = 6;
  file.AddModel(fresh);
  file.AddMarker(sNewKey(3, 500, 1));
  file.AddMarker(sNewKey(3, 900, 2));
  file.AddEvent(sNewEvent(EVENT_STOP, 1, 0, 0, 2000, 100));
  // Written before the second model joins, so this file holds only model 6 and loads; the clashing
  // one below holds 6 and then 5.
  const std::vector<u8> good = sWriteSC3D(file, sSC3DLayout());
  sSceneModel* again = new sSceneModel;   // read after the new model
  // The held scene already has id 5. As it comes after the new model 6, the load fails with a good
  // model already read, and that one must not stay in the scene.
  again->id = 5;
  file.AddModel(again);
  const std::vector<u8> clash = sWriteSC3D(file, sSC3DLayout());

  std::vector<u8> cut(good.begin(), good.begin() + good.size() / 2);
  std::vector<u8> random(500);
  // The fixed seed yields the same bytes on every run, so a failure can be repeated.
  std::mt19937 generator(28);
  for (u8& b : random)
    b = u8(generator());
  std::vector<u8> version = good, reserved = good, trailing = good;
  PutWord(version, 4, 4);
  PutWord(reserved, 40, 1);
  // Everything before these four bytes is a complete, loadable file; only the surplus is wrong.
  trailing.insert(trailing.end(), 4, 0);
  struct Case {
    const char* name;
    const std::vector<u8>& bytes;
    const char* reason;
  } cases[] = {
      {"cut.3d", cut, "sScene::Load() scene file currupted"},
      {"random.3d", random, "sScene::Load() wrong format or version"},
      {"version.3d", version, "sScene::Load() wrong format or version"},
      {"reserved.3d", reserved, "sScene::Load() wrong format or version"},
      {"held.3d", clash, "sScene::Load() model not unique"},
      {"trailing.3d", trailing, "Assertion in line 1146, file model3d"},
  };
  // A byte copy taken before the loads, because the loop compares the live array with it after
  // every case.
  const std::vector<u8> tracks(reinterpret_cast<const u8*>(d->scene->tracks),
                               reinterpret_cast<const u8*>(d->scene->tracks + SCENE_TRACKS));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(std::string("softexp/") + c.name, c.bytes);
    sStrCopy(d->fileName, c.name, sizeof d->fileName);
    sResetLog();
    Do(ID_LOAD);
    EXPECT_THAT(sLogLines("Failed"), ElementsAre(std::string("Load softexp/") + c.name + " Failed: " + c.reason));
    // The counts are those of the setup; a load that kept part of a file, such as its model 6, its
    // two keys or its event, would raise them.
    EXPECT_EQ(d->scene->modelCount, 1u);
    EXPECT_EQ(d->scene->markerCount, 2u);
    EXPECT_EQ(d->scene->eventCount, 1u);
    EXPECT_EQ(d->keyCount[3], 2);
    EXPECT_EQ(d->selectedRow, 1);
    EXPECT_STREQ(d->fileName, c.name);
    EXPECT_EQ(std::vector<u8>(reinterpret_cast<const u8*>(d->scene->tracks),
                              reinterpret_cast<const u8*>(d->scene->tracks + SCENE_TRACKS)),
              tracks);
  }
  WriteFile("softexp/good.3d", good);
  sStrCopy(d->fileName, "good.3d", sizeof d->fileName);
  sResetLog();
  Do(ID_LOAD);
  EXPECT_TRUE(sLogLines("Failed").empty());
  EXPECT_EQ(d->scene->modelCount, 2u);
  EXPECT_EQ(d->scene->eventCount, 2u);
  // The loaded keys at 500 and 900 join the held ones at 0 and 250 in one spline, in time order.
  EXPECT_THAT(Times(3), ElementsAre(0, 250, 500, 900));
}

} // namespace
