// A message box's text fitted to the desktop: SDL's box grows with every
// line of its text and with its longest line, and has no scroll bar, so a
// long log would push the box and its button off the screen, and a long line
// its start and end past the screen's sides.
#include "platform/system/shell.h"

#include <cstdio>
#include <cstring>

namespace {

// SDL's X11 box draws a line in 15 pixels with its usual font and adds 82
// for its margins and button; a line of 18 and room for the window frame and
// the desktop's panels leave space for larger fonts.
enum { BOX_LINE_PIXELS = 18, BOX_FRAME_PIXELS = 82 + 100, BOX_MIN_LINES = 2 };

// Its usual font is 7 pixels a character, with 30 for the margins; 9 a
// character and room for the window's frame leave space for wider fonts.
enum { BOX_CHAR_PIXELS = 9, BOX_SIDE_PIXELS = 30 + 60, BOX_MIN_COLUMNS = 20 };

// A byte that continues a UTF-8 character takes no column of its own.
bool sContinues(char c)
{
  return (uint8_t(c) & 0xC0) == 0x80;
}

// The bytes of the first columns characters of a line of length bytes.
size_t sColumnsBytes(const char* line, size_t length, int32_t columns)
{
  int32_t n = 0;
  for (size_t at = 0; at < length; at++) {
    if (sContinues(line[at]))
      continue;
    if (n == columns)
      return at;
    n++;
  }
  return length;
}

// One line of the text (no '\n' in it) broken into lines of at most columns
// characters: at the last space that fits, dropping the spaces there; in a
// word longer than a line, at the width.
void sWrapLine(const char* line, size_t length, int32_t columns, std::string* out)
{
  for (;;) {
    size_t fit = sColumnsBytes(line, length, columns);
    if (fit == length) {
      out->append(line, length);
      return;
    }
    size_t end = fit;
    while (end > 0 && line[end] != ' ')
      end--;
    while (end > 0 && line[end - 1] == ' ')
      end--;
    size_t next = end;
    if (end == 0)
      end = next = fit;
    while (next < length && line[next] == ' ')
      next++;
    out->append(line, end);
    if (next == length)
      return;   // only spaces were left
    out->push_back('\n');
    line += next;
    length -= next;
  }
}

} // namespace

int32_t sWinBoxColumns(int32_t desktopWidth)
{
  int32_t columns = (desktopWidth - BOX_SIDE_PIXELS) / BOX_CHAR_PIXELS;
  return columns < BOX_MIN_COLUMNS ? BOX_MIN_COLUMNS : columns;
}

std::string sWinWrapBoxText(const char* text, int32_t maxColumns)
{
  if (maxColumns < BOX_MIN_COLUMNS)
    maxColumns = BOX_MIN_COLUMNS;
  std::string wrapped;
  for (const char* line = text;;) {
    const char* end = std::strchr(line, '\n');
    size_t length = end ? size_t(end - line) : std::strlen(line);
    sWrapLine(line, length, maxColumns, &wrapped);
    if (!end)
      return wrapped;
    wrapped.push_back('\n');
    line = end + 1;
  }
}

int32_t sWinBoxLines(int32_t desktopHeight)
{
  int32_t lines = (desktopHeight - BOX_FRAME_PIXELS) / BOX_LINE_PIXELS;
  return lines < BOX_MIN_LINES ? BOX_MIN_LINES : lines;
}

std::string sWinFitBoxText(const char* text, int32_t maxLines)
{
  if (maxLines < BOX_MIN_LINES)
    maxLines = BOX_MIN_LINES;
  // Lines end at '\n'; a last '\n' ends the last line and opens no new one.
  size_t length = std::strlen(text);
  size_t end = length > 0 && text[length - 1] == '\n' ? length - 1 : length;
  int32_t lines = 1;
  for (size_t i = 0; i < end; i++)
    lines += text[i] == '\n';
  if (lines <= maxLines)
    return text;
  // The last maxLines - 1 lines start after the newline that ends the line
  // before them.
  int32_t left = lines - (maxLines - 1);
  size_t start = 0;
  for (int32_t seen = 0; seen < left; start++)
    seen += text[start] == '\n';
  char note[64];
  std::snprintf(note, sizeof note, "(%d earlier line%s left out)\n", left, left == 1 ? "" : "s");
  return note + std::string(text + start);
}
