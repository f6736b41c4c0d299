// The program shell: entry, command line, window, message loop, quit.
#include "base/shell.h"

#include "base/display.h"
#include "base/input.h"
#include "base/loadsave.h"
#include "base/log.h"
#include "base/math.h"
#include "base/present.h"
#include "engine/engine.h"
#include "platform/system/d3dx.h"

#ifdef SHOW_VARIANT_POST
enum { DEFAULT_TBUFFER = 8 };   // show_post runs the post-production
enum { SHOW_LOG_BOX = 0 };      // and shows no log box at a normal exit
#else
enum { DEFAULT_TBUFFER = 0 };
enum { SHOW_LOG_BOX = 1 };
#endif

static const sOptions DEFAULT_OPTIONS = {
  640, 480, 32, 1,
  "Loader", "models/full.wdo", "tulbrine",
  DEFAULT_TBUFFER, 0x7FFFFFFF, 0x7FFFFFFF, 0, 0,
};

sOptions gOptions = DEFAULT_OPTIONS;

sWinHandle gMainWindow = nullptr;
sWinHandle gInstance = nullptr;
bool gActive = true;

static bool gQuitRequest = false;
static u32 gScreenSaverWord = 0;
static char gDataSetWord[OPTION_WORD_SIZE];
static char gSceneWord[OPTION_WORD_SIZE];
static char gCommandLineError[OPTION_WORD_SIZE];
static i32 gQuitCode = 0;

static const char WINDOW_CLASS[] = "Render Window";

enum { MODE_MAX_SIDE = 16384 };   // the pictures' limit, which the back buffer's bitmap shares

void sRequestQuit()
{
  gQuitRequest = true;
}

void sSetScreenSaverRunning()
{
  sWinSystemParametersInfo(WIN_SPI_SETSCREENSAVERRUNNING, 1, &gScreenSaverWord, 0);
}

void sClearScreenSaverRunning()
{
  sWinSystemParametersInfo(WIN_SPI_SETSCREENSAVERRUNNING, 0, &gScreenSaverWord, 0);
}

// --- The command line ---------------------------------------------------------------

static bool sIsBlank(char c)
{
  return c == ' ' || c == '\t';
}

bool sParseNumber(const char** cursor, i32* value)
{
  const char* p = *cursor;
  while (sIsBlank(*p))
    p++;
  if (*p < '0' || *p > '9')
    return false;
  u32 v = 0;
  while (*p >= '0' && *p <= '9')
    v = v * 10 + u32(*p++ - '0');
  *value = i32(v);
  *cursor = p;
  return true;
}

// A NAME: blanks skipped, then every byte above a blank as a signed char. A
// word longer than the buffer is cut to fit; the cursor still passes it all.
static const char* sReadWord(const char* p, char* buffer)
{
  while (sIsBlank(*p))
    p++;
  i32 n = 0;
  while (i8(*p) > ' ') {
    if (n < OPTION_WORD_SIZE - 1)
      buffer[n++] = *p;
    p++;
  }
  buffer[n] = 0;
  return p;
}

// A missing or unusable number ends the parse; the error, with what the
// option needs, is kept for the data-set check, which then names it as the
// reason no data set was selected.
static void sCommandLineFailed(const char* rest, const char* need)
{
  sFormat(gCommandLineError, sizeof gCommandLineError, "Command line error at <%s>: %s", rest, need);
  sLog("%s\n", gCommandLineError);
}

// -f W H D, each number stored as it is read. A missing number, or a width
// or height no display can have (none is wider or taller than a picture can
// be), ends the parse; the numbers before it stay.
static bool sParseMode(const char** cursor)
{
  i32* fields[] = {&gOptions.width, &gOptions.height, &gOptions.depth};
  for (i32 i = 0; i < 3; i++) {
    const char* at = *cursor;
    i32 n;
    if (!sParseNumber(cursor, &n)) {
      sCommandLineFailed(at, "-f needs W H D");
      return false;
    }
    if (i < 2 && (n < 1 || n > MODE_MAX_SIDE)) {
      sCommandLineFailed(at, "-f needs W and H from 1 to 16384");
      return false;
    }
    *fields[i] = n;
  }
  return true;
}

const char* sCommandLineError()
{
  return gCommandLineError;
}

void sParseCommandLine(const char* commandLine)
{
  const char* p = commandLine ? commandLine : "";
  gCommandLineError[0] = 0;
  for (;;) {
    while (sIsBlank(*p))
      p++;
    if (*p != '-')
      break;   // the end, a line end or a word without a dash ends the options
    p++;
    char letter = *p;
    if (!letter)
      break;
    p++;
    i32 n;
    switch (letter) {
    case 'c':
      if (!sParseNumber(&p, &n)) {
        sCommandLineFailed(p, "-c needs N");
        return;
      }
      gOptions.featureBits = u32(n) | FEATURE_GIVEN;
      break;
    case 'e':
      gOptions.editor = 1;
      break;
    case 'f':
      gOptions.fullScreen = 1;
      if (!sParseMode(&p))
        return;
      break;
    case 'h':
      gOptions.monoConsole = 1;
      break;
    case 'p': {
      // An empty NAME would select the data set "" (the folder $vss/ and
      // the pack ".dat"): it is a command-line error like a missing number.
      // Its message says where a NAME ends, since "-p \xC3\xBCbung" has an
      // empty one too.
      char word[OPTION_WORD_SIZE];
      const char* at = p;
      p = sReadWord(p, word);
      if (!word[0]) {
        sCommandLineFailed(at, "-p needs NAME (a NAME ends at a blank, a control character or a byte above 0x7F)");
        return;
      }
      sStrCopy(gDataSetWord, word, OPTION_WORD_SIZE);
      gOptions.dataSetName = gDataSetWord;
      break;
    }
    case 's':
      p = sReadWord(p, gSceneWord);
      gOptions.sceneName = gSceneWord;
      break;
    case 'w':
      gOptions.fullScreen = 0;
      break;
    default:
      break;   // a letter outside the table does nothing
    }
  }
  sSetDataSet(gOptions.dataSetName);
}

// --- The window procedure ----------------------------------------------------------------

static void sRemakeDevice()
{
  sExitDevice();
  if (!sInitDevice()) {
    sLog("%s", sDisplayFailure());
    sWinDestroyWindow(gMainWindow);   // the program ends through the quit message
    return;
  }
  gEngine.Load();
}

// The shown rectangle to the client origin (x, y), keeping its size.
static void sMoveScreenRect(i32 x, i32 y)
{
  sRect& r = gDisplay.screenRect;
  r.right += x - r.left;
  r.bottom += y - r.top;
  r.left = x;
  r.top = y;
}

// Moves are ignored while inactive, so a window moved meanwhile would be
// presented at its old place: its position is taken again on activation.
static void sBecomeActive(sWinHandle window)
{
  gActive = true;
  if (!gDisplay.ready || gOptions.fullScreen)
    return;
  sWinPoint origin = {0, 0};
  if (sWinClientToScreen(window, &origin))
    sMoveScreenRect(origin.x, origin.y);
}

sWinResult sWindowProc(sWinHandle window, u32 message, sWinWParam wParam, sWinLParam lParam)
{
  switch (message) {
  case WIN_WM_DESTROY:
    sWinPostQuitMessage(0);
    return 0;
  case WIN_WM_MOVE:
    if (gActive && gDisplay.ready)
      sMoveScreenRect(i16(sWinLoWord(lParam)), i16(sWinHiWord(lParam)));
    return 0;
  case WIN_WM_SIZE:
    if (wParam == WIN_SIZE_MINIMIZED || wParam == WIN_SIZE_MAXHIDE) {
      gActive = false;
      return 0;
    }
    sBecomeActive(window);
    if (gDisplay.ready && !gOptions.fullScreen)
      sRemakeDevice();
    return 0;
  case WIN_WM_PAINT: {
    sWinPaint paint;
    sWinBeginPaint(window, &paint);
    sWinEndPaint(window, &paint);
    return 1;
  }
  case WIN_WM_CLOSE:
    sRequestQuit();
    return 0;
  case WIN_WM_ACTIVATEAPP:
    if (wParam)
      sBecomeActive(window);
    else
      gActive = false;
    return 0;
  case WIN_WM_SETCURSOR:
    if (!gOptions.fullScreen)
      return sWinDefWindowProc(window, message, wParam, lParam);
    sWinSetCursor(nullptr);
    return 0;
  case WIN_WM_MOUSEMOVE:
    gWindowMouseX = i16(sWinLoWord(lParam));
    gWindowMouseY = i16(sWinHiWord(lParam));
    return 0;
  default:
    return sWinDefWindowProc(window, message, wParam, lParam);
  }
}

// --- Start-up, loop, shutdown ---------------------------------------------------------------

static bool sRegisterWindowClass()
{
  sWinClass c = {};
  c.style = WIN_CS_HREDRAW | WIN_CS_VREDRAW;
  c.windowProc = sWindowProc;
  c.instance = gInstance;
  c.cursor = gOptions.fullScreen ? nullptr : sWinLoadCursor(nullptr, WIN_IDC_ARROW);
  c.background = sWinGetStockObject(WIN_BLACK_BRUSH);
  c.className = WINDOW_CLASS;
  return sWinRegisterClass(&c);
}

static sWinHandle sCreateMainWindow()
{
  if (gOptions.fullScreen)
    return sWinCreateWindowEx(0, WINDOW_CLASS, "Start", WIN_WS_POPUP, WIN_CW_USEDEFAULT, WIN_CW_USEDEFAULT,
                              sWinGetSystemMetrics(WIN_SM_CXSCREEN), sWinGetSystemMetrics(WIN_SM_CYSCREEN),
                              nullptr, nullptr, gInstance, nullptr);
  i32 width = 640 + 2 * sWinGetSystemMetrics(WIN_SM_CXFRAME);
  i32 height = 480 + sWinGetSystemMetrics(WIN_SM_CYCAPTION) + 2 * sWinGetSystemMetrics(WIN_SM_CYFRAME);
  return sWinCreateWindowEx(0, WINDOW_CLASS, "Start", WIN_WS_OVERLAPPEDWINDOW, WIN_CW_USEDEFAULT,
                            WIN_CW_USEDEFAULT, width, height, nullptr, nullptr, gInstance, nullptr);
}

bool sStartUp(sWinHandle instance, const char* commandLine)
{
  sWinCoInitialize(nullptr);
  gInstance = instance;
  sInitMath();
  gOptions.featureBits = gOptions.featureMask = 0x7FFFFFFF;
  sParseCommandLine(commandLine);
  sRegisterWindowClass();
  sSetScreenSaverRunning();
  gMainWindow = sCreateMainWindow();
  if (!gMainWindow) {
    // Without a window nothing can be shown: say so and fail.
    sWinMessageBox(nullptr, "The window could not be created (no display?).", gOptions.title, WIN_MB_ICONERROR);
    return false;
  }
  sWinShowWindow(gMainWindow, WIN_SW_SHOWNORMAL);
  sWinUpdateWindow(gMainWindow);
  sWinSetFocus(gMainWindow);
  sWinSetWindowText(gMainWindow, gOptions.title);
  if (sD3DXInitialize() < 0)
    sWinExitProcess(1);
  if (!sInitDisplay() || !sInitDevice()) {
    // Never silent: the fatal path shows which step failed, logs it and
    // releases the rest (exit code 1).
    sExitDevice();
    sFatal("%s", sDisplayFailure());
  }
  gDisplay.ready = true;
  gOptions.featureMask = 0xFFFFFFFF;
  gEngine.Init();
  gEngine.Load();
  return true;
}

static void sQuit()
{
  gEngine.Exit();
  if (gDisplay.ready)
    sExitDevice();
  sExitDisplay();
  sWinDestroyWindow(gMainWindow);
  gQuitRequest = false;
}

bool sLoopTurn()
{
  sWinMsg msg = {};
  bool taken;
  if (gActive) {
    taken = sWinPeekMessage(&msg, nullptr, 0, 0, WIN_PM_REMOVE) != 0;
  } else {
    taken = true;
    if (sWinGetMessage(&msg, nullptr, 0, 0) < 0)
      msg.message = 0;
  }
  if (taken) {
    sWinTranslateMessage(&msg);
    sWinDispatchMessage(&msg);
  } else if (gActive) {
    if (gDisplay.ready)
      sShowFrame();
    if (gActive && gDisplay.ready)
      sPresent();
  }
  if (gQuitRequest)
    sQuit();
  if (taken && msg.message == WIN_WM_QUIT) {
    gQuitCode = i32(msg.wParam);
    return false;
  }
  return true;
}

i32 sShutDown()
{
  sD3DXUninitialize();
  sWinCoUninitialize();
  sClearScreenSaverRunning();
  sOpenPackfile(nullptr);
  // Frames or sound a capture lost are the last words of the log, so that
  // the box a user reads at exit says so. The log buffer drops what comes
  // after its end, so the box takes the report beside it, on lines of its
  // own, whatever the buffer holds.
  std::string lost = sWinCaptureLossReport();
  std::string box = gLogBuffer;
  if (!lost.empty()) {
    sLogText(lost.c_str());
    if (!box.empty() && box.back() != '\n')
      box += '\n';
    box += lost;
  }
  if (SHOW_LOG_BOX && gLogBuffer[0])
    sWinMessageBox(nullptr, box.c_str(), "error:", WIN_MB_OK);
  return gQuitCode;
}

i32 WinMain(sWinHandle instance, sWinHandle, const char* commandLine, i32)
{
  if (!sStartUp(instance, commandLine))
    return 1;
  while (sLoopTurn()) {
  }
  return sShutDown();
}

void sResetShell()
{
  gOptions = DEFAULT_OPTIONS;
  gMainWindow = nullptr;
  gInstance = nullptr;
  gActive = true;
  gQuitRequest = false;
  gQuitCode = 0;
  gDataSetWord[0] = gSceneWord[0] = gCommandLineError[0] = 0;
}
