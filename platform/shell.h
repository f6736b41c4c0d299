// platform/shell.h - the Windows shell calls the system makes, on Linux.
//
// Debug output, message boxes and process exit. The window, its messages,
// system metrics, the cursor and the screen-saver flag join this module with
// the SDL backend; until then message boxes print to stderr and never block.
#pragma once

#include <cstdint>

typedef void* sWinHandle;               // HWND and friends: opaque to the system

enum : uint32_t {
  WIN_MB_OK = 0x00000000,
  WIN_MB_ICONERROR = 0x00000010,
};

// OutputDebugString: the debugger's output channel; here stderr.
void sWinOutputDebugString(const char* text);

// MessageBoxA: shows text under caption (null = no caption of its own).
// Returns the button pressed (IDOK = 1).
int sWinMessageBox(sWinHandle owner, const char* text, const char* caption, uint32_t flags);

// ExitProcess / exit: ends the program with the code.
[[noreturn]] void sWinExitProcess(int code);
