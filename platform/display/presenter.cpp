// The presenter: what reaches the primary surface goes to the SDL window,
// to memory (headless) and to PNG files (PLATFORM_DUMP); it also drives the
// per-present settings (stepped clock, scripted keys, PLATFORM_FRAMES).
#include "platform/display/ddraw.h"

#include "platform/system/clock.h"
#include "platform/system/files.h"
#include "platform/system/settings.h"
#include "platform/input/dinput.h"
#include "platform/system/shell.h"

#include <emmintrin.h>

#include <SDL.h>
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct sPresenter {
  bool settingsRead = false;
  uint32_t closeAfter = 0;        // PLATFORM_FRAMES; 0 = never
  uint32_t dumpEvery = 1;
  char dumpDir[1024] = {};
  bool dumpWanted = false;        // PLATFORM_DUMP is set, though its folder may be unusable
  bool dumpFailed = false;        // a dump failed and said why; later ones are only counted
  uint32_t count = 0;
  bool closed = false;
  void* window = nullptr;         // the cooperative level's window
  bool fullScreen = false;
  std::vector<uint32_t> frame;    // 0x00RRGGBB, reused from frame to frame
  uint32_t frameWidth = 0, frameHeight = 0;
  bool haveFrame = false;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  void* rendererWindow = nullptr;
  uint32_t textureWidth = 0, textureHeight = 0;
};

sPresenter gPresenter;

// Makes the folder and every missing folder above it; false with errno set.
bool sMakeFolders(const char* path)
{
  std::string folder = path;
  for (size_t at = folder.find('/', 1); ; at = folder.find('/', at + 1)) {
    std::string part = folder.substr(0, at);
    if (!part.empty() && part.back() != '/' && mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
      return false;
    if (at == std::string::npos)
      break;
  }
  struct stat st;
  if (stat(path, &st) != 0)
    return false;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

// The first dump that fails says why, with the system's reason; later ones
// are only counted (each lost frame is noted, so that the run ends with the
// platform's code for a capture that lost data).
void sDumpLost(const char* what, const char* path, int error)
{
  sPresenter& p = gPresenter;
  if (!p.dumpFailed)
    sWinSayCaptureLoss((std::string("platform: ") + what + " " + path + ": " + std::strerror(error) + "\n").c_str());
  p.dumpFailed = true;
}

void sReadSettings()
{
  sPresenter& p = gPresenter;
  if (p.settingsRead)
    return;
  p.settingsRead = true;
  p.closeAfter = sSettingFrames();
  p.dumpEvery = sSettingDumpEvery();
  const char* dir = sSettingText("PLATFORM_DUMP");
  p.dumpDir[0] = 0;
  p.dumpWanted = dir != nullptr;
  if (p.dumpWanted) {
    // By now the system has changed into its data set's folder: a relative
    // folder is the one in the folder the program was started in.
    if (!sFileStartPath(dir, p.dumpDir, sizeof p.dumpDir)) {
      std::string line = std::string("platform: PLATFORM_DUMP: the folder name ") + dir + " is too long\n";
      sWinSayCaptureLoss(line.c_str());
      p.dumpFailed = true;
    } else if (!sMakeFolders(p.dumpDir)) {
      sDumpLost("PLATFORM_DUMP: cannot make folder", p.dumpDir, errno);
    }
  }
}

// One channel of a pixel scaled to 8 bits.
inline uint32_t sChannel(uint32_t pixel, uint32_t mask)
{
  if (!mask)
    return 0;
  uint32_t shift = uint32_t(__builtin_ctz(mask));
  uint32_t max = mask >> shift;
  return ((pixel & mask) >> shift) * 255 / max;
}

uint32_t sReadPixel(const uint8_t* p, uint32_t bytes)
{
  switch (bytes) {
  case 2: return uint32_t(p[0] | p[1] << 8);
  case 3: return uint32_t(p[0] | p[1] << 8 | p[2] << 16);
  case 4: return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
  default: return p[0];
  }
}

void sConvertRow(const uint8_t* src, uint32_t* dst, uint32_t count, const sDDPixelFormat& f)
{
  uint32_t bytes = f.bitCount / 8;
  if (bytes == 4 && f.rMask == 0xFF0000 && f.gMask == 0xFF00 && f.bMask == 0xFF) {
    // One pass, four pixels at a time.
    const __m128i rgb = _mm_set1_epi32(0xFFFFFF);
    uint32_t i = 0;
    for (; i + 4 <= count; i += 4) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + size_t(i) * 4));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_and_si128(v, rgb));
    }
    for (; i < count; i++) {
      uint32_t v;
      std::memcpy(&v, src + size_t(i) * 4, 4);
      dst[i] = v & 0xFFFFFF;
    }
    return;
  }
  for (uint32_t i = 0; i < count; i++) {
    uint32_t v = sReadPixel(src + i * bytes, bytes);
    dst[i] = sChannel(v, f.rMask) << 16 | sChannel(v, f.gMask) << 8 | sChannel(v, f.bMask);
  }
}

// The shown part of the primary: all of it in full screen. Windowed, the
// window's client area: the part of the primary just presented into it
// (rect), and elsewhere the window class's black background, never what
// earlier frames left in the primary beside it.
void sGrab(const sDDSurface* primary, const sDDRect* rect)
{
  sPresenter& p = gPresenter;
  int32_t pw = int32_t(primary->Width()), ph = int32_t(primary->Height());
  int32_t x0 = 0, y0 = 0, w = pw, h = ph;
  sDDRect shown = {0, 0, pw, ph};
  sWinRect client;
  if (!p.fullScreen && sWinGetClientRect(p.window, &client)) {
    sWinPoint origin = {0, 0};
    sWinClientToScreen(p.window, &origin);
    x0 = origin.x;
    y0 = origin.y;
    w = client.right;
    h = client.bottom;
    if (rect)
      shown = *rect;
  }
  if (w <= 0 || h <= 0)
    return;
  if (uint32_t(w) != p.frameWidth || uint32_t(h) != p.frameHeight) {
    p.frameWidth = uint32_t(w);
    p.frameHeight = uint32_t(h);
    p.frame.resize(size_t(w) * size_t(h));
  }
  // What is copied: the shown rectangle within the client area and the primary.
  int32_t left = std::max({shown.left, x0, 0}), right = std::min({shown.right, x0 + w, pw});
  int32_t top = std::max({shown.top, y0, 0}), bottom = std::min({shown.bottom, y0 + h, ph});
  if (left != x0 || top != y0 || right != x0 + w || bottom != y0 + h)
    std::fill(p.frame.begin(), p.frame.end(), 0u);
  const sDDPixelFormat& f = primary->Format();
  uint32_t bytes = f.bitCount / 8;
  for (int32_t sy = top; sy < bottom && left < right; sy++) {
    const uint8_t* src = primary->Bits() + size_t(sy) * size_t(primary->Pitch()) + size_t(left) * bytes;
    sConvertRow(src, &p.frame[size_t(sy - y0) * size_t(w) + size_t(left - x0)], uint32_t(right - left), f);
  }
  p.haveFrame = true;
}

void sDropRenderer()
{
  sPresenter& p = gPresenter;
  if (p.texture)
    SDL_DestroyTexture(p.texture);
  if (p.renderer)
    SDL_DestroyRenderer(p.renderer);
  p.texture = nullptr;
  p.renderer = nullptr;
  p.rendererWindow = nullptr;
  p.textureWidth = p.textureHeight = 0;
}

void sWindowGone(sWinHandle window)
{
  if (gPresenter.rendererWindow == window)
    sDropRenderer();
}

void sShow()
{
  sPresenter& p = gPresenter;
  SDL_Window* native = (SDL_Window*)sWinNativeWindow(p.window);
  if (!native)
    return;
  if (p.rendererWindow != p.window) {
    sDropRenderer();
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    uint32_t flags = sClockIsStepped() ? 0 : SDL_RENDERER_PRESENTVSYNC;
    p.renderer = SDL_CreateRenderer(native, -1, flags);
    if (!p.renderer)
      p.renderer = SDL_CreateRenderer(native, -1, SDL_RENDERER_SOFTWARE);
    if (!p.renderer)
      return;
    p.rendererWindow = p.window;
  }
  if (p.textureWidth != p.frameWidth || p.textureHeight != p.frameHeight) {
    if (p.texture)
      SDL_DestroyTexture(p.texture);
    p.texture = SDL_CreateTexture(p.renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                  int(p.frameWidth), int(p.frameHeight));
    if (!p.texture)
      return;
    p.textureWidth = p.frameWidth;
    p.textureHeight = p.frameHeight;
  }
  // Full screen scales the mode to the desktop-size window, keeping aspect.
  SDL_RenderSetLogicalSize(p.renderer, int(p.frameWidth), int(p.frameHeight));
  SDL_UpdateTexture(p.texture, nullptr, p.frame.data(), int(p.frameWidth * 4));
  SDL_SetRenderDrawColor(p.renderer, 0, 0, 0, 255);
  SDL_RenderClear(p.renderer);
  SDL_RenderCopy(p.renderer, p.texture, nullptr, nullptr);
  SDL_RenderPresent(p.renderer);
}

void sDump(uint32_t index)
{
  sPresenter& p = gPresenter;
  if (!p.dumpWanted || index % p.dumpEvery != 0 || !p.haveFrame)
    return;
  if (!p.dumpDir[0]) {
    sWinNoteCaptureLoss(WIN_CAPTURE_FRAME);   // no folder to write to
    return;
  }
  char path[1200];
  std::snprintf(path, sizeof path, "%s/frame-%06u.png", p.dumpDir, index);
  int error = 0;
  if (sDDWritePng(path, p.frame.data(), p.frameWidth, p.frameHeight, &error))
    return;
  sDumpLost("cannot write", path, error);
  sWinNoteCaptureLoss(WIN_CAPTURE_FRAME);
}

void sPresent(sDDSurface* primary, const sDDRect* rect)
{
  sPresenter& p = gPresenter;
  sReadSettings();
  uint32_t index = p.count++;
  sGrab(primary, rect);
  sDump(index);
  if (!sWinIsHeadless())
    sShow();
  // Only now: the frame just shown was made at the time before the step.
  sClockStep();
  sDIScriptFrame(p.count);
  int32_t x, y;
  if (sDIScriptMouse(p.count, &x, &y) && sWinIsWindow(p.window))
    sWinPostMessage(p.window, WIN_WM_MOUSEMOVE, 0, sWinMakeLParam(x, y));
  if (p.closeAfter && p.count >= p.closeAfter && !p.closed && sWinIsWindow(p.window)) {
    p.closed = true;
    sWinPostMessage(p.window, WIN_WM_CLOSE, 0, 0);
  }
}

} // namespace

void sDDInstallPresenter()
{
  sDDSetPresentHook(sPresent);
  sWinSetDestroyHook(sWindowGone);
}

void sDDPresenterSetWindow(void* window, bool fullScreen)
{
  gPresenter.window = window;
  gPresenter.fullScreen = fullScreen;
}

void sDDPresenterReset()
{
  sDropRenderer();
  gPresenter.settingsRead = false;
  gPresenter.dumpFailed = false;
  gPresenter.count = 0;
  gPresenter.closed = false;
  gPresenter.haveFrame = false;
  gPresenter.frameWidth = gPresenter.frameHeight = 0;
  gPresenter.frame.clear();
}

uint32_t sDDPresents()
{
  return gPresenter.count;
}

const uint32_t* sDDPresentedFrame(uint32_t* width, uint32_t* height)
{
  if (!gPresenter.haveFrame)
    return nullptr;
  *width = gPresenter.frameWidth;
  *height = gPresenter.frameHeight;
  return gPresenter.frame.data();
}

namespace {

// Where libpng's bytes go: the file, and the system's reason for the first
// write that failed.
struct sPngSink {
  FILE* file;
  int error;
};

void sPngWrite(png_structp png, png_bytep data, size_t length)
{
  sPngSink* sink = static_cast<sPngSink*>(png_get_io_ptr(png));
  if (std::fwrite(data, 1, length, sink->file) != length) {
    sink->error = errno ? errno : EIO;
    png_error(png, "write");
  }
}

void sPngFlush(png_structp png)
{
  sPngSink* sink = static_cast<sPngSink*>(png_get_io_ptr(png));
  if (std::fflush(sink->file) != 0) {
    sink->error = errno ? errno : EIO;
    png_error(png, "flush");
  }
}

// libpng's errors end the write without a message of their own: the caller
// says why with the system's reason.
[[noreturn]] void sPngError(png_structp png, png_const_charp)
{
  png_longjmp(png, 1);
}

void sPngWarning(png_structp, png_const_charp) {}

// Encodes the picture into the open file; false with the reason in sink.
bool sPngEncode(sPngSink* sink, const uint32_t* pixels, uint32_t width, uint32_t height)
{
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, sPngError, sPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<uint8_t> row(size_t(width) * 3);
  bool ok = png && info && !setjmp(png_jmpbuf(png));
  if (ok) {
    png_set_write_fn(png, sink, sPngWrite, sPngFlush);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < height; y++) {
      for (uint32_t x = 0; x < width; x++) {
        uint32_t v = pixels[size_t(y) * width + x];
        row[x * 3] = uint8_t(v >> 16);
        row[x * 3 + 1] = uint8_t(v >> 8);
        row[x * 3 + 2] = uint8_t(v);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, info ? &info : nullptr);
  if (!ok && !sink->error)
    sink->error = ENOMEM;
  return ok;
}

} // namespace

// Written to a temporary file beside the picture and renamed over it, so that
// a failed write leaves no cut picture and keeps an older one.
bool sDDWritePng(const char* path, const uint32_t* pixels, uint32_t width, uint32_t height, int* error)
{
  std::string temp = std::string(path) + ".tmp";
  sPngSink sink = {std::fopen(temp.c_str(), "wb"), 0};
  bool opened = sink.file != nullptr;
  if (!opened)
    sink.error = errno;
  if (opened && sPngEncode(&sink, pixels, width, height) && std::fflush(sink.file) != 0)
    sink.error = errno;
  if (opened && std::fclose(sink.file) != 0 && !sink.error)
    sink.error = errno;
  if (!sink.error && std::rename(temp.c_str(), path) != 0)
    sink.error = errno;
  if (opened && sink.error)
    std::remove(temp.c_str());
  if (error)
    *error = sink.error;
  return sink.error == 0;
}
