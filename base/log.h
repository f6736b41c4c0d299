// base/log.h - the system's one way of reporting, and its small helpers.
//
// sLog appends a line to the debugger channel and the 16,384-byte log buffer
// (or, with -h, to the monochrome console). sFatal tears down the display,
// shows its text and the collected log and ends the program with exit code 1.
// sAssert is what every module calls when an invariant is broken; callers
// test the condition themselves:
//     if (!ok) sAssert(__LINE__, "bitmap");
// The byte and text helpers are used instead of the C library everywhere.
#pragma once

#include "base/types.h"

// --- Reporting -------------------------------------------------------------

enum { LOG_BUFFER_SIZE = 16384 };
extern char gLogBuffer[LOG_BUFFER_SIZE];

// printf-style into buffer; cut to size - 1 characters, always terminated.
void sFormat(char* buffer, i32 size, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Formats into 256 bytes (255 characters) and hands the text to sLogText.
void sLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The log sink: the monochrome console with -h, else the debugger channel and gLogBuffer.
void sLogText(const char* text);
// Formats into 256 bytes and ends the program through sFatalExit.
[[noreturn]] void sFatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "Assertion in line %d, file %s\n" through sFatal.
[[noreturn]] void sAssert(i32 line, const char* file);
// The text sAssert ends the program with, for a caller that refuses instead.
void sFormatAssert(char* buffer, i32 size, i32 line, const char* file);
// The fatal path: device and display release, log, two boxes, exit(1).
[[noreturn]] void sFatalExit(const char* text);
// An error box without a caption of its own, then the debugger channel.
void sErrorBox(const char* text);
// Writes text onto the 80 x 25 monochrome console.
void sPrintMono(const char* text);

// The file a reader is working on. A reader names it for as long as it
// reads it:
//     sReadingFile reading(name);
// A fatal error or failed assertion meanwhile is shown as "<file>: <text>",
// so that a check deep inside a reader names the file it was reading; a
// text that already names the file is shown as it is. Readings nest (the
// alpha pair reads its two members): the innermost file is named.
struct sReadingFile {
  explicit sReadingFile(const char* name);
  ~sReadingFile();
  sReadingFile(const sReadingFile&) = delete;
  sReadingFile& operator=(const sReadingFile&) = delete;

  const char* previous;
};
// The innermost file being read, or null.
const char* sFileBeingRead();

// The fatal path's first two steps (release the device when it is ready,
// then the display and input devices) belong to the display module, which
// installs them here. Without a hook the fatal path skips them.
typedef void (*sFatalReleaseHook)();
void sSetFatalReleaseHook(sFatalReleaseHook hook);

// For tests: the log buffer and the console back to their start-up state.
void sResetLog();

// The console's 80 x 25 cells (character in the low byte, attribute in the
// high byte), row after row, and its cursor.
enum { MONO_COLUMNS = 80, MONO_ROWS = 25 };
const u16* sMonoCells();
i32 sMonoColumn();
i32 sMonoRow();

// --- Byte and text helpers (a count of 0 or less does nothing) -------------

void sCopyMem(void* dst, const void* src, i32 count);
u32 sSetMem(void* dst, u8 byte, i32 count);
void sSetInts(void* dst, u32 value, i32 count);
i32 sCmpMem(const void* a, const void* b, i32 count);
i32 sStrLen(const char* text);
// limit is the size of the whole buffer dst.
void sStrAppend(char* dst, const char* src, i32 limit);
void sStrCopy(char* dst, const char* src, i32 limit);
// Bytes compared as signed characters.
i32 sStrCmp(const char* a, const char* b);
// As sStrCmp after folding a-z to A-Z.
i32 sStrICmp(const char* a, const char* b);

// --- Rectangles -------------------------------------------------------------

struct sRect {
  i32 left, top, right, bottom;   // right and bottom exclusive

  bool Contains(i32 x, i32 y) const;
};

// One rectangle copy: source corner, target corner, size in pixels.
struct sBlitRect {
  i32 srcX, srcY, dstX, dstY, width, height;
};

// Cuts r to a source of srcWidth x srcHeight and to target; false when
// nothing is left to copy.
bool sClipBlit(sBlitRect& r, const sRect& target, i32 srcWidth, i32 srcHeight);
