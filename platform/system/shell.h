// platform/system/shell.h - the Windows shell calls the system makes, on Linux.
//
// Window class and window, messages with Windows' numbers and word packing,
// the message loop calls, message boxes, system metrics, the cursor, the
// screen-saver flag, debug output, COM start-up and process exit.
//
// Backed by SDL2 (a real window; SDL events become messages and keyboard and
// mouse input for dinput), or, with PLATFORM_DISPLAY=headless, by nothing:
// the window is a record, no SDL video is started and messages come only
// from the window calls and from PostMessage.
//
// As on Windows, the window calls send their messages synchronously: the
// window procedure runs inside CreateWindowEx, ShowWindow, UpdateWindow,
// SetWindowText, DestroyWindow and SendMessage. Posted messages wait in one
// queue; WM_QUIT is taken only when nothing else waits.
#pragma once

#include <cstdint>
#include <string>

typedef void* sWinHandle;               // HWND and friends: opaque to the system
typedef uintptr_t sWinWParam;
typedef intptr_t sWinLParam;
typedef intptr_t sWinResult;
typedef sWinResult (*sWinProc)(sWinHandle window, uint32_t message, sWinWParam wParam, sWinLParam lParam);

enum : uint32_t {
  WIN_MB_OK = 0x00000000,
  WIN_MB_ICONERROR = 0x00000010,
};

// Message numbers as Windows has them.
enum : uint32_t {
  WIN_WM_CREATE = 0x0001,
  WIN_WM_DESTROY = 0x0002,
  WIN_WM_MOVE = 0x0003,
  WIN_WM_SIZE = 0x0005,
  WIN_WM_ACTIVATE = 0x0006,
  WIN_WM_SETFOCUS = 0x0007,
  WIN_WM_KILLFOCUS = 0x0008,
  WIN_WM_SETTEXT = 0x000C,
  WIN_WM_PAINT = 0x000F,
  WIN_WM_CLOSE = 0x0010,
  WIN_WM_QUIT = 0x0012,
  WIN_WM_SHOWWINDOW = 0x0018,
  WIN_WM_ACTIVATEAPP = 0x001C,
  WIN_WM_SETCURSOR = 0x0020,
  WIN_WM_MOUSEMOVE = 0x0200,
};

// WM_SIZE's wParam.
enum : uint32_t {
  WIN_SIZE_RESTORED = 0,
  WIN_SIZE_MINIMIZED = 1,
  WIN_SIZE_MAXIMIZED = 2,
  WIN_SIZE_MAXSHOW = 3,
  WIN_SIZE_MAXHIDE = 4,
};

// Class and window styles, ShowWindow, PeekMessage and the other numbers.
enum : uint32_t {
  WIN_CS_VREDRAW = 0x0001,
  WIN_CS_HREDRAW = 0x0002,
  WIN_WS_OVERLAPPEDWINDOW = 0x00CF0000,
  WIN_WS_POPUP = 0x80000000,
  WIN_SW_SHOWNORMAL = 1,
  WIN_PM_NOREMOVE = 0,
  WIN_PM_REMOVE = 1,
  WIN_IDC_ARROW = 32512,
  WIN_BLACK_BRUSH = 4,
  WIN_SPI_SETSCREENSAVERRUNNING = 97,
};
enum : int32_t { WIN_CW_USEDEFAULT = int32_t(0x80000000) };

// GetSystemMetrics indices.
enum : int32_t {
  WIN_SM_CXSCREEN = 0,
  WIN_SM_CYSCREEN = 1,
  WIN_SM_CYCAPTION = 4,
  WIN_SM_CXFRAME = 32,
  WIN_SM_CYFRAME = 33,
};

// Word packing of wParam / lParam.
inline uint32_t sWinLoWord(sWinLParam v) { return uint32_t(v) & 0xFFFF; }
inline uint32_t sWinHiWord(sWinLParam v) { return (uint32_t(v) >> 16) & 0xFFFF; }
inline sWinLParam sWinMakeLParam(int32_t low, int32_t high)
{
  return sWinLParam(uint32_t((uint32_t(low) & 0xFFFF) | (uint32_t(high) << 16)));
}

struct sWinPoint {
  int32_t x, y;
};

struct sWinRect {
  int32_t left, top, right, bottom;
};

struct sWinMsg {
  sWinHandle window;
  uint32_t message;
  sWinWParam wParam;
  sWinLParam lParam;
  uint32_t time;
  sWinPoint pt;
};

struct sWinClass {
  uint32_t style;
  sWinProc windowProc;
  int32_t classExtra;
  int32_t windowExtra;
  sWinHandle instance;
  sWinHandle icon;
  sWinHandle cursor;        // shown over the window when WM_SETCURSOR reaches DefWindowProc
  sWinHandle background;
  const char* menuName;
  const char* className;
};

struct sWinPaint {
  sWinHandle dc;
  int32_t erase;
  sWinRect paint;
};

// --- Debug output, boxes, exit -----------------------------------------------

// OutputDebugString: the debugger's output channel; here stderr.
void sWinOutputDebugString(const char* text);

// MessageBoxA: shows text under caption (null = no caption of its own).
// An SDL box in a session with a real display that no setting scripts
// (PLATFORM_FRAMES, even 0, or PLATFORM_KEYS), its lines wrapped to the
// desktop's width and cut to the last lines that fit its height; the whole
// text as it is on stderr otherwise,
// so a headless or scripted run never blocks. Returns the button pressed (IDOK = 1).
int sWinMessageBox(sWinHandle owner, const char* text, const char* caption, uint32_t flags);

// ExitProcess / exit: ends the program with the code.
[[noreturn]] void sWinExitProcess(int code);

// Captures that lose data: a frame dump or the sound file that could not be
// written whole. Each module says why at its first failure
// (sWinSayCaptureLoss) and notes every loss here; a run that ends normally
// then ends with WIN_EXIT_CAPTURE_LOST instead of 0 (1 stays the code of a
// failure that ended the program).
enum : uint32_t {
  WIN_CAPTURE_FRAME = 1,                // one presented frame not dumped
  WIN_CAPTURE_SOUND = 2,                // sound missing from the sound file
};
enum : int { WIN_EXIT_CAPTURE_LOST = 3 };
void sWinNoteCaptureLoss(uint32_t capture);
// Why a capture loses data, one ended line ("platform: cannot write ...:
// No space left on device\n"): on stderr now, and kept for the exit report.
void sWinSayCaptureLoss(const char* line);
// Frames noted lost so far; whether sound was.
uint32_t sWinLostFrames();
bool sWinLostSound();
// The exit report, for the program to put into its log before it shows its
// exit box: the lines on why, then what was lost and the exit code that
// says so ("platform: 310 frames were not written; exit code 3"). Empty
// when nothing was lost.
std::string sWinCaptureLossReport();
// The program's exit code after it ended with code: code, but
// WIN_EXIT_CAPTURE_LOST when code is 0 and a capture lost data (the line on
// what was lost goes to stderr unless the exit report said it already).
int sWinExitCode(int code);

// --- COM and the module ----------------------------------------------------------

int32_t sWinCoInitialize(void* reserved);
void sWinCoUninitialize();
sWinHandle sWinGetModuleHandle();

// --- Window class and window ---------------------------------------------------

bool sWinRegisterClass(const sWinClass* windowClass);
// Null when the class is unknown or no window can be made (no display).
sWinHandle sWinCreateWindowEx(uint32_t exStyle, const char* className, const char* title, uint32_t style,
                              int32_t x, int32_t y, int32_t width, int32_t height, sWinHandle parent,
                              sWinHandle menu, sWinHandle instance, void* param);
bool sWinDestroyWindow(sWinHandle window);
bool sWinShowWindow(sWinHandle window, uint32_t command);
bool sWinUpdateWindow(sWinHandle window);
sWinHandle sWinSetFocus(sWinHandle window);
sWinHandle sWinGetActiveWindow();
bool sWinSetWindowText(sWinHandle window, const char* text);
// The title, cut to size - 1 characters; its length.
int32_t sWinGetWindowText(sWinHandle window, char* buffer, int32_t size);
bool sWinGetClientRect(sWinHandle window, sWinRect* rect);
bool sWinClientToScreen(sWinHandle window, sWinPoint* point);
sWinHandle sWinBeginPaint(sWinHandle window, sWinPaint* paint);
bool sWinEndPaint(sWinHandle window, const sWinPaint* paint);

// --- Messages -----------------------------------------------------------------------

// Non-zero when a message was taken (removed with WIN_PM_REMOVE).
int32_t sWinPeekMessage(sWinMsg* msg, sWinHandle window, uint32_t first, uint32_t last, uint32_t remove);
// Waits for a message: 0 for WM_QUIT, 1 for any other, -1 on error.
int32_t sWinGetMessage(sWinMsg* msg, sWinHandle window, uint32_t first, uint32_t last);
bool sWinTranslateMessage(const sWinMsg* msg);
sWinResult sWinDispatchMessage(const sWinMsg* msg);
bool sWinPostMessage(sWinHandle window, uint32_t message, sWinWParam wParam, sWinLParam lParam);
sWinResult sWinSendMessage(sWinHandle window, uint32_t message, sWinWParam wParam, sWinLParam lParam);
void sWinPostQuitMessage(int32_t exitCode);
// WM_SETTEXT sets the title, WM_CLOSE destroys the window, WM_SETCURSOR
// shows the class cursor; everything else returns 0.
sWinResult sWinDefWindowProc(sWinHandle window, uint32_t message, sWinWParam wParam, sWinLParam lParam);

// --- Metrics, cursor, system parameters ---------------------------------------------

int32_t sWinGetSystemMetrics(int32_t index);
sWinHandle sWinLoadCursor(sWinHandle instance, uint32_t id);
// Null hides the pointer over the window. Returns the previous cursor.
sWinHandle sWinSetCursor(sWinHandle cursor);
sWinHandle sWinGetStockObject(int32_t object);
// SPI_SETSCREENSAVERRUNNING: TRUE inhibits the screen saver (SDL's
// screen-saver inhibit), FALSE allows it again; *previous gets the old state.
bool sWinSystemParametersInfo(uint32_t action, uint32_t param, void* previous, uint32_t flags);

// --- For the platform's other modules -----------------------------------------------

// PLATFORM_DISPLAY=headless: no SDL video at all.
bool sWinIsHeadless();
// The desktop's size and bits per pixel (headless: 1024 x 768 x 32).
void sWinGetDesktop(int32_t* width, int32_t* height, int32_t* bits);
// The SDL_Window of a window; null headless or for an unknown handle.
void* sWinNativeWindow(sWinHandle window);
bool sWinIsWindow(sWinHandle window);
bool sWinIsFullScreenStyle(sWinHandle window);
// The lines of text a message box can show on a desktop of that height (at
// least two), and a box's text cut to at most maxLines: its last lines after
// a first line saying how many earlier ones are left out; a text that fits
// is kept as it is.
int32_t sWinBoxLines(int32_t desktopHeight);
std::string sWinFitBoxText(const char* text, int32_t maxLines);
// The characters a line of a message box can show on a desktop of that width
// (at least 20), and a box's text with every line longer than maxColumns
// characters broken into lines that fit: after the last space that fits (the
// spaces at the break are dropped), or, in a word longer than a line, at the
// width. Lines that fit are kept as they are. The box wraps first, then
// cuts to the height.
int32_t sWinBoxColumns(int32_t desktopWidth);
std::string sWinWrapBoxText(const char* text, int32_t maxColumns);
// Called before a window's native window goes away (the presenter drops its
// renderer there).
typedef void (*sWinWindowHook)(sWinHandle window);
void sWinSetDestroyHook(sWinWindowHook hook);

// --- For tests ------------------------------------------------------------------------------

// Every window, class and message gone, the screen saver allowed, the
// desktop back to its default, no capture loss noted; the next headless
// choice re-read.
void sWinTestReset();
// The next window creations fail.
void sWinTestFailCreateWindow(bool fail);
void sWinTestSetDesktop(int32_t width, int32_t height, int32_t bits);
// Called when GetMessage finds the queue empty in a headless session, where
// nothing else could ever post; it should post something. Without a hook
// such a wait ends the program with a message (it would never return).
void sWinTestSetIdleHook(void (*hook)());
bool sWinTestScreenSaverInhibited();
// The cursor last set (null = hidden).
sWinHandle sWinTestCursor();
