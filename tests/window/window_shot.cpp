// window_shot: finds the top-level X window with a given title, checks its
// client size and that it shows one uniform colour (a cleared frame), saves
// a screenshot of it as PNG and asks it to close (WM_DELETE_WINDOW), as a
// person closing the window would.
//
//   window_shot TITLE WIDTH HEIGHT RRGGBB OUT.png TIMEOUT_SECONDS [X:Y]
//
// With X:Y only the pixel there must show the colour (a frame with more on it).
// Exit 0 when everything holds, 1 with a message otherwise.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

static Window sFind(Display* display, Window w, const char* title)
{
  char* name = nullptr;
  if (XFetchName(display, w, &name) && name) {
    bool match = std::strcmp(name, title) == 0;
    XFree(name);
    if (match)
      return w;
  }
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, w, &root, &parent, &children, &count))
    return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; i++)
    found = sFind(display, children[i], title);
  if (children)
    XFree(children);
  return found;
}

static std::vector<uint32_t> sGrab(Display* display, Window w, int width, int height)
{
  std::vector<uint32_t> pixels;
  XImage* image = XGetImage(display, w, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
  if (!image)
    return pixels;
  pixels.resize(size_t(width) * size_t(height));
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++)
      pixels[size_t(y) * width + x] = uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF;
  XDestroyImage(image);
  return pixels;
}

static bool sWritePng(const char* path, const std::vector<uint32_t>& pixels, int width, int height)
{
  FILE* file = std::fopen(path, "wb");
  if (!file)
    return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, unsigned(width), unsigned(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(size_t(width) * 3);
  for (int y = 0; y < height; y++) {
    for (int x = 0; x < width; x++) {
      uint32_t v = pixels[size_t(y) * width + x];
      row[x * 3] = uint8_t(v >> 16);
      row[x * 3 + 1] = uint8_t(v >> 8);
      row[x * 3 + 2] = uint8_t(v);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

static bool sUniform(const std::vector<uint32_t>& pixels, uint32_t colour, size_t* wrong)
{
  *wrong = 0;
  for (uint32_t p : pixels)
    if (p != colour)
      ++*wrong;
  return !pixels.empty() && *wrong == 0;
}

// Windows come and go while the tree is walked; such errors are not ours.
static int sIgnoreErrors(Display*, XErrorEvent*)
{
  return 0;
}

int main(int argc, char** argv)
{
  if (argc != 7 && argc != 8) {
    std::fprintf(stderr, "usage: window_shot TITLE WIDTH HEIGHT RRGGBB OUT.png TIMEOUT_SECONDS [X:Y]\n");
    return 1;
  }
  int px = -1, py = -1;
  if (argc == 8 && std::sscanf(argv[7], "%d:%d", &px, &py) != 2) {
    std::fprintf(stderr, "window_shot: <%s> is no X:Y\n", argv[7]);
    return 1;
  }
  const char* title = argv[1];
  int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
  uint32_t colour = uint32_t(std::strtoul(argv[4], nullptr, 16));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[6]));
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "window_shot: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(sIgnoreErrors);
  Window w = 0;
  std::vector<uint32_t> pixels;
  XWindowAttributes attributes = {};
  size_t wrong = 0;
  bool shown = false;
  while (std::chrono::steady_clock::now() < deadline) {
    w = sFind(display, DefaultRootWindow(display), title);
    if (w && XGetWindowAttributes(display, w, &attributes) && attributes.map_state == IsViewable &&
        attributes.width == width && attributes.height == height) {
      pixels = sGrab(display, w, width, height);
      bool pixelShows = px >= 0 && px < width && py >= 0 && py < height && pixels.size() == size_t(width) * height &&
                        (pixels[size_t(py) * width + px] & 0xFFFFFF) == colour;
      if (px >= 0 ? pixelShows : sUniform(pixels, colour, &wrong)) {
        shown = true;
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!w) {
    std::fprintf(stderr, "window_shot: no window titled <%s> appeared\n", title);
    return 1;
  }
  if (!pixels.empty())
    sWritePng(argv[5], pixels, width, height);
  if (!shown) {
    std::fprintf(stderr, "window_shot: window <%s> is %dx%d (%s), %zu pixels differ from %06X\n", title,
                 attributes.width, attributes.height, attributes.map_state == IsViewable ? "viewable" : "not viewable",
                 wrong, colour);
    return 1;
  }
  // Close it as the window manager's close button would.
  XEvent e = {};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, w, False, NoEventMask, &e);
  XFlush(display);
  XCloseDisplay(display);
  std::printf("window_shot: <%s> %dx%d shows %06X; screenshot %s; close sent\n", title, width, height, colour, argv[5]);
  return 0;
}
