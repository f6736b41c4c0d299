// scene/tool/tool.h - the editing tool's tables and constants, shared by its
// files (panes, menu, commands, list, timelines, spline keys, overlay).
//
// The tool is part of sDirector: four 2D panes (menu, title, list, timeline)
// drawn into bitmaps that the engine lays over the frame as overlays 0-3, a
// pointer as overlay 4, and a 3D overlay of the current spline in view 0.
#pragma once

#include "scene/director.h"

// --- Pages and commands (editid) ----------------------------------------------------

enum : u32 {
  PAGE_SYSTEM = 0x100,
  PAGE_SPLINE_EDITOR = 0x200,
  PAGE_EVENT_DEFINE = 0x300,
  PAGE_EVENT_TIMING = 0x400,
  PAGE_SPLINE_OVERVIEW = 0x500,
  PAGE_MASK = 0xFFFF0000,

  ID_EXIT = 0x1000001,
  ID_PARENT_FOLDER = 0x1000002,
  ID_ROOT_FOLDER = 0x1000003,
  ID_LOAD = 0x1000004,
  ID_SAVE = 0x1000005,
  ID_SPLINE_COPY = 0x5000001,
  ID_SPLINE_PASTE = 0x5000002,
  ID_SPLINE_DELETE = 0x5000003,
  ID_PREVIEW = 0x2000001,
  ID_ADD_KEY_AFTER = 0x2000002,
  ID_ADD_NEW_KEY = 0x2000003,
  ID_DELETE_KEY = 0x2000004,
  ID_KEY_TO_CAMERA = 0x2000005,
  ID_CAMERA_TO_KEY = 0x2000006,
  ID_SET_TIME_TO_KEY = 0x2000007,
  ID_ORBIT_Y = 0x2000008,
  ID_ORBIT_Y2 = 0x2000009,
  ID_ORBIT_Z = 0x2000010,
  ID_ORBIT_Z2 = 0x2000011,
  ID_COPY_KEY = 0x2000020,
  ID_PASTE_KEY = 0x2000021,
  ID_RESET_CAMERA_SPLINE = 0x2000031,
  ID_EVENT_PLAY = 0x3000001,
  ID_RESET_CAMERA_DEFINE = 0x3000011,
  ID_COPY_TEMPLATE = 0x3000002,
  ID_START = 0x4000001,
  ID_RECORD = 0x4000002,
  ID_RESET_CAMERA_TIMING = 0x4000011,
  ID_INSERT_EVENT = 0x4000004,
  ID_DELETE_EVENT = 0x4000005,
  ID_SET_EVENT_TIME = 0x4000006,
  ID_RESET_TIME = 0x4000007,
  ID_SHOW_PATTERNS = 0x4000008,
  ID_COPY_EVENT = 0x4000009,
  ID_FILTER_12 = 0x4000031,
  ID_FILTER_15 = 0x4000034,
};

// The open form of a page id (held in sDirector::page).
inline i32 sOpenPage(u32 id)
{
  return i32(id << 16);
}

// The page's entry of listScrollSave ("System", "Spline Editor", "Event
// Define", "Event Timing", "Spline Overview": the page's number - 1), -1 for none.
inline i32 sScrollSlot(i32 page)
{
  i32 n = i32(u32(page) >> 24) - 1;
  return n >= 0 && n < TOOL_SCROLL_PAGES ? n : -1;
}

// Spline numbers the key cache holds.
inline bool sValidSpline(i32 s)
{
  return s >= 0 && s < TOOL_SPLINES;
}

// --- Menu -----------------------------------------------------------------------------

enum { MENU_END = 0, MENU_PAGE = 1, MENU_SUBPAGE = 2, MENU_COMMAND = 3, MENU_ROWS = 48 };

struct sMenuItem {
  i32 kind;                  // MENU_*; MENU_END ends the table
  u32 id;                    // editid
  i32 hotkey;                // shown only, never compared with keys
  const char* hotkeyLabel;   // right-aligned; "" when none
  const char* label;
  sRect rect;                // within the menu pane, set when drawn
  u8 selected;               // page: open; command: its toggle state
  u8 placed;                 // drawn in the last DrawMenu, so it can be hit
};

extern sMenuItem gMenuItems[MENU_ROWS + 1];

// --- List edit fields --------------------------------------------------------------------

enum { FIELD_DECIMAL = 1, FIELD_CHOICE = 2, FIELD_TEXT = 3, FIELD_HEX = 4, FIELD_ROW = 15 };

struct sEditField {
  u32 page;                  // 0xPP000000
  u32 id;                    // editid
  i32 kind;
  i32 firstColumn, endColumn;
  i32 min, max;
};

extern const sEditField gEditFields[27];

// --- Input, drags ------------------------------------------------------------------------

enum sPressOwner { OWNER_NONE = 0, OWNER_MENU = 1, OWNER_LIST = 2, OWNER_TIMELINE = 3, OWNER_VIEW = 4 };

enum sViewDrag {
  VDRAG_NONE = 0,
  VDRAG_PAN = 1,
  VDRAG_ORBIT = 2,
  VDRAG_ROTATE_KEY = 3,
  VDRAG_MOVE_KEY = 4,
  VDRAG_DISTANCE = 5,
  VDRAG_MOVE_SPLINE = 6,
};

enum sTimelineDrag {
  TDRAG_NONE = 0,
  TDRAG_ZOOM = 1,
  TDRAG_PAN = 2,
  TDRAG_SET_TIME = 3,
  TDRAG_MOVE_KEY = 4,
  TDRAG_MOVE_EVENTS = 5,
};

// The next full-screen mouse read discards its movement.
extern i32 gMouseFirstRead;
// "Copy Spline Key": x, y, z, a, b, c, zoom.
extern i32 gKeyClipboard[7];

// --- Colours (0xAARRGGBB) ------------------------------------------------------------------

enum : u32 {
  TOOL_BACKGROUND = 0xFF204060,
  TOOL_FRAME = 0xFF406080,        // frames, separators, header band, armed field
  TOOL_HIGHLIGHT = 0xFFFFFF00,    // selected menu or list row
  TOOL_TEXT = 0xFFFFFFFF,
  TOOL_TEXT_SELECTED = 0xFF204060,
  TOOL_TEXT_FX = 0xFFFFFF00,      // "special fx" rows of "Event Timing"
  TOOL_CURSOR = 0x7F7F7F00,
};

enum { TOOL_MENU_WIDTH = 160, TOOL_TITLE_HEIGHT = 12, TOOL_LIST_HEIGHT = 122, TOOL_TIMELINE_HEIGHT = 40 };
