// The log, the fatal path, the monochrome console and the byte and text helpers.
#include "base/log.h"

#include "base/shell.h"
#include "platform/system/mono.h"
#include "platform/system/shell.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Log text is formatted into a fixed stack buffer and funnelled through sLogText, which picks one
// sink by gOptions.monoConsole. The fatal path ends in the same sink: sAssert calls sFatal, which
// calls sFatalExit, so the collected log already holds the fatal text when it is shown. The
// console keeps a cursor and a cleared flag in file-level variables shared by printing, scrolling
// and sResetLog. None of this state is locked. The memory, text and rectangle helpers below keep
// no state.
char gLogBuffer[LOG_BUFFER_SIZE];

const i32 LOG_LINE_SIZE = 256;
// 512 bytes: beside a 255-character text, ": " and the terminator there is room for a name of 254
// characters; with a longer one the end of the text is cut.
const i32 NAMED_TEXT_SIZE = 2 * LOG_LINE_SIZE;   // "<file>: " and a fatal text
const i32 MONO_CELLS = MONO_COLUMNS * MONO_ROWS;
const i32 MONO_LAST_ROW = MONO_CELLS - MONO_COLUMNS;   // first cell of row 24
const u16 MONO_BLANK = 0x0720;                         // a blank of attribute 7

static sFatalReleaseHook gFatalReleaseHook = nullptr;
// Borrowed pointer, not a copy: the name must stay valid as long as the sReadingFile that set it.
static const char* gFileBeingRead = nullptr;

// The console writes straight into the adapter's text memory.
static u16* const gMonoCells = sMonoAdapterCells();
// Cells are indexed as row x MONO_COLUMNS + column directly in the adapter's memory, so both grids
// must have the same shape.
static_assert(i32(MONO_ADAPTER_COLUMNS) == i32(MONO_COLUMNS) && i32(MONO_ADAPTER_ROWS) == i32(MONO_ROWS));
static i32 gMonoColumn = 0;
static i32 gMonoRow = 0;
static bool gMonoCleared = false;

// --- Reporting -------------------------------------------------------------

static void sFormatArgs(char* buffer, i32 size, const char* format, va_list args)
{
  if (size <= 0)
    return;
  // A negative result is a formatting error and leaves an empty text; a cut text returns its full
  // length and is kept.
  if (std::vsnprintf(buffer, size_t(size), format, args) < 0)
    buffer[0] = 0;
}

void sFormat(char* buffer, i32 size, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  sFormatArgs(buffer, size, format, args);
  va_end(args);
}

void sLog(const char* format, ...)
{
  char text[LOG_LINE_SIZE];
  va_list args;
  va_start(args, format);
  sFormatArgs(text, LOG_LINE_SIZE, format, args);
  va_end(args);
  sLogText(text);
}

void sLogText(const char* text)
{
  if (gOptions.monoConsole) {
    sPrintMono(text);
    return;
  }
  sWinOutputDebugString(text);
  // Once the buffer holds 16,383 characters, later text is dropped, so the earliest lines survive.
  sStrAppend(gLogBuffer, text, LOG_BUFFER_SIZE);
}

void sFatal(const char* format, ...)
{
  char text[LOG_LINE_SIZE];
  va_list args;
  va_start(args, format);
  sFormatArgs(text, LOG_LINE_SIZE, format, args);
  va_end(args);
  sFatalExit(text);
}

void sAssert(i32 line, const char* file)
{
  char text[LOG_LINE_SIZE];
  sFormatAssert(text, LOG_LINE_SIZE, line, file);
  // Passed as an argument, not as the format, so a percent sign in file is shown as it stands.
  sFatal("%s", text);
}

void sFormatAssert(char* buffer, i32 size, i32 line, const char* file)
{
  sFormat(buffer, size, "Assertion in line %d, file %s\n", line, file);
}

void sSetFatalReleaseHook(sFatalReleaseHook hook)
{
  gFatalReleaseHook = hook;
}

sReadingFile::sReadingFile(const char* name) : previous(gFileBeingRead)
{
  gFileBeingRead = name;
}

sReadingFile::~sReadingFile()
{
  // Restoring the outer name relies on readings ending in reverse order, as scoped objects do.
  gFileBeingRead = previous;
}

const char* sFileBeingRead()
{
  return gFileBeingRead;
}

void sFatalExit(const char* text)
{
  // A fatal error while a file is read names the file, unless its text
  // already does.
  char named[NAMED_TEXT_SIZE];
  const char* file = gFileBeingRead;
  if (file && file[0] && !std::strstr(text, file)) {
    sFormat(named, NAMED_TEXT_SIZE, "%s: %s", file, text);
    text = named;
  }
  // The display gives the desktop its own mode back before any box shows.
  if (gFatalReleaseHook)
    gFatalReleaseHook();
  sLogText(text);
  // The fatal text is the log's last line: ended, so that what follows on
  // the debug channel (the boxes) starts on a line of its own.
  i32 length = sStrLen(text);
  // The length test keeps an empty text from being indexed at -1.
  if (length > 0 && text[length - 1] != '\n')
    sLogText("\n");
  sWinMessageBox(nullptr, text, gOptions.title, WIN_MB_OK);
  // Text sent to the monochrome console never enters this buffer, so the second box is skipped
  // when nothing was collected.
  if (gLogBuffer[0])
    sWinMessageBox(nullptr, gLogBuffer, "error:", WIN_MB_OK);
  sWinExitProcess(1);
}

void sErrorBox(const char* text)
{
  sWinMessageBox(gMainWindow, text, nullptr, WIN_MB_ICONERROR);
  sWinOutputDebugString(text);
}

void sResetLog()
{
  std::memset(gLogBuffer, 0, sizeof gLogBuffer);
  std::memset(gMonoCells, 0, MONO_CELLS * sizeof(u16));
  gMonoColumn = 0;
  gMonoRow = 0;
  // The cells are zero now, not blanks; clearing the flag makes the next sPrintMono fill them with
  // MONO_BLANK.
  gMonoCleared = false;
}

// --- Monochrome console ----------------------------------------------------

static void sMonoScroll()
{
  // Source and target overlap by 23 rows, which memmove allows and memcpy does not.
  std::memmove(gMonoCells, gMonoCells + MONO_COLUMNS, MONO_LAST_ROW * sizeof(u16));
  for (i32 i = MONO_LAST_ROW; i < MONO_CELLS; i++)
    gMonoCells[i] = MONO_BLANK;
}

static void sMonoPut(u8 c)
{
  switch (c) {
  case 9:
    // Moves to the next multiple of 8: column 3 goes to 8, and column 78 reaches 80 and so wraps
    // to the next row.
    gMonoColumn = (gMonoColumn + 8) & ~7;
    if (gMonoColumn >= MONO_COLUMNS) {
      gMonoColumn = 0;
      gMonoRow++;
    }
    break;
  case 10:
    gMonoColumn = 0;
    // The row may pass 24 here and stay there, so sMonoRow can return 25 or more until a character
    // is printed.
    gMonoRow++;
    break;
  case 13:
    gMonoColumn = 0;
    break;
  default:
    // A line end only moves the cursor; the screen scrolls when a
    // character is written below the last row.
    while (gMonoRow >= MONO_ROWS) {
      sMonoScroll();
      gMonoRow--;
    }
    gMonoCells[gMonoRow * MONO_COLUMNS + gMonoColumn] = u16(0x0700 | c);
    if (++gMonoColumn >= MONO_COLUMNS) {
      gMonoColumn = 0;
      gMonoRow++;
    }
    break;
  }
}

void sPrintMono(const char* text)
{
  if (!gMonoCleared) {
    for (i32 i = 0; i < MONO_CELLS; i++)
      gMonoCells[i] = MONO_BLANK;
    gMonoCleared = true;
  }
  // Read as unsigned bytes, so a character above 127 cannot spill sign bits into the attribute.
  for (const u8* p = (const u8*)text; *p; p++)
    sMonoPut(*p);
  sMonoAdapterMirror(text);
}

const u16* sMonoCells()
{
  return gMonoCells;
}

i32 sMonoColumn()
{
  return gMonoColumn;
}

i32 sMonoRow()
{
  return gMonoRow;
}

// --- Byte and text helpers -------------------------------------------------

void sCopyMem(void* dst, const void* src, i32 count)
{
  u8* d = (u8*)dst;
  const u8* s = (const u8*)src;
  // Single bytes until dst is 4-byte aligned. With dst one past a boundary and a count of 20, that
  // is 3 bytes, then two blocks of 8, then 1 byte.
  while (count > 0 && (uintptr_t(d) & 3)) {
    *d++ = *s++;
    count--;
  }
  while (count >= 8) {
    std::memcpy(d, s, 8);
    d += 8;
    s += 8;
    count -= 8;
  }
  while (count > 0) {
    *d++ = *s++;
    count--;
  }
}

u32 sSetMem(void* dst, u8 byte, i32 count)
{
  // Repeats the byte four times, 0xAB giving 0xABABABAB; this word is returned even when count is
  // 0.
  u32 word = byte * 0x01010101u;
  u8* d = (u8*)dst;
  while (count >= 4) {
    std::memcpy(d, &word, 4);
    d += 4;
    count -= 4;
  }
  while (count > 0) {
    *d++ = byte;
    count--;
  }
  return word;
}

// count is in 4-byte values, not bytes; memcpy lets dst have any alignment.
void sSetInts(void* dst, u32 value, i32 count)
{
  u8* d = (u8*)dst;
  for (i32 i = 0; i < count; i++)
    std::memcpy(d + 4 * i, &value, 4);
}

i32 sCmpMem(const void* a, const void* b, i32 count)
{
  const u8* p = (const u8*)a;
  const u8* q = (const u8*)b;
  for (i32 i = 0; i < count; i++) {
    if (p[i] != q[i])
      return p[i] > q[i] ? 1 : -1;
  }
  return 0;
}

i32 sStrLen(const char* text)
{
  i32 n = 0;
  while (text[n])
    n++;
  return n;
}

void sStrAppend(char* dst, const char* src, i32 limit)
{
  i32 n = 0;
  while (n < limit && dst[n])
    n++;
  if (n >= limit)
    return;   // not terminated within its buffer: leave it alone
  // With a limit of 8, appending "xyz" to "abcde" gives "abcdexy": one byte is kept for the
  // terminator.
  while (n < limit - 1 && *src)
    dst[n++] = *src++;
  dst[n] = 0;
}

void sStrCopy(char* dst, const char* src, i32 limit)
{
  if (limit <= 0)
    return;
  i32 n = 0;
  while (n < limit - 1 && src[n]) {
    dst[n] = src[n];
    n++;
  }
  dst[n] = 0;
}

i32 sStrCmp(const char* a, const char* b)
{
  for (;; a++, b++) {
    i8 p = i8(*a);
    i8 q = i8(*b);
    if (p != q)
      return p > q ? 1 : -1;
    // Both bytes are equal here, so one zero means both texts ended. As bytes are signed, 0xE9
    // counts as -23 and sorts even before the end of a text.
    if (!p)
      return 0;
  }
}

static i8 sUpper(char c)
{
  // Folds ASCII letters only, whatever the locale; '_' therefore sorts after every letter in
  // sStrICmp.
  return (c >= 'a' && c <= 'z') ? i8(c - 'a' + 'A') : i8(c);
}

i32 sStrICmp(const char* a, const char* b)
{
  for (;; a++, b++) {
    i8 p = sUpper(*a);
    i8 q = sUpper(*b);
    if (p != q)
      return p > q ? 1 : -1;
    if (!p)
      return 0;
  }
}

// --- Rectangles -------------------------------------------------------------

bool sRect::Contains(i32 x, i32 y) const
{
  return left <= x && x < right && top <= y && y < bottom;
}

bool sClipBlit(sBlitRect& r, const sRect& target, i32 srcWidth, i32 srcHeight)
{
  // The source's right and bottom edges first, then the target test, then
  // the target's left and top edges before a negative source corner.
  if (r.srcX + r.width > srcWidth)
    r.width = srcWidth - r.srcX;
  if (r.srcY + r.height > srcHeight)
    r.height = srcHeight - r.srcY;
  // Edges that merely touch do not overlap, as right and bottom are exclusive. On false, r may
  // already have been cut by the steps above.
  if (r.dstX >= target.right || r.dstY >= target.bottom || r.dstX + r.width <= target.left ||
      r.dstY + r.height <= target.top || r.width <= 0 || r.height <= 0)
    return false;
  // The right edge stays put while the left moves in: dstX -10, srcX 0, width 30 and a target left
  // of 0 become dstX 0, srcX 10, width 20.
  if (r.dstX < target.left) {
    r.width = r.dstX + r.width - target.left;
    r.srcX = r.srcX + target.left - r.dstX;
    r.dstX = target.left;
  }
  if (r.dstY < target.top) {
    r.height = r.dstY + r.height - target.top;
    r.srcY = r.srcY + target.top - r.dstY;
    r.dstY = target.top;
  }
  // Drops the columns before the source's start: srcX -5, dstX 5, width 20 become srcX 0, dstX 10,
  // width 15.
  if (r.srcX < 0) {
    r.width = r.width + r.srcX;
    r.dstX = r.dstX - r.srcX;
    r.srcX = 0;
  }
  if (r.srcY < 0) {
    r.height = r.height + r.srcY;
    r.dstY = r.dstY - r.srcY;
    r.srcY = 0;
  }
  // Comes last because it measures from the final dstX; cutting this side leaves the source corner
  // alone.
  if (r.dstX + r.width > target.right)
    r.width = target.right - r.dstX;
  if (r.dstY + r.height > target.bottom)
    r.height = target.bottom - r.dstY;
  return true;
}
