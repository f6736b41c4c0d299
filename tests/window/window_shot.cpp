// window_shot: drives and checks a real X window step by step, as a person
// would: finds the top-level window with the title, then runs the steps:
//   expect=WxH:RRGGBB[:PWxPH:PPPPPP]  waits until the window is W x H and shows
//                     RRGGBB everywhere, or PPPPPP in its top-left PW x PH and
//                     RRGGBB around it (the window's background)
//   move=X,Y          moves it (there is no window manager under Xvfb)
//   resize=WxH        resizes it
//   unfocus, focus    takes the input focus away to the root window, or gives
//                     it back: the program is deactivated and activated
//   pixel=X,Y:RRGGBB  waits until the window's pixel at X, Y shows RRGGBB
//   shown             waits until the window is viewable (with any picture)
//   drawn=FILE.png    waits until the window shows a picture, neither one colour
//                     all over (as an empty window or a fill is) nor dark (the
//                     mean of its channels above 12 of 255), and saves it
//   wait=MS           gives the program time to take in what it was told
//   shot=FILE.png     saves a screenshot
//   key=NAME          presses and releases the key of the X key name (space,
//                     Escape, 1, ...) in the window
//   press=NAME:SPEC   presses the key every half second until the window is
//                     as expect=SPEC wants (a key that selects what is shown)
//   close             asks it to close (WM_DELETE_WINDOW), as a close button would
//   dialog            waits for a dialog window (a message box) with the title
//                     and takes it for the steps after it
//   inside            checks that the window lies wholly on the screen
//
//   window_shot TITLE TIMEOUT_SECONDS STEP...
//
// Exit 0 when every step holds; 1 with a message otherwise, the failing
// picture saved as fail-N.png (N the step's number).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

typedef std::chrono::steady_clock sClock;

struct sPicture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;   // 0xRRGGBB
};

// What an expect step wants: the window's size and background, and the
// picture in its top-left corner (none when pictureWidth is 0).
struct sExpect {
  int width = 0, height = 0;
  uint32_t background = 0;
  int pictureWidth = 0, pictureHeight = 0;
  uint32_t picture = 0;
};

Display* gDisplay = nullptr;
const char* gTitle = "";
Window gWindow = 0;
int gTimeout = 30;
bool gDialog = false;   // only a dialog window with the title is taken

// A window that says it is a dialog (_NET_WM_WINDOW_TYPE_DIALOG), as a message box does.
bool sIsDialog(Window w)
{
  Atom type = XInternAtom(gDisplay, "_NET_WM_WINDOW_TYPE", False);
  Atom dialog = XInternAtom(gDisplay, "_NET_WM_WINDOW_TYPE_DIALOG", False);
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool is = false;
  if (XGetWindowProperty(gDisplay, w, type, 0, 16, False, XA_ATOM, &actual, &format, &count, &after, &data) ==
        Success && data) {
    const Atom* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count && !is; i++)
      is = atoms[i] == dialog;
  }
  if (data)
    XFree(data);
  return is;
}

// The window's title: WM_NAME, or _NET_WM_NAME where WM_NAME is not plain
// text (a message box names itself in UTF-8).
std::string sName(Window w)
{
  std::string name;
  char* text = nullptr;
  if (XFetchName(gDisplay, w, &text) && text)
    name = text;
  if (text)
    XFree(text);
  if (!name.empty())
    return name;
  Atom netName = XInternAtom(gDisplay, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(gDisplay, "UTF8_STRING", False);
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(gDisplay, w, netName, 0, 256, False, utf8, &actual, &format, &count, &after, &data) ==
        Success && data && format == 8)
    name.assign(reinterpret_cast<const char*>(data), count);
  if (data)
    XFree(data);
  return name;
}

Window sFind(Window w, const char* title)
{
  if (sName(w) == title && (!gDialog || sIsDialog(w)))
    return w;
  Window root, parent, *children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(gDisplay, w, &root, &parent, &children, &count))
    return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; i++)
    found = sFind(children[i], title);
  if (children)
    XFree(children);
  return found;
}

// The window is looked up again before every use: SDL may replace its X
// window (for a renderer that needs another visual), keeping the title.
void sTrack()
{
  if (Window w = sFind(DefaultRootWindow(gDisplay), gTitle))
    gWindow = w;
}

// What a check says when it could never read the window's pixels.
const char* const UNREADABLE = "the window could not be read (not shown, or not all on the screen)";

// The window's pixels, when it is viewable and all on the screen (X reads no
// window that reaches past the screen's edge).
bool sGrab(sPicture* picture)
{
  sTrack();
  XWindowAttributes a = {};
  if (!XGetWindowAttributes(gDisplay, gWindow, &a) || a.map_state != IsViewable)
    return false;
  XImage* image = XGetImage(gDisplay, gWindow, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes, ZPixmap);
  if (!image)
    return false;
  picture->width = a.width;
  picture->height = a.height;
  picture->pixels.resize(size_t(a.width) * size_t(a.height));
  for (int y = 0; y < a.height; y++)
    for (int x = 0; x < a.width; x++)
      picture->pixels[size_t(y) * a.width + x] = uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF;
  XDestroyImage(image);
  return true;
}

bool sWritePng(const std::string& path, const sPicture& p)
{
  FILE* file = std::fopen(path.c_str(), "wb");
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
  png_set_IHDR(png, info, unsigned(p.width), unsigned(p.height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(size_t(p.width) * 3);
  for (int y = 0; y < p.height; y++) {
    for (int x = 0; x < p.width; x++) {
      uint32_t v = p.pixels[size_t(y) * p.width + x];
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

// Pixels that differ from what is expected; the first of them in *at.
size_t sWrong(const sPicture& p, const sExpect& e, int* atX, int* atY)
{
  size_t wrong = 0;
  for (int y = 0; y < p.height; y++) {
    for (int x = 0; x < p.width; x++) {
      bool inPicture = x < e.pictureWidth && y < e.pictureHeight;
      if (p.pixels[size_t(y) * p.width + x] == (inPicture ? e.picture : e.background))
        continue;
      if (wrong++ == 0) {
        *atX = x;
        *atY = y;
      }
    }
  }
  return wrong;
}

bool sParseExpect(const char* text, sExpect* e)
{
  unsigned background = 0, picture = 0;
  int n = std::sscanf(text, "%dx%d:%x:%dx%d:%x", &e->width, &e->height, &background, &e->pictureWidth,
                      &e->pictureHeight, &picture);
  e->background = background;
  e->picture = picture;
  return n == 3 || n == 6;
}

// The key code of an X key name (space, Escape, 1, ...); 0 when none.
KeyCode sKeyCode(const char* name)
{
  KeySym sym = XStringToKeysym(name);
  return sym == NoSymbol ? 0 : XKeysymToKeycode(gDisplay, sym);
}

// Presses and releases the key in the window.
void sPressKey(KeyCode code)
{
  XEvent e = {};
  e.xkey.window = gWindow;
  e.xkey.root = DefaultRootWindow(gDisplay);
  e.xkey.time = CurrentTime;
  e.xkey.same_screen = True;
  e.xkey.keycode = code;
  e.xkey.type = KeyPress;
  XSendEvent(gDisplay, gWindow, True, KeyPressMask, &e);
  e.xkey.type = KeyRelease;
  XSendEvent(gDisplay, gWindow, True, KeyReleaseMask, &e);
  XSync(gDisplay, False);
}

// Grabs the window until what it shows holds, or the timeout passes; the
// last picture stays in *p. With a key, presses it every half second
// meanwhile (a program takes no key until it has the focus).
bool sWaitUntil(sPicture* p, const std::function<bool(const sPicture&)>& holds, KeyCode key = 0)
{
  auto deadline = sClock::now() + std::chrono::seconds(gTimeout);
  auto press = sClock::now();
  do {
    if (key && sClock::now() >= press) {
      sPressKey(key);
      press = sClock::now() + std::chrono::milliseconds(500);
    }
    if (sGrab(p) && holds(*p))
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (sClock::now() < deadline);
  return false;
}

// The failing picture as fail-N.png; its name.
std::string sSaveFailure(int step, const sPicture& p)
{
  std::string path = "fail-" + std::to_string(step) + ".png";
  if (!p.pixels.empty())
    sWritePng(path, p);
  return path;
}

bool sExpectStep(int step, const char* text, KeyCode key)
{
  sExpect e;
  if (!sParseExpect(text, &e)) {
    std::fprintf(stderr, "window_shot: bad expect=%s\n", text);
    return false;
  }
  sPicture p;
  size_t wrong = 0;
  int x = 0, y = 0;
  auto holds = [&](const sPicture& q) {
    return q.width == e.width && q.height == e.height && (wrong = sWrong(q, e, &x, &y)) == 0;
  };
  if (sWaitUntil(&p, holds, key))
    return true;
  std::string path = sSaveFailure(step, p);
  if (p.pixels.empty())
    std::fprintf(stderr, "window_shot: step %d expect=%s: %s\n", step, text, UNREADABLE);
  else if (p.width != e.width || p.height != e.height)
    std::fprintf(stderr, "window_shot: step %d expect=%s: the window is %dx%d\n", step, text, p.width, p.height);
  else
    std::fprintf(stderr, "window_shot: step %d expect=%s: %zu pixels differ, the first at (%d, %d): %06X; see %s\n",
                 step, text, wrong, x, y, p.pixels[size_t(y) * p.width + x], path.c_str());
  return false;
}

bool sPixelStep(int step, const char* text)
{
  int x = 0, y = 0;
  unsigned colour = 0;
  if (std::sscanf(text, "%d,%d:%x", &x, &y, &colour) != 3 || x < 0 || y < 0) {
    std::fprintf(stderr, "window_shot: bad pixel=%s\n", text);
    return false;
  }
  auto inside = [&](const sPicture& q) { return x < q.width && y < q.height; };
  sPicture p;
  if (sWaitUntil(&p, [&](const sPicture& q) { return inside(q) && q.pixels[size_t(y) * q.width + x] == colour; }))
    return true;
  std::string path = sSaveFailure(step, p);
  if (p.pixels.empty())
    std::fprintf(stderr, "window_shot: step %d pixel=%s: %s\n", step, text, UNREADABLE);
  else if (!inside(p))
    std::fprintf(stderr, "window_shot: step %d pixel=%s: the window is %dx%d\n", step, text, p.width, p.height);
  else
    std::fprintf(stderr, "window_shot: step %d pixel=%s: the pixel is %06X; see %s\n", step, text,
                 p.pixels[size_t(y) * p.width + x], path.c_str());
  return false;
}

// The mean of the picture's red, green and blue levels, 0 to 255.
double sMeanLevel(const sPicture& p)
{
  double sum = 0;
  for (uint32_t v : p.pixels)
    sum += ((v >> 16 & 255) + (v >> 8 & 255) + (v & 255)) / 3.0;
  return p.pixels.empty() ? 0 : sum / double(p.pixels.size());
}

bool sOneColour(const sPicture& p)
{
  return std::all_of(p.pixels.begin(), p.pixels.end(), [&](uint32_t v) { return v == p.pixels[0]; });
}

bool sDrawnStep(int step, const char* path)
{
  sPicture p;
  if (sWaitUntil(&p, [](const sPicture& q) { return !sOneColour(q) && sMeanLevel(q) > 12.0; }))
    return sWritePng(path, p);
  std::fprintf(stderr, "window_shot: step %d drawn=%s: no picture (%s, mean level %.1f)\n", step, path,
               sOneColour(p) ? "one colour" : "several colours", sMeanLevel(p));
  return false;
}

// Waits until a dialog with the title is shown, and takes it.
bool sDialogStep(int step)
{
  gDialog = true;
  auto deadline = sClock::now() + std::chrono::seconds(gTimeout);
  do {
    XWindowAttributes a = {};
    if (Window w = sFind(DefaultRootWindow(gDisplay), gTitle)) {
      if (XGetWindowAttributes(gDisplay, w, &a) && a.map_state == IsViewable) {
        gWindow = w;
        return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (sClock::now() < deadline);
  std::fprintf(stderr, "window_shot: step %d: no dialog titled <%s> was shown\n", step, gTitle);
  return false;
}

// The window's rectangle on the root window lies within the screen.
bool sInsideStep(int step)
{
  XWindowAttributes a = {};
  Window child = 0;
  int x = 0, y = 0;
  if (!XGetWindowAttributes(gDisplay, gWindow, &a) ||
      !XTranslateCoordinates(gDisplay, gWindow, DefaultRootWindow(gDisplay), 0, 0, &x, &y, &child)) {
    std::fprintf(stderr, "window_shot: step %d inside: the window is gone\n", step);
    return false;
  }
  int screenWidth = DisplayWidth(gDisplay, DefaultScreen(gDisplay));
  int screenHeight = DisplayHeight(gDisplay, DefaultScreen(gDisplay));
  bool inside = x >= 0 && y >= 0 && x + a.width <= screenWidth && y + a.height <= screenHeight;
  std::fprintf(inside ? stdout : stderr,
               "window_shot: step %d: the window is %dx%d from %d,%d to %d,%d on a %dx%d screen%s\n", step,
               a.width, a.height, x, y, x + a.width, y + a.height, screenWidth, screenHeight,
               inside ? "" : ": not inside it");
  return inside;
}

void sClose()
{
  XEvent e = {};
  e.xclient.type = ClientMessage;
  e.xclient.window = gWindow;
  e.xclient.message_type = XInternAtom(gDisplay, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(XInternAtom(gDisplay, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(gDisplay, gWindow, False, NoEventMask, &e);
}

bool sRunStep(int step, const char* text)
{
  int a = 0, b = 0;
  bool ok = true;
  sTrack();
  char name[32] = "";
  if (std::strncmp(text, "expect=", 7) == 0) {
    ok = sExpectStep(step, text + 7, 0);
  } else if (std::sscanf(text, "press=%31[^:]:", name) == 1) {
    KeyCode key = sKeyCode(name);
    ok = key && sExpectStep(step, text + 7 + std::strlen(name), key);
    if (!key)
      std::fprintf(stderr, "window_shot: step %d: no key %s\n", step, name);
  } else if (std::strncmp(text, "pixel=", 6) == 0) {
    ok = sPixelStep(step, text + 6);
  } else if (std::sscanf(text, "move=%d,%d", &a, &b) == 2) {
    XMoveWindow(gDisplay, gWindow, a, b);
  } else if (std::sscanf(text, "resize=%dx%d", &a, &b) == 2) {
    XResizeWindow(gDisplay, gWindow, unsigned(a), unsigned(b));
  } else if (std::strcmp(text, "focus") == 0) {
    XSetInputFocus(gDisplay, gWindow, RevertToPointerRoot, CurrentTime);
  } else if (std::strcmp(text, "unfocus") == 0) {
    XSetInputFocus(gDisplay, DefaultRootWindow(gDisplay), RevertToPointerRoot, CurrentTime);
  } else if (std::strcmp(text, "shown") == 0) {
    sPicture p;
    ok = sWaitUntil(&p, [](const sPicture&) { return true; });
    if (!ok)
      std::fprintf(stderr, "window_shot: step %d: the window was not shown\n", step);
  } else if (std::sscanf(text, "wait=%d", &a) == 1) {
    std::this_thread::sleep_for(std::chrono::milliseconds(a));
  } else if (std::strncmp(text, "drawn=", 6) == 0) {
    ok = sDrawnStep(step, text + 6);
  } else if (std::strncmp(text, "shot=", 5) == 0) {
    sPicture p;
    ok = sGrab(&p) && sWritePng(text + 5, p);
  } else if (std::sscanf(text, "key=%31s", name) == 1) {
    KeyCode key = sKeyCode(name);
    if (key)
      sPressKey(key);
    else
      std::fprintf(stderr, "window_shot: step %d: no key %s\n", step, name);
    ok = key != 0;
  } else if (std::strcmp(text, "close") == 0) {
    sClose();
  } else if (std::strcmp(text, "dialog") == 0) {
    ok = sDialogStep(step);
  } else if (std::strcmp(text, "inside") == 0) {
    ok = sInsideStep(step);
  } else {
    std::fprintf(stderr, "window_shot: unknown step %s\n", text);
    ok = false;
  }
  XSync(gDisplay, False);
  return ok;
}

// Windows come and go while the tree is walked; such errors are not ours.
int sIgnoreErrors(Display*, XErrorEvent*)
{
  return 0;
}

} // namespace

int main(int argc, char** argv)
{
  if (argc < 3) {
    std::fprintf(stderr, "usage: window_shot TITLE TIMEOUT_SECONDS STEP...\n");
    return 1;
  }
  const char* title = gTitle = argv[1];
  gTimeout = std::atoi(argv[2]);
  gDisplay = XOpenDisplay(nullptr);
  if (!gDisplay) {
    std::fprintf(stderr, "window_shot: cannot open the display\n");
    return 1;
  }
  XSetErrorHandler(sIgnoreErrors);
  auto deadline = sClock::now() + std::chrono::seconds(gTimeout);
  while (!(gWindow = sFind(DefaultRootWindow(gDisplay), title)) && sClock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!gWindow) {
    std::fprintf(stderr, "window_shot: no window titled <%s> appeared\n", title);
    return 1;
  }
  for (int i = 3; i < argc; i++) {
    if (!sRunStep(i - 2, argv[i]))
      return 1;
    std::printf("window_shot: step %d %s\n", i - 2, argv[i]);
  }
  XCloseDisplay(gDisplay);
  return 0;
}
