// The timeline pane: the active timeline's axis with ticks labelled in
// seconds or in the song's pattern positions, the keys of the current spline
// or the scene's events with their template letters, the current time as a
// red mark; presses that set the time and pick keys or events, and drags
// that move the time, a key or a range of events (the zoom and pan drags sit
// behind the 3D view's drag mode, which the tool never sets).
#include "scene/tool/tool.h"

#include "images/bitmap.h"
#include "images/font.h"

#include <algorithm>

enum { PANE_MARGIN = 16, MIN_SPAN = 100 };

// The part of the active timeline the pane shows: its view; while Render
// Visibility records, the stretch of the view's span that holds the
// recording's time, paged along it within the timeline, so that the time's
// mark stays in sight through the whole recording (the view itself is
// kept, and shown again when the recording ends).
void sDirector::ShownView(i32* start, i32* end) const
{
  const sTimeline& l = *activeTimeline;
  *start = l.viewStart;
  *end = l.viewEnd;
  i64 span = i64(l.viewEnd) - l.viewStart;
  if (mode != MODE_RENDER_VISIBILITY || span <= 0 || span > l.length || (l.time >= *start && l.time <= *end))
    return;
  i64 offset = i64(l.time) - l.viewStart;
  i64 pages = offset >= 0 ? offset / span : -((-offset + span - 1) / span);
  i64 s = std::max(i64(0), std::min(i64(l.viewStart) + pages * span, i64(l.length) - span));
  *start = i32(s);
  *end = i32(s + span);
}

// Column of time t: S on column 16, E on column width - 16.
i32 sDirector::TimelineX(i32 t, i32 width) const
{
  i32 s, e;
  ShownView(&s, &e);
  i64 span = e > s ? i64(e) - s : 1;
  return i32((i64(t) - s) * (width - 2 * PANE_MARGIN) / span) + PANE_MARGIN;
}

void sDirector::DrawMark(sBitmap* b, i32 x, i32 mid, bool highlight, u32 white)
{
  if (highlight) {
    b->Box(white, x - 2, mid - 8, x + 3, mid + 9);
    b->Box(0, x - 1, mid - 7, x + 2, mid + 8);
  }
  b->Box(white, x, mid - 6, x + 1, mid + 7);
}

// The first template equal to the event in all eight fields, or -1.
static i32 sTemplateOf(const sEvent& e, const sEvent* templates)
{
  for (i32 j = 0; j < TOOL_TEMPLATES; j++)
    if (!sCmpMem(&templates[j], &e, sizeof e))
      return j;
  return -1;
}

void sDirector::DrawTimeline()
{
  if (!activeTimeline || !activeTimeline->shown)
    return;
  sBitmap* b = timelineBitmap;
  const sTimeline& l = *activeTimeline;
  i32 tw = b->width, mid = b->height / 2, s, e;
  ShownView(&s, &e);
  u32 grey = b->RGBAToIndex(192, 192, 192, 255), red = b->RGBAToIndex(192, 64, 64, 255);
  u32 white = b->RGBAToIndex(255, 255, 255, 255);
  b->Box(grey, PANE_MARGIN, mid, tw - PANE_MARGIN, mid + 1);
  b->Box(grey, PANE_MARGIN, mid - 8, PANE_MARGIN + 1, mid + 9);
  b->Box(grey, tw - PANE_MARGIN, mid - 8, tw - PANE_MARGIN + 1, mid + 9);
  font->SetTarget(b, b->ColorToIndex(TOOL_TEXT));
  char label[16];
  i32 lastLabel = -100;
  if (page == sOpenPage(PAGE_EVENT_TIMING) && showPatterns) {
    i32 previous = -1;
    for (i32 i = 0; i < TOOL_PATTERN_TIMES; i++) {
      i32 t = patternTimes[i];
      if (t < s || t > e || t == previous)
        continue;
      i32 x = TimelineX(t, tw);
      bool tall = i % 16 == 0;
      b->Box(grey, x, mid - 6, x + 1, tall ? mid + 7 : mid + 4);
      if (tall && x - 6 > lastLabel) {
        sFormat(label, sizeof label, "%02d", i / 16);
        font->Print(x - 6, mid - 18, label, -1);
        lastLabel = x + 9;
      }
      previous = t;
    }
  } else {
    for (i64 t = 0; l.minorTick > 0 && t < l.length; t += l.minorTick)
      if (s < t && t < e) {
        i32 x = TimelineX(i32(t), tw);
        b->Box(grey, x, mid - 3, x + 1, mid + 4);
      }
    for (i64 t = 0; l.majorTick > 0 && t <= l.length; t += l.majorTick) {
      if (t < s || t > e)
        continue;
      i32 x = TimelineX(i32(t), tw);
      b->Box(grey, x, mid - 6, x + 1, mid + 7);
      if (x - 9 > lastLabel) {
        sFormat(label, sizeof label, "%03d", i32(t / 1000));
        font->Print(x - 9, mid - 18, label, -1);
        lastLabel = x + 9;
      }
    }
  }

  if (page == sOpenPage(PAGE_SPLINE_EDITOR) && sValidSpline(currentSpline)) {
    for (i32 i = 0; i < keyCount[currentSpline]; i++) {
      i32 t = keyCache[currentSpline][i]->time;
      if (t >= s && t <= e)
        DrawMark(b, TimelineX(t, tw), mid, i == selectedRow, white);
    }
  } else if (page == sOpenPage(PAGE_EVENT_TIMING)) {
    lastLabel = -100;
    for (i32 i = 0; i < i32(scene->eventCount); i++) {
      const sEvent& ev = *scene->events[i];
      if (ev.time < s || ev.time > e)
        continue;
      i32 x = TimelineX(ev.time, tw);
      DrawMark(b, x, mid, i == selectedRow || (selectedRow < i && i <= rangeEnd), white);
      i32 j = sTemplateOf(ev, templates);
      if (x - 3 > lastLabel && j >= 0) {
        char letter[2] = {char(j < 26 ? 'A' + j : 'a' + j - 26), 0};
        font->Print(x - 3, mid + 10, letter, 1);
        lastLabel = x + 3;
      }
    }
  }
  if (l.time >= s && l.time <= e) {
    i32 x = TimelineX(l.time, tw);
    b->Box(red, x, mid - 6, x + 1, mid + 7);
  }
}

void sDirector::PressTimeline(i32 x, u32 presses)
{
  timelineDragScale = presses == 2 ? 8 : 1;
  if (timelineDrag || !activeTimeline)
    return;
  timelineDragX = rawX;
  timelineDragY = rawY;
  sTimeline& l = *activeTimeline;
  if (viewDragMode == VDRAG_PAN) {
    timelineDrag = TDRAG_ZOOM;
    timelineDragStart = l.viewEnd - l.viewStart;
    return;
  }
  if (viewDragMode == VDRAG_MOVE_KEY) {
    timelineDrag = TDRAG_PAN;
    timelineDragStart = (l.viewStart + l.viewEnd) / 2;
    return;
  }
  timelineDragStart = l.time;
  timelineDrag = TDRAG_SET_TIME;
  i32 tw = timelineRect.right - timelineRect.left;
  if (page == sOpenPage(PAGE_SPLINE_EDITOR) && sValidSpline(currentSpline)) {
    for (i32 i = 0; i < keyCount[currentSpline]; i++) {
      i32 kx = TimelineX(keyCache[currentSpline][i]->time, tw);
      if (kx >= x - 2 && kx <= x + 2) {
        selectedRow = i;
        timelineDragStart = keyCache[currentSpline][i]->time;
        timelineDrag = TDRAG_MOVE_KEY;
        listDirty = 1;
      }
    }
  } else if (page == sOpenPage(PAGE_EVENT_TIMING)) {
    for (i32 j = 0; j < i32(scene->eventCount); j++) {
      i32 ex = TimelineX(scene->events[j]->time, tw);
      if (ex >= x - 2 && ex <= x + 2) {
        if (presses == 1)
          selectedRow = j;
        else
          timelineDrag = TDRAG_MOVE_EVENTS;
        rangeEnd = j;
        listDirty = 1;
      }
    }
  }
}

// The view's span kept inside the timeline's length after a zoom or pan.
static void sFitView(sTimeline& l, i32 centre, i32 span)
{
  l.viewStart = centre - span / 2;
  l.viewEnd = l.viewStart + span;
  if (l.viewStart < 0) {
    l.viewStart = 0;
    l.viewEnd = span;
  }
  if (l.viewEnd >= l.length) {
    l.viewEnd = l.length;
    l.viewStart = l.viewEnd - span;
  }
}

void sDirector::DragTimeline(i32 x, u32 buttons)
{
  i32 d = x - timelineDragX;
  if (activeTimeline) {
    sTimeline& l = *activeTimeline;
    i32 scale = timelineDragScale;
    switch (timelineDrag) {
    case TDRAG_ZOOM: {
      i32 span = sClamp(timelineDragStart + d * scale * 64, l.length, MIN_SPAN);
      sFitView(l, (l.viewStart + l.viewEnd) / 2, span);
      break;
    }
    case TDRAG_PAN: {
      i32 span = l.viewEnd - l.viewStart < l.length ? l.viewEnd - l.viewStart : l.length;
      sFitView(l, timelineDragStart - d * scale * 16, span);
      break;
    }
    case TDRAG_SET_TIME:
      l.time = sClamp(timelineDragStart + d * scale * 16, l.length, 0);
      break;
    case TDRAG_MOVE_KEY: {
      sMarker* key = GetSelectedKey();
      if (key) {
        i32 previous = selectedRow > 0 ? keyCache[currentSpline][selectedRow - 1]->time : 0;
        i32 next = selectedRow + 1 < keyCount[currentSpline] ? keyCache[currentSpline][selectedRow + 1]->time
                                                               : 999999;
        key->time = sClamp(timelineDragStart + d * 16, next, previous);
      }
      listDirty = 1;
      break;
    }
    case TDRAG_MOVE_EVENTS:
      if (selectedRow >= 0 && selectedRow <= rangeEnd && rangeEnd < i32(scene->eventCount))
        for (i32 i = selectedRow; i <= rangeEnd; i++)
          scene->events[i]->time = sClamp(scene->events[i]->time + d * 16, l.length, 0);
      timelineDragX = x;
      listDirty = 1;
      break;
    default:
      break;
    }
    timelineDirty = 1;
  }
  if (buttons)
    return;
  if (timelineDrag == TDRAG_SET_TIME && page == sOpenPage(PAGE_EVENT_TIMING) && activeTimeline)
    SetTime(activeTimeline->time);
  if (timelineDrag == TDRAG_MOVE_EVENTS)
    SortEvents();
  timelineDrag = TDRAG_NONE;
}
