// A message box's text cut to the desktop's height: SDL's box grows with
// every line of its text and has no scroll bar, so a long log would push
// the box and its button off the screen.
#include "platform/system/shell.h"

#include <cstdio>
#include <cstring>

namespace {

// SDL's X11 box draws a line in 15 pixels with its usual font and adds 82
// for its margins and button; a line of 18 and room for the window frame and
// the desktop's panels leave space for larger fonts.
enum { BOX_LINE_PIXELS = 18, BOX_FRAME_PIXELS = 82 + 100, BOX_MIN_LINES = 2 };

} // namespace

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
