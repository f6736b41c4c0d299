// recordvis FOLDER: records the visibility stream "tulbrine.vis" of the data
// set in FOLDER (loose files; the pack must not be there, or nothing could
// be saved) with the system's own record mode, and runs the whole show to
// do so. It sets the platform's settings for that itself, whatever the
// environment holds: headless, the clock stepped by 100 ms, no audio, and
// none of the settings that would end the run early or change what it
// draws, so that every run records the same stream.
//
// The program is the show itself (the system's own hooks), with link
// seams. The show's start loads the folder's stream and plays it in the
// first frame: the recorder plays a stream of its own there instead, one
// that shows every model, so that what is recorded never depends on the
// stream the folder holds (good, empty or damaged). Only a missing file is
// written first, with that stream, since the start needs the file to be
// there. And the shell's per-frame call of sShowFrame goes to the recorder
// below, which calls the show's own frame hook and around it runs the
// director's commands: "Stop" and "Render Visibility" after the first
// frame. At the song's end the stream is saved as the tool's Save
// Visibility saves it (sSettleRecording: the models that the song or the
// wall clock places, the walker bodies and the quad clouds, are kept
// visible for every span in which their switch bits are on) and the
// program quits. Exit code 0 after a whole recording; the file is replaced
// only then, and a run that fails leaves the folder as it was. The show's
// log goes to stderr as it is written; the platform's message box passes
// through the recorder, which keeps the show's exit box (the log again)
// off stderr when the show ends well after the recording, and shows it as
// it came when the show fails.
//
// The show runs in a child process, which hands the stream it recorded back
// through an anonymous file and never writes the folder's stream itself;
// this process waits for it, with the stop signals held (tools/dataset/
// stop.h), and saves the stream once the child has ended after a whole
// recording. A run that fails or is stopped (Ctrl-C, SIGTERM, SIGHUP: in the
// show's start, the recording, the show's end) removes every file and folder
// it added, so the old stream stays byte for byte; a stopped run then ends by
// its signal. A stop that comes once the save has begun is too late: the new
// stream is put in place, the run says so and exits 0.
//
// FOLDER is checked first, as the show's start checks a data set, before
// anything is written or the show starts: a folder that cannot be entered,
// one that holds the pack "tulbrine.dat" (the start would open it, and no
// save is made while a pack is open) or one that lacks a file the start
// needs (sMissingDataSetFile; the stream aside) is refused with one message
// naming it and what FOLDER must be, and exit code 1.
#include "base/loadsave.h"
#include "base/shell.h"
#include "engine/engine.h"
#include "platform/system/files.h"
#include "scene/director.h"
#include "show/hooks.h"
#include "tools/dataset/song.h"
#include "tools/dataset/stop.h"
#include "scene/visstream.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" void __real__Z10sShowFramev();
extern "C" int __real__Z14sWinMessageBoxPvPKcS1_j(sWinHandle owner, const char* text, const char* caption,
                                                  uint32_t flags);

namespace {

constexpr i32 kEnd = SONG_ORDERS * SONG_PATTERN_MS;
constexpr char kCommandLine[] = "-w -p tulbrine";
constexpr char kPackName[] = "tulbrine.dat";   // the pack "-p tulbrine" opens
bool gRecording = false;
bool gDone = false;
std::set<std::string> gBefore;   // the folder's files and folders before the run
int gStreamOut = -1;             // the anonymous file the child hands the stream back in

// The recorded stream as the tool's Save Visibility saves it (the models
// the song or the clock places kept visible per span of the timeline),
// handed on to be saved; false with why when there is nothing to save or it
// cannot be handed on.
bool sFinishStream(const char** why)
{
  std::vector<u16> recorded(gDirector->visStream, gDirector->visStream + gDirector->visLength), stream;
  *why = recorded.empty() ? "the recording holds no codes"
                          : sSettleRecording(recorded, *gDirector->scene, gDirector->eventTimeline.length, &stream);
  if (*why)
    return false;
  std::vector<u8> out = sVisStreamBytes(stream);
  std::printf("recordvis: %zu codes, %d models\n", out.size() / 2, gModelCount);
  for (size_t done = 0; done < out.size();) {
    ssize_t n = write(gStreamOut, out.data() + done, out.size() - done);
    if (n <= 0 && !(n < 0 && errno == EINTR)) {
      *why = "it cannot be handed on";
      return false;
    }
    done += size_t(std::max<ssize_t>(n, 0));
  }
  return true;
}

// Whether the current folder holds the pack the start opens, found as the
// system's file layer finds it (its name's case aside).
bool sHoldsPack()
{
  sFileHandle pack = sFileOpenRead(kPackName);
  sFileClose(pack);
  return pack != FILE_INVALID;
}

// The first file the start needs that the current folder lacks, the stream
// aside (a missing one is written); null when it has them all. The loads'
// own "Load ... Failed" log lines are kept off stderr, where the refusal is
// to be the one line.
const char* sMissingNeededFile()
{
  std::fflush(stderr);
  int kept = dup(STDERR_FILENO);
  int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (quiet >= 0) {
    dup2(quiet, STDERR_FILENO);
    close(quiet);
  }
  const char* name = sMissingDataSetFile(false);
  if (kept >= 0) {
    dup2(kept, STDERR_FILENO);
    close(kept);
  }
  return name;
}

// Enters folder; false, with one message naming it as given, when it is not
// a loose data set's folder.
bool sEnterLooseDataSet(const char* folder)
{
  std::string why;
  if (chdir(folder) != 0)
    why = std::string("it cannot be entered (") + std::strerror(errno) + ")";
  else if (sHoldsPack())
    why = std::string("it holds the pack \"") + kPackName + "\" (a pack data set is read-only)";
  else if (const char* name = sMissingNeededFile())
    why = std::string("it has no file \"") + name + "\"";
  else
    return true;
  std::fprintf(stderr,
               "recordvis: %s is not a loose data set's folder: %s; FOLDER must be a loose data set's folder, such as "
               "build/data/loose/tulbrine\n",
               folder, why.c_str());
  return false;
}

// The files and folders under the current folder, by their paths.
std::set<std::string> sEntriesHere()
{
  std::set<std::string> entries;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(".", error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    entries.insert(it->path().string());
  return entries;
}

// A run that fails or is stopped leaves the folder as it was: what it added
// goes again (a starting stream, the texture cache the show's start
// writes), a folder after what it holds.
void sRemoveAdded()
{
  const std::set<std::string> now = sEntriesHere();
  for (auto it = now.rbegin(); it != now.rend(); ++it)
    if (!gBefore.count(*it))
      std::remove(it->c_str());
}

// The start refuses a data set without the stream's file: a missing one is
// written, with the stream the first frame plays.
bool sGiveStartingStream()
{
  std::error_code error;
  if (std::filesystem::exists(VIS_FILE_NAME, error) || error)
    return true;
  std::vector<u8> start = sVisStreamBytes(sVisibleFromStart(MAX_MODELS));
  if (sSaveFile(VIS_FILE_NAME, start.data(), i32(start.size())))
    return true;
  std::fprintf(stderr, "recordvis: cannot write a starting stream %s: %s\n", VIS_FILE_NAME, sSaveFileError());
  return false;
}

// The recording's own platform settings: the timeline in 100 ms steps
// without a window or a sound device; no frame limit, dumps, scripted input
// or software path; the data set is the current folder. Only the settings
// that cannot change what is recorded pass (PLATFORM_THREADS: the same
// frames on any count; PLATFORM_VRAM_KB: the counts are of flat, untextured
// models).
void sSetRecordingSettings()
{
  setenv("PLATFORM_DISPLAY", "headless", 1);
  setenv("PLATFORM_AUDIO", "none", 1);
  setenv("PLATFORM_STEP_MS", "100", 1);
  for (const char* name : {"PLATFORM_FRAMES", "PLATFORM_DUMP", "PLATFORM_DUMP_EVERY", "PLATFORM_KEYS",
                           "PLATFORM_MOUSE", "PLATFORM_SOFTWARE", "vss"})
    unsetenv(name);
}

}  // namespace

// The start's "Load Visibility", through the link seam: the stream that
// shows every model, whatever the folder holds.
extern "C" void __wrap__ZN9sDirector18LoadShowVisibilityEv(sDirector* director)
{
  std::vector<u16> start = sVisibleFromStart(MAX_MODELS);
  std::copy(start.begin(), start.end(), director->visStream);
  director->visLength = i32(start.size());
  director->appearCursor = director->disappearCursor = 0;
}

// The shell's frame hook, through the link seam.
extern "C" void __wrap__Z10sShowFramev()
{
  __real__Z10sShowFramev();
  if (gDone)
    return;
  if (!gRecording) {
    gDirector->DoCommand(ID_STOP, 0);   // ends the playback and its culling, as the tool's Stop does
    gDirector->DoCommand(ID_RENDER_VISIBILITY, 0);
    gRecording = true;
    return;
  }
  if (gDirector->eventTimeline.time < kEnd)
    return;
  gDone = true;
  const char* why = "";
  if (!sFinishStream(&why)) {
    std::fprintf(stderr, "recordvis: the recorded stream could not be saved: %s\n", why);
    std::_Exit(1);
  }
  sRequestQuit();
}

namespace {

// The show's exit box: its log again, captioned "error:", which the show's
// end shows whatever way it went. Headless, a box goes to stderr, where
// the log already went line by line as it was written; so the box that
// comes once the recording is done is held here, and shown only when the
// show then fails. Before that it is shown as it comes.
struct sHeldBox {
  std::string text;
  uint32_t flags;
};
sHeldBox* gHeldLogBox = nullptr;

// Shows the held box, if any, as the show would have shown it.
void sShowHeldLogBox()
{
  if (!gHeldLogBox)
    return;
  sHeldBox box = std::move(*gHeldLogBox);
  delete gHeldLogBox;
  gHeldLogBox = nullptr;
  __real__Z14sWinMessageBoxPvPKcS1_j(nullptr, box.text.c_str(), "error:", box.flags);
}

}  // namespace

// The platform's message box, through the link seam.
extern "C" int __wrap__Z14sWinMessageBoxPvPKcS1_j(sWinHandle owner, const char* text, const char* caption,
                                                   uint32_t flags)
{
  if (!gDone || !caption || std::strcmp(caption, "error:") != 0)
    return __real__Z14sWinMessageBoxPvPKcS1_j(owner, text, caption, flags);
  if (!gHeldLogBox)
    gHeldLogBox = new sHeldBox;
  *gHeldLogBox = {text ? text : "", flags};
  return 1;
}

namespace {

// The child of parent: the show, recording; it ends with its parent, which
// puts the folder back. Exit code 0 after a whole recording handed on, and
// then the show's exit box is not shown: what it holds was logged already.
[[noreturn]] void sRecordInChild(pid_t parent)
{
  sigprocmask(SIG_SETMASK, sStartMask(), nullptr);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent)
    std::_Exit(1);
  // A fatal error in the show's end exits from within it, with its boxes.
  std::atexit(sShowHeldLogBox);
  i32 rc = WinMain(sWinGetModuleHandle(), nullptr, kCommandLine, 1);
  if (!gDone) {
    std::fprintf(stderr, "recordvis: the show ended before the recording did\n");
    std::exit(1);
  }
  if (rc != 0) {
    sShowHeldLogBox();
    std::fprintf(stderr, "recordvis: the show failed after the recording (exit code %d)\n", int(rc));
    std::exit(1);
  }
  delete gHeldLogBox;
  gHeldLogBox = nullptr;
  std::exit(0);
}

// Saves the stream the child handed on; false, with why, when it cannot be.
bool sSaveHandedStream()
{
  struct stat held = {};
  std::vector<u8> bytes;
  if (fstat(gStreamOut, &held) == 0 && held.st_size > 0 && held.st_size <= 2 * VIS_STREAM_CODES) {
    bytes.resize(size_t(held.st_size));
    if (pread(gStreamOut, bytes.data(), bytes.size(), 0) != held.st_size)
      bytes.clear();
  }
  if (bytes.empty()) {
    std::fprintf(stderr, "recordvis: the recorded stream could not be saved: it was not handed on whole\n");
    return false;
  }
  if (sSaveFile(VIS_FILE_NAME, bytes.data(), i32(bytes.size())))
    return true;
  std::fprintf(stderr, "recordvis: the recorded stream could not be saved: %s\n", sSaveFileError());
  return false;
}

// Whether the show child, by its wait status, ended after a whole recording
// (exit code 0). One that failed has said why; one killed is told here,
// also when it had handed the stream on, which is then not saved.
bool sShowEndedWhole(int status)
{
  if (WIFSIGNALED(status)) {
    struct stat handed = {};
    const bool recorded = fstat(gStreamOut, &handed) == 0 && handed.st_size > 0;
    std::fprintf(stderr, "recordvis: the show ended by signal %d %s\n", WTERMSIG(status),
                 recorded ? "after the recording" : "before the recording did");
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The folder put back as it was, and the end: by the stop's signal when
// one came, else exit code 1.
[[noreturn]] void sEndUnrecorded(int stop)
{
  sRemoveAdded();
  if (stop)
    sEndByStop(stop);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv)
{
  if (argc != 2) {
    std::fprintf(stderr, "usage: recordvis FOLDER\n");
    return 2;
  }
  if (!sEnterLooseDataSet(argv[1]))
    return 1;
  sSetRecordingSettings();
  sHoldStops();
  gBefore = sEntriesHere();
  gStreamOut = memfd_create("recordvis stream", MFD_CLOEXEC);
  if (gStreamOut < 0) {
    std::fprintf(stderr, "recordvis: no anonymous file to hand the stream on in: %s\n", std::strerror(errno));
    return 1;
  }
  if (!sGiveStartingStream())
    sEndUnrecorded(sTakeStop());
  if (int stop = sTakeStop())
    sEndUnrecorded(stop);
  std::fflush(nullptr);
  const pid_t self = getpid();
  pid_t child = fork();
  if (child == 0)
    sRecordInChild(self);
  if (child < 0) {
    std::fprintf(stderr, "recordvis: cannot start the show: %s\n", std::strerror(errno));
    sEndUnrecorded(sTakeStop());
  }
  int stop = 0;
  int status = sWaitChild(child, SIGKILL, &stop);
  if (stop)
    sEndUnrecorded(stop);
  if (!sShowEndedWhole(status))
    sEndUnrecorded(sTakeStop());
  if (int early = sBeginLastStep())
    sEndUnrecorded(early);
  if (!sSaveHandedStream())
    sEndUnrecorded(sTakeStop());   // the old stream is still there
  if (sTakeStop())
    std::fprintf(stderr, "recordvis: the stop came while the new stream was being put in place; it is in place\n");
  return 0;
}
