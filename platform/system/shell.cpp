// The Windows shell on SDL2, or headless.
#include "platform/system/shell.h"

#include "platform/system/clock.h"
#include "platform/system/settings.h"
#include "platform/input/dinput.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum { MAX_CLASSES = 4, MAX_WINDOWS = 4, QUEUE_SIZE = 256, TITLE_SIZE = 256 };

// Frame sizes the window calls use for an overlapped window; SDL's window
// size is the client area, the window manager draws the frame.
enum { FRAME_X = 4, FRAME_Y = 4, CAPTION_Y = 20 };

struct sWinWindowRecord {
  bool alive;
  uint32_t style;
  sWinProc proc;
  sWinHandle cursor;
  char title[TITLE_SIZE];
  int32_t clientX, clientY;           // client origin in screen coordinates
  int32_t clientWidth, clientHeight;
  bool minimized;
  bool needsPaint;
  SDL_Window* sdl;
};

struct sShellState {
  int headless = -1;                  // -1: not read yet
  bool videoTried = false;
  bool videoUp = false;
  int32_t coCount = 0;
  sWinClass classes[MAX_CLASSES];
  char classNames[MAX_CLASSES][64];
  int32_t classCount = 0;
  sWinWindowRecord windows[MAX_WINDOWS];
  sWinHandle active = nullptr;
  sWinMsg queue[QUEUE_SIZE];
  int32_t queueHead = 0, queueCount = 0;
  bool quitPosted = false;
  int32_t quitCode = 0;
  bool screenSaverInhibited = false;
  sWinHandle cursor = nullptr;
  bool failCreate = false;
  int32_t desktopWidth = 0, desktopHeight = 0, desktopBits = 0;   // 0: not set by a test
  void (*idleHook)() = nullptr;
  sWinWindowHook destroyHook = nullptr;
  uint32_t lostFrames = 0;            // captures that lost data
  bool lostSound = false;
  std::string lossReasons;            // each capture's first word on why, a line each
  uint32_t reportedFrames = 0;        // what the exit report said
  bool reportedSound = false;
};

sShellState gShell;

// Tokens for the handles that carry no state here.
char gArrowCursor, gBlackBrush, gModule, gPaintDC;

// SDL's video drivers that draw into memory only.
bool sShowsNothing(const char* driver)
{
  return driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0 ||
                    std::strcmp(driver, "evdev") == 0);
}

bool sVideo()
{
  if (sWinIsHeadless())
    return false;
  if (!gShell.videoTried) {
    gShell.videoTried = true;
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    gShell.videoUp = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (!gShell.videoUp) {
      std::fprintf(stderr, "platform: no display: %s\n", SDL_GetError());
    } else if (sShowsNothing(SDL_GetCurrentVideoDriver())) {
      // SDL falls back to these when no display can be reached; a window
      // there would run unseen until killed. Nothing shown is asked for
      // with PLATFORM_DISPLAY=headless, never by accident.
      std::fprintf(stderr, "platform: no display: SDL's video driver \"%s\" shows nothing "
                           "(PLATFORM_DISPLAY=headless runs without a window)\n", SDL_GetCurrentVideoDriver());
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      gShell.videoUp = false;
    }
  }
  return gShell.videoUp;
}

// A window's handle is a number by its slot, as Windows' handles are
// numbers: never an address, so that what is logged of it is the same in
// every run, wherever the program was loaded.
enum : uintptr_t { WINDOW_HANDLE_BASE = 0x10010, WINDOW_HANDLE_STEP = 0x10 };

sWinHandle sHandle(const sWinWindowRecord* w)
{
  return reinterpret_cast<sWinHandle>(WINDOW_HANDLE_BASE + WINDOW_HANDLE_STEP * uintptr_t(w - gShell.windows));
}

sWinWindowRecord* sRecord(sWinHandle window)
{
  for (sWinWindowRecord& w : gShell.windows) {
    if (sHandle(&w) == window && w.alive)
      return &w;
  }
  return nullptr;
}

sWinWindowRecord* sRecordOfSdl(uint32_t sdlId)
{
  for (sWinWindowRecord& w : gShell.windows) {
    if (w.alive && w.sdl && SDL_GetWindowID(w.sdl) == sdlId)
      return &w;
  }
  return nullptr;
}

const sWinClass* sFindClass(const char* name)
{
  for (int32_t i = 0; i < gShell.classCount; i++) {
    if (std::strcmp(gShell.classNames[i], name) == 0)
      return &gShell.classes[i];
  }
  return nullptr;
}

bool sFramed(const sWinWindowRecord& w)
{
  return !(w.style & WIN_WS_POPUP);
}

void sPost(sWinHandle window, uint32_t message, sWinWParam wParam, sWinLParam lParam)
{
  if (gShell.queueCount == QUEUE_SIZE) {
    std::fprintf(stderr, "platform: message queue full, message 0x%04x dropped\n", message);
    return;
  }
  sWinMsg& m = gShell.queue[(gShell.queueHead + gShell.queueCount) % QUEUE_SIZE];
  m = sWinMsg{window, message, wParam, lParam, sClockMilliseconds(), {0, 0}};
  gShell.queueCount++;
}

// The size message a window gets after its client area changed.
void sSendSize(sWinWindowRecord& w)
{
  sWinSendMessage(sHandle(&w), WIN_WM_SIZE, w.minimized ? WIN_SIZE_MINIMIZED : WIN_SIZE_RESTORED,
                  sWinMakeLParam(w.clientWidth, w.clientHeight));
}

void sKeyEvent(const SDL_KeyboardEvent& e)
{
  if (e.repeat)
    return;   // the system makes its own repeats
  sDIFeedScancode(int(e.keysym.scancode), e.type == SDL_KEYDOWN);
}

void sWindowEvent(const SDL_WindowEvent& e)
{
  sWinWindowRecord* w = sRecordOfSdl(e.windowID);
  if (!w)
    return;
  switch (e.event) {
  case SDL_WINDOWEVENT_CLOSE:
    sPost(sHandle(w), WIN_WM_CLOSE, 0, 0);
    break;
  case SDL_WINDOWEVENT_FOCUS_GAINED:
    sDIFeedFocus(true);
    sPost(sHandle(w), WIN_WM_ACTIVATEAPP, 1, 0);
    break;
  case SDL_WINDOWEVENT_FOCUS_LOST:
    sDIFeedFocus(false);
    sPost(sHandle(w), WIN_WM_ACTIVATEAPP, 0, 0);
    break;
  case SDL_WINDOWEVENT_MINIMIZED:
    w->minimized = true;
    sPost(sHandle(w), WIN_WM_SIZE, WIN_SIZE_MINIMIZED, 0);
    break;
  case SDL_WINDOWEVENT_RESTORED:
    w->minimized = false;
    sPost(sHandle(w), WIN_WM_SIZE, WIN_SIZE_RESTORED, sWinMakeLParam(w->clientWidth, w->clientHeight));
    break;
  case SDL_WINDOWEVENT_SIZE_CHANGED:
    if (e.data1 != w->clientWidth || e.data2 != w->clientHeight) {
      w->clientWidth = e.data1;
      w->clientHeight = e.data2;
      sPost(sHandle(w), WIN_WM_SIZE, WIN_SIZE_RESTORED, sWinMakeLParam(e.data1, e.data2));
    }
    break;
  case SDL_WINDOWEVENT_MOVED:
    if (e.data1 != w->clientX || e.data2 != w->clientY) {
      w->clientX = e.data1;
      w->clientY = e.data2;
      sPost(sHandle(w), WIN_WM_MOVE, 0, sWinMakeLParam(e.data1, e.data2));
    }
    break;
  case SDL_WINDOWEVENT_EXPOSED:
    if (!w->needsPaint) {
      w->needsPaint = true;
      sPost(sHandle(w), WIN_WM_PAINT, 0, 0);
    }
    break;
  default:
    break;
  }
}

// One SDL event into messages and input.
void sTranslate(const SDL_Event& e)
{
  switch (e.type) {
  case SDL_QUIT:
    // A window is asked to close; with none, the loop itself ends, so that
    // an interrupt or a terminate signal always stops the program.
    if (gShell.active)
      sPost(gShell.active, WIN_WM_CLOSE, 0, 0);
    else
      sWinPostQuitMessage(0);
    break;
  case SDL_WINDOWEVENT:
    sWindowEvent(e.window);
    break;
  case SDL_KEYDOWN:
  case SDL_KEYUP:
    sKeyEvent(e.key);
    break;
  case SDL_MOUSEMOTION:
    sDIFeedMouseMotion(e.motion.xrel, e.motion.yrel, 0);
    if (sWinWindowRecord* w = sRecordOfSdl(e.motion.windowID))
      sPost(sHandle(w), WIN_WM_MOUSEMOVE, 0, sWinMakeLParam(e.motion.x, e.motion.y));
    break;
  case SDL_MOUSEBUTTONDOWN:
  case SDL_MOUSEBUTTONUP: {
    // SDL's middle button is 2, DirectInput's third button.
    int b = e.button.button == SDL_BUTTON_LEFT ? 0 : e.button.button == SDL_BUTTON_RIGHT ? 1
          : e.button.button == SDL_BUTTON_MIDDLE ? 2 : -1;
    if (b >= 0)
      sDIFeedMouseButton(b, e.type == SDL_MOUSEBUTTONDOWN);
    break;
  }
  case SDL_MOUSEWHEEL:
    sDIFeedMouseMotion(0, 0, e.wheel.y * 120);
    break;
  default:
    break;
  }
}

void sPumpSdl()
{
  if (!gShell.videoUp)
    return;
  SDL_Event e;
  while (SDL_PollEvent(&e))
    sTranslate(e);
}

bool sMatches(const sWinMsg& m, sWinHandle window, uint32_t first, uint32_t last)
{
  if (window && m.window != window)
    return false;
  if (first == 0 && last == 0)
    return true;
  return m.message >= first && m.message <= last;
}

// Takes the first matching posted message, else WM_QUIT when posted.
bool sTake(sWinMsg* msg, sWinHandle window, uint32_t first, uint32_t last, bool remove)
{
  for (int32_t i = 0; i < gShell.queueCount; i++) {
    sWinMsg& m = gShell.queue[(gShell.queueHead + i) % QUEUE_SIZE];
    if (!sMatches(m, window, first, last))
      continue;
    *msg = m;
    if (remove) {
      for (int32_t j = i; j > 0; j--)
        gShell.queue[(gShell.queueHead + j) % QUEUE_SIZE] = gShell.queue[(gShell.queueHead + j - 1) % QUEUE_SIZE];
      gShell.queueHead = (gShell.queueHead + 1) % QUEUE_SIZE;
      gShell.queueCount--;
      if (msg->message == WIN_WM_PAINT)
        if (sWinWindowRecord* w = sRecord(msg->window))
          w->needsPaint = false;
    }
    return true;
  }
  if (gShell.quitPosted) {
    *msg = sWinMsg{nullptr, WIN_WM_QUIT, sWinWParam(gShell.quitCode), 0, sClockMilliseconds(), {0, 0}};
    if (remove)
      gShell.quitPosted = false;
    return true;
  }
  return false;
}

} // namespace

// --- Debug output, boxes, exit -----------------------------------------------

void sWinOutputDebugString(const char* text)
{
  std::fputs(text, stderr);
  std::fflush(stderr);
}

static bool sInteractive()
{
  if (!sVideo())
    return false;
  return !sSettingText("PLATFORM_FRAMES") && !sSettingText("PLATFORM_KEYS");
}

int sWinMessageBox(sWinHandle owner, const char* text, const char* caption, uint32_t flags)
{
  if (sInteractive()) {
    const char* title = caption ? caption : "Error";
    sWinWindowRecord* w = sRecord(owner);
    uint32_t kind = (flags & WIN_MB_ICONERROR) ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    int32_t width, height, bits;
    sWinGetDesktop(&width, &height, &bits);
    std::string lines = sWinWrapBoxText(text, sWinBoxColumns(width));
    std::string shown = sWinFitBoxText(lines.c_str(), sWinBoxLines(height));
    if (SDL_ShowSimpleMessageBox(kind, title, shown.c_str(), w ? w->sdl : nullptr) == 0)
      return 1;
  }
  std::fprintf(stderr, "[%s]\n%s\n", caption ? caption : "", text);
  std::fflush(stderr);
  return 1;
}

void sWinExitProcess(int code)
{
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(code);
}

void sWinNoteCaptureLoss(uint32_t capture)
{
  if (capture == WIN_CAPTURE_FRAME)
    gShell.lostFrames++;
  else if (capture == WIN_CAPTURE_SOUND)
    gShell.lostSound = true;
}

void sWinSayCaptureLoss(const char* line)
{
  std::fputs(line, stderr);
  std::fflush(stderr);
  gShell.lossReasons += line;
}

uint32_t sWinLostFrames()
{
  return gShell.lostFrames;
}

bool sWinLostSound()
{
  return gShell.lostSound;
}

// "platform: 310 frames were not written; exit code 3", ended.
static std::string sLossCountLine()
{
  char frames[64] = "";
  if (gShell.lostFrames)
    std::snprintf(frames, sizeof frames, "%u frame%s not written", gShell.lostFrames,
                  gShell.lostFrames == 1 ? " was" : "s were");
  const char* sound = gShell.lostSound ? "sound was lost from the sound file" : "";
  char line[160];
  std::snprintf(line, sizeof line, "platform: %s%s%s; exit code %d\n", frames, frames[0] && sound[0] ? " and " : "",
                sound, int(WIN_EXIT_CAPTURE_LOST));
  return line;
}

std::string sWinCaptureLossReport()
{
  if (!gShell.lostFrames && !gShell.lostSound)
    return "";
  gShell.reportedFrames = gShell.lostFrames;
  gShell.reportedSound = gShell.lostSound;
  return gShell.lossReasons + sLossCountLine();
}

int sWinExitCode(int code)
{
  if (code != 0 || (!gShell.lostFrames && !gShell.lostSound))
    return code;
  // Said by the program's exit report already, unless more was lost since.
  if (gShell.lostFrames != gShell.reportedFrames || gShell.lostSound != gShell.reportedSound) {
    std::fputs(sLossCountLine().c_str(), stderr);
    std::fflush(stderr);
  }
  return WIN_EXIT_CAPTURE_LOST;
}

// --- COM and the module ----------------------------------------------------------

// COM start-up is the program's first call into the platform: the settings
// that must not be wrong end it here, before a window or a frame.
int32_t sWinCoInitialize(void*)
{
  if (gShell.coCount == 0)
    sSettingsCheckStart();
  return gShell.coCount++ == 0 ? 0 : 1;   // S_OK, then S_FALSE
}

void sWinCoUninitialize()
{
  if (gShell.coCount > 0)
    gShell.coCount--;
}

sWinHandle sWinGetModuleHandle()
{
  return &gModule;
}

// --- Window class and window ---------------------------------------------------

bool sWinRegisterClass(const sWinClass* windowClass)
{
  if (!windowClass || !windowClass->className || !windowClass->windowProc)
    return false;
  if (sFindClass(windowClass->className) || gShell.classCount == MAX_CLASSES)
    return false;
  int32_t i = gShell.classCount++;
  gShell.classes[i] = *windowClass;
  std::snprintf(gShell.classNames[i], sizeof gShell.classNames[i], "%s", windowClass->className);
  gShell.classes[i].className = gShell.classNames[i];
  return true;
}

static bool sMakeNative(sWinWindowRecord& w)
{
  if (sWinIsHeadless())
    return true;
  if (!sVideo())
    return false;
  uint32_t flags = SDL_WINDOW_HIDDEN;
  if (w.style & WIN_WS_POPUP)
    flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  else
    flags |= SDL_WINDOW_RESIZABLE;
  w.sdl = SDL_CreateWindow(w.title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w.clientWidth,
                           w.clientHeight, flags);
  if (!w.sdl) {
    std::fprintf(stderr, "platform: no window: %s\n", SDL_GetError());
    return false;
  }
  SDL_GetWindowPosition(w.sdl, &w.clientX, &w.clientY);
  return true;
}

sWinHandle sWinCreateWindowEx(uint32_t, const char* className, const char* title, uint32_t style, int32_t x,
                              int32_t y, int32_t width, int32_t height, sWinHandle, sWinHandle, sWinHandle,
                              void*)
{
  const sWinClass* cls = className ? sFindClass(className) : nullptr;
  if (!cls || gShell.failCreate)
    return nullptr;
  sWinWindowRecord* w = nullptr;
  for (sWinWindowRecord& r : gShell.windows) {
    if (!r.alive) {
      w = &r;
      break;
    }
  }
  if (!w)
    return nullptr;
  *w = sWinWindowRecord{};
  w->style = style;
  w->proc = cls->windowProc;
  w->cursor = cls->cursor;
  std::snprintf(w->title, TITLE_SIZE, "%s", title ? title : "");
  int32_t frameX = (style & WIN_WS_POPUP) ? 0 : FRAME_X;
  int32_t frameY = (style & WIN_WS_POPUP) ? 0 : FRAME_Y;
  int32_t caption = (style & WIN_WS_POPUP) ? 0 : CAPTION_Y;
  if (x == WIN_CW_USEDEFAULT)
    x = y = 0;
  w->clientX = x + frameX;
  w->clientY = y + frameY + caption;
  w->clientWidth = width - 2 * frameX > 0 ? width - 2 * frameX : 1;
  w->clientHeight = height - 2 * frameY - caption > 0 ? height - 2 * frameY - caption : 1;
  if (!sMakeNative(*w))
    return nullptr;
  w->alive = true;
  w->needsPaint = true;
  sWinSendMessage(sHandle(w), WIN_WM_CREATE, 0, 0);
  if (!w->alive)
    return nullptr;
  sSendSize(*w);
  sWinSendMessage(sHandle(w), WIN_WM_MOVE, 0, sWinMakeLParam(w->clientX, w->clientY));
  return sHandle(w);
}

bool sWinDestroyWindow(sWinHandle window)
{
  sWinWindowRecord* w = sRecord(window);
  if (!w)
    return false;
  sWinSendMessage(sHandle(w), WIN_WM_DESTROY, 0, 0);
  if (gShell.destroyHook)
    gShell.destroyHook(sHandle(w));
  if (w->sdl)
    SDL_DestroyWindow(w->sdl);
  w->sdl = nullptr;
  w->alive = false;
  if (gShell.active == window)
    gShell.active = nullptr;
  // Messages still waiting for it go with it.
  for (int32_t i = 0; i < gShell.queueCount; i++) {
    sWinMsg& m = gShell.queue[(gShell.queueHead + i) % QUEUE_SIZE];
    if (m.window == window)
      m.message = 0;   // WM_NULL: dispatched to nobody
  }
  return true;
}

bool sWinShowWindow(sWinHandle window, uint32_t)
{
  sWinWindowRecord* w = sRecord(window);
  if (!w)
    return false;
  if (w->sdl) {
    SDL_ShowWindow(w->sdl);
    SDL_RaiseWindow(w->sdl);
  }
  sWinSendMessage(sHandle(w), WIN_WM_SHOWWINDOW, 1, 0);
  if (gShell.active != window) {
    gShell.active = window;
    sWinSendMessage(sHandle(w), WIN_WM_ACTIVATEAPP, 1, 0);
    sWinSendMessage(sHandle(w), WIN_WM_ACTIVATE, 1, 0);
    sWinSendMessage(sHandle(w), WIN_WM_SETFOCUS, 0, 0);
    sDIFeedFocus(true);
  }
  return true;
}

bool sWinUpdateWindow(sWinHandle window)
{
  sWinWindowRecord* w = sRecord(window);
  if (!w)
    return false;
  if (w->needsPaint)
    sWinSendMessage(sHandle(w), WIN_WM_PAINT, 0, 0);
  return true;
}

sWinHandle sWinSetFocus(sWinHandle window)
{
  sWinHandle previous = gShell.active;
  if (sRecord(window))
    gShell.active = window;
  return previous;
}

sWinHandle sWinGetActiveWindow()
{
  return gShell.active;
}

bool sWinSetWindowText(sWinHandle window, const char* text)
{
  return sWinSendMessage(window, WIN_WM_SETTEXT, 0, sWinLParam(text)) != 0;
}

int32_t sWinGetWindowText(sWinHandle window, char* buffer, int32_t size)
{
  sWinWindowRecord* w = sRecord(window);
  if (!w || size <= 0)
    return 0;
  std::snprintf(buffer, size_t(size), "%s", w->title);
  return int32_t(std::strlen(buffer));
}

bool sWinGetClientRect(sWinHandle window, sWinRect* rect)
{
  sWinWindowRecord* w = sRecord(window);
  if (!w)
    return false;
  *rect = sWinRect{0, 0, w->clientWidth, w->clientHeight};
  return true;
}

bool sWinClientToScreen(sWinHandle window, sWinPoint* point)
{
  sWinWindowRecord* w = sRecord(window);
  if (!w)
    return false;
  point->x += w->clientX;
  point->y += w->clientY;
  return true;
}

sWinHandle sWinBeginPaint(sWinHandle window, sWinPaint* paint)
{
  sWinWindowRecord* w = sRecord(window);
  if (!w)
    return nullptr;
  w->needsPaint = false;
  *paint = sWinPaint{&gPaintDC, 0, {0, 0, w->clientWidth, w->clientHeight}};
  return &gPaintDC;
}

bool sWinEndPaint(sWinHandle window, const sWinPaint*)
{
  return sRecord(window) != nullptr;
}

// --- Messages -----------------------------------------------------------------------

int32_t sWinPeekMessage(sWinMsg* msg, sWinHandle window, uint32_t first, uint32_t last, uint32_t remove)
{
  sPumpSdl();
  return sTake(msg, window, first, last, remove & WIN_PM_REMOVE) ? 1 : 0;
}

int32_t sWinGetMessage(sWinMsg* msg, sWinHandle window, uint32_t first, uint32_t last)
{
  for (;;) {
    sPumpSdl();
    if (sTake(msg, window, first, last, true))
      return msg->message == WIN_WM_QUIT ? 0 : 1;
    if (gShell.videoUp) {
      SDL_Event e;
      if (SDL_WaitEventTimeout(&e, 100))
        sTranslate(e);
      continue;
    }
    if (gShell.idleHook) {
      gShell.idleHook();
      continue;
    }
    std::fprintf(stderr, "platform: GetMessage waits in a headless session where no message can come\n");
    sWinExitProcess(1);
  }
}

bool sWinTranslateMessage(const sWinMsg*)
{
  return false;   // keys reach the system through dinput only
}

sWinResult sWinDispatchMessage(const sWinMsg* msg)
{
  sWinWindowRecord* w = sRecord(msg->window);
  if (!w || msg->message == 0)
    return 0;
  return w->proc(msg->window, msg->message, msg->wParam, msg->lParam);
}

bool sWinPostMessage(sWinHandle window, uint32_t message, sWinWParam wParam, sWinLParam lParam)
{
  if (window && !sRecord(window))
    return false;
  sPost(window, message, wParam, lParam);
  return true;
}

sWinResult sWinSendMessage(sWinHandle window, uint32_t message, sWinWParam wParam, sWinLParam lParam)
{
  sWinWindowRecord* w = sRecord(window);
  if (!w)
    return 0;
  return w->proc(window, message, wParam, lParam);
}

void sWinPostQuitMessage(int32_t exitCode)
{
  gShell.quitPosted = true;
  gShell.quitCode = exitCode;
}

sWinResult sWinDefWindowProc(sWinHandle window, uint32_t message, sWinWParam, sWinLParam lParam)
{
  sWinWindowRecord* w = sRecord(window);
  if (!w)
    return 0;
  switch (message) {
  case WIN_WM_SETTEXT:
    std::snprintf(w->title, TITLE_SIZE, "%s", lParam ? (const char*)lParam : "");
    if (w->sdl)
      SDL_SetWindowTitle(w->sdl, w->title);
    return 1;
  case WIN_WM_CLOSE:
    sWinDestroyWindow(window);
    return 0;
  case WIN_WM_SETCURSOR:
    sWinSetCursor(w->cursor);
    return 1;
  default:
    return 0;
  }
}

// --- Metrics, cursor, system parameters ---------------------------------------------

int32_t sWinGetSystemMetrics(int32_t index)
{
  int32_t width, height, bits;
  switch (index) {
  case WIN_SM_CXSCREEN:
    sWinGetDesktop(&width, &height, &bits);
    return width;
  case WIN_SM_CYSCREEN:
    sWinGetDesktop(&width, &height, &bits);
    return height;
  case WIN_SM_CYCAPTION:
    return CAPTION_Y;
  case WIN_SM_CXFRAME:
    return FRAME_X;
  case WIN_SM_CYFRAME:
    return FRAME_Y;
  default:
    return 0;
  }
}

sWinHandle sWinLoadCursor(sWinHandle, uint32_t id)
{
  return id == WIN_IDC_ARROW ? &gArrowCursor : nullptr;
}

sWinHandle sWinSetCursor(sWinHandle cursor)
{
  sWinHandle previous = gShell.cursor;
  gShell.cursor = cursor;
  if (gShell.videoUp)
    SDL_ShowCursor(cursor ? SDL_ENABLE : SDL_DISABLE);
  return previous;
}

sWinHandle sWinGetStockObject(int32_t object)
{
  return object == WIN_BLACK_BRUSH ? &gBlackBrush : nullptr;
}

bool sWinSystemParametersInfo(uint32_t action, uint32_t param, void* previous, uint32_t)
{
  if (action != WIN_SPI_SETSCREENSAVERRUNNING)
    return false;
  if (previous)
    *(uint32_t*)previous = gShell.screenSaverInhibited ? 1 : 0;
  gShell.screenSaverInhibited = param != 0;
  if (sVideo()) {
    if (param)
      SDL_DisableScreenSaver();
    else
      SDL_EnableScreenSaver();
  }
  return true;
}

// --- For the platform's other modules -----------------------------------------------

bool sWinIsHeadless()
{
  if (gShell.headless < 0) {
    static const char* const kWords[] = {"sdl", "headless"};
    gShell.headless = sSettingChoice("PLATFORM_DISPLAY", kWords, 2, 0, "using sdl");
  }
  return gShell.headless == 1;
}

void sWinGetDesktop(int32_t* width, int32_t* height, int32_t* bits)
{
  *width = 1024;
  *height = 768;
  *bits = 32;
  SDL_DisplayMode mode;
  if (sVideo() && SDL_GetDesktopDisplayMode(0, &mode) == 0) {
    *width = mode.w;
    *height = mode.h;
    *bits = SDL_BITSPERPIXEL(mode.format) == 16 ? 16 : 32;
  }
  if (gShell.desktopWidth) {
    *width = gShell.desktopWidth;
    *height = gShell.desktopHeight;
    *bits = gShell.desktopBits;
  }
}

void* sWinNativeWindow(sWinHandle window)
{
  sWinWindowRecord* w = sRecord(window);
  return w ? w->sdl : nullptr;
}

bool sWinIsWindow(sWinHandle window)
{
  return sRecord(window) != nullptr;
}

bool sWinIsFullScreenStyle(sWinHandle window)
{
  sWinWindowRecord* w = sRecord(window);
  return w && !sFramed(*w);
}

void sWinSetDestroyHook(sWinWindowHook hook)
{
  gShell.destroyHook = hook;
}

// --- For tests ------------------------------------------------------------------------------

void sWinTestReset()
{
  for (sWinWindowRecord& w : gShell.windows) {
    if (w.alive) {
      if (gShell.destroyHook)
        gShell.destroyHook(sHandle(&w));
      if (w.sdl)
        SDL_DestroyWindow(w.sdl);
    }
    w = sWinWindowRecord{};
  }
  gShell.classCount = 0;
  gShell.active = nullptr;
  gShell.queueHead = gShell.queueCount = 0;
  gShell.quitPosted = false;
  gShell.quitCode = 0;
  gShell.screenSaverInhibited = false;
  gShell.cursor = nullptr;
  gShell.failCreate = false;
  gShell.desktopWidth = gShell.desktopHeight = gShell.desktopBits = 0;
  gShell.idleHook = nullptr;
  gShell.coCount = 0;
  gShell.headless = -1;
  gShell.lostFrames = 0;
  gShell.lostSound = false;
  gShell.lossReasons.clear();
  gShell.reportedFrames = 0;
  gShell.reportedSound = false;
}

void sWinTestFailCreateWindow(bool fail)
{
  gShell.failCreate = fail;
}

void sWinTestSetDesktop(int32_t width, int32_t height, int32_t bits)
{
  gShell.desktopWidth = width;
  gShell.desktopHeight = height;
  gShell.desktopBits = bits;
}

void sWinTestSetIdleHook(void (*hook)())
{
  gShell.idleHook = hook;
}

bool sWinTestScreenSaverInhibited()
{
  return gShell.screenSaverInhibited;
}

sWinHandle sWinTestCursor()
{
  return gShell.cursor;
}
