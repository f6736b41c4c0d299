// The commands of "Spline Editor" and "Spline Overview": previews, key
// insertion and removal, camera and key exchange, the four orbit commands,
// the key clipboard; copying, pasting and clearing whole splines.
#include "scene/tool/tool.h"

// Runs the spline commands on the selected row, which is a key or a whole spline depending on the
// page. Commands that add, remove or retime keys call CollectKeys afterwards, because keyCache and
// keyCount are stale until then. Single new keys and the 17 of OrbitKeys go in through InsertKey.
// Two clipboards are used: these seven pose values for a key, in the order x, y, z, a, b, c, zoom,
// and splineClipboard for a spline's row.
i32 gKeyClipboard[7];

// The visibility mask stays on whichever key is first in time; a spline's
// first key starts with objects 0-15 shown.
void sDirector::InsertKey(sMarker* key)
{
  bool had = sValidSpline(currentSpline) && keyCount[currentSpline] > 0;
  // Read before the new key goes in: if that key lands ahead of the old first one, it has to take
  // over this mask. With a key at 500 and a new one at 0, the one at 0 receives it.
  u32 saved = had ? keyCache[currentSpline][0]->visibility : 0xFFFF;
  scene->AddMarker(key);
  CollectKeys();
  if (sValidSpline(currentSpline) && keyCount[currentSpline] > 0)
    keyCache[currentSpline][0]->visibility = saved;
}

static sMarker* sNewMarker()
{
  sMarker* m = new sMarker;
  m->Clear();
  return m;
}

// Leaves time, spline and visibility alone, so it serves both for a new key and for overwriting a
// placed one.
static void sPoseFromCamera(sMarker* m, const sDirector& d)
{
  m->x = d.camPosition[0];
  m->y = d.camPosition[1];
  m->z = d.camPosition[2];
  m->a = d.yaw;
  m->b = d.pitch;
  m->c = d.roll;
  m->zoom = d.zoom;
}

// 17 keys on a circle around the orbit centre, 1000 ms apart, the key's angle
// and the orbit angle advancing together by a sixteenth of a turn.
void sDirector::OrbitKeys(u32 id)
{
  if (!activeTimeline)
    return;
  sVector z = {camMatrix.m[2][0], camMatrix.m[2][1], camMatrix.m[2][2]};
  sVector centre = {camPosition[0] + sFixMul(z.x, orbitDistance), camPosition[1] + sFixMul(z.y, orbitDistance),
                    camPosition[2] + sFixMul(z.z, orbitDistance)};
  sVector v = {centre.x - camPosition[0], centre.y - camPosition[1], centre.z - camPosition[2]};
  bool aroundY = id == ID_ORBIT_Y || id == ID_ORBIT_Y2;
  // 0x10000 is a full turn, so k = 16 lands on the place of k = 0 and closes the circle at 16000
  // ms.
  for (i32 k = 0; k <= 16; k++) {
    sMatrix r;
    if (id == ID_ORBIT_Y)
      r.SetRotation(0x1000 * k, 0, 0);
    else if (id == ID_ORBIT_Y2)
      r.SetRotation(-0x1000 * k, 0, 0);
    else if (id == ID_ORBIT_Z)
      r.SetRotation(0, 0x8000 - 0x1000 * k, 0);
    else
      r.SetRotation(0, 0x8000 + 0x1000 * k, 0);
    sVector p = v;
    p.Transform(r);
    sMarker* m = sNewMarker();
    m->time = 1000 * k;
    m->spline = currentSpline;
    m->zoom = zoom;
    m->x = p.x + centre.x;
    m->y = aroundY ? camPosition[1] : p.y + centre.y;
    m->z = p.z + centre.z;
    // The Y orbits start at centre + v, across the centre from the camera, so the key is turned by
    // half a turn, 0x8000, to look back at the centre.
    m->a = aroundY ? (yaw - 0x8000) & 0xFFFF : yaw;
    m->b = aroundY ? pitch : pitch & 0xFFFF;
    m->c = roll;
    InsertKey(m);
    if (id == ID_ORBIT_Y)
      yaw = (yaw + 0x1000) & 0xFFFF;
    else if (id == ID_ORBIT_Y2)
      yaw = (yaw - 0x1000) & 0xFFFF;
    else if (id == ID_ORBIT_Z)
      pitch = (pitch - 0x1000) & 0xFFFF;
    else
      pitch = (pitch + 0x1000) & 0xFFFF;
  }
  listDirty = 1;
}

u32 sDirector::DoSplineCommand(u32 id, u8 toggle)
{
  sMarker* key = GetSelectedKey();
  switch (id) {
  case ID_SPLINE_COPY:
    // Only the row number is kept; the keys are taken by PasteSpline when the paste is made.
    splineClipboard = selectedRow;
    break;
  case ID_SPLINE_PASTE:
    currentSpline = selectedRow;
    PasteSpline(splineClipboard, selectedRow);
    CollectKeys();
    listDirty = 1;
    break;
  case ID_SPLINE_DELETE: {
    i32 old = selectedRow;
    currentSpline = selectedRow;
    ClearSpline(selectedRow);
    CollectKeys();
    listDirty = 1;
    // Moves on to the next row, so repeated deletes clear one spline after another; past the last
    // row DrawList drops the selection.
    selectedRow = rangeEnd = currentSpline = old + 1;
    break;
  }
  case ID_PREVIEW:
    EndVisibilityModesFor(id);   // on or off, the preview sets its mode
    toggle = !toggle;
    if (toggle && sValidSpline(currentSpline) && keyCount[currentSpline] >= 2) {
      scene->ResetTracks();
      sEvent e;
      e.kind = EVENT_START_SPLINE;
      e.track = 15;
      e.nr = currentSpline;
      e.frame = 0;
      e.time = 0;
      e.duration = keyCache[currentSpline][keyCount[currentSpline] - 1]->time;
      scene->ApplyEvent(e);
      modeStart = GetTime();
      mode = MODE_SPLINE_PREVIEW;
      if (activeTimeline)
        activeTimeline->time = 0;
    } else {
      scene->ResetTracks();
      ResetEffects();
      mode = MODE_IDLE;
    }
    break;
  case ID_ADD_KEY_AFTER: {
    sMarker* next = nullptr;
    if (key && selectedRow + 1 < keyCount[currentSpline])
      next = keyCache[currentSpline][selectedRow + 1];
    if (!next)
      break;
    sMarker* m = new sMarker(*key);
    // Halved before adding so that two large values cannot overflow 32 bits: 0x60000000 twice
    // would, while 0x30000000 + 0x30000000 fits.
    m->x = key->x / 2 + next->x / 2;
    m->y = key->y / 2 + next->y / 2;
    m->z = key->z / 2 + next->z / 2;
    m->a = key->a / 2 + next->a / 2;
    m->b = key->b / 2 + next->b / 2;
    m->c = key->c / 2 + next->c / 2;
    m->zoom = key->zoom / 2 + next->zoom / 2;
    m->time = (key->time + next->time) / 2;
    InsertKey(m);
    listDirty = 1;
    break;
  }
  case ID_ADD_NEW_KEY: {
    if (!activeTimeline)
      break;
    sMarker* m = sNewMarker();
    m->time = activeTimeline->time;
    sPoseFromCamera(m, *this);
    m->spline = currentSpline;
    activeTimeline->time += 500;
    if (activeTimeline->time > activeTimeline->viewEnd)
      activeTimeline->time = activeTimeline->viewEnd;
    timelineDirty = 1;
    InsertKey(m);
    listDirty = 1;
    break;
  }
  case ID_DELETE_KEY: {
    if (!key)
      break;
    // Taken before the removal, because the deleted key may be the first one, and its mask has to
    // pass to the key that follows.
    u32 saved = keyCache[currentSpline][0]->visibility;
    scene->RemMarker(key);
    CollectKeys();
    if (keyCount[currentSpline] > 0)
      keyCache[currentSpline][0]->visibility = saved;
    listDirty = 1;
    break;
  }
  case ID_KEY_TO_CAMERA:
    if (key) {
      camPosition[0] = key->x;
      camPosition[1] = key->y;
      camPosition[2] = key->z;
      yaw = key->a;
      pitch = key->b;
      roll = key->c;
      zoom = key->zoom;
      // OrbitKeys and DrawOverlay read the view axis from camMatrix, so it has to follow the new
      // angles.
      camMatrix.SetRotation(yaw, pitch, roll);
    }
    break;
  case ID_CAMERA_TO_KEY:
    if (key) {
      sPoseFromCamera(key, *this);
      listDirty = 1;
    }
    break;
  case ID_SET_TIME_TO_KEY:
    if (key && activeTimeline) {
      key->time = activeTimeline->time;
      CollectKeys();
      listDirty = timelineDirty = 1;
    }
    break;
  case ID_ORBIT_Y:
  case ID_ORBIT_Y2:
  case ID_ORBIT_Z:
  case ID_ORBIT_Z2:
    OrbitKeys(id);
    break;
  case ID_COPY_KEY:
    if (key) {
      const i32 values[7] = {key->x, key->y, key->z, key->a, key->b, key->c, key->zoom};
      sCopyMem(gKeyClipboard, values, sizeof values);
    }
    break;
  case ID_PASTE_KEY:
    // Only the pose is replaced; time, spline and visibility stay. Before any copy the clipboard
    // is all zeros, and so is the pasted pose.
    if (key) {
      key->x = gKeyClipboard[0];
      key->y = gKeyClipboard[1];
      key->z = gKeyClipboard[2];
      key->a = gKeyClipboard[3];
      key->b = gKeyClipboard[4];
      key->c = gKeyClipboard[5];
      key->zoom = gKeyClipboard[6];
    }
    break;
  case ID_RESET_CAMERA_SPLINE:
    ResetCamera();
    break;
  default:
    break;
  }
  return toggle;
}
