// Dragging in the 3D view: the camera (pan, orbit, zoom, orbit distance) or
// the selected key or the whole current spline. The kind of drag is chosen by
// viewDragMode, which nothing sets after construction (VDRAG_NONE), so a
// press in the view starts no drag in the tool as it ships.
#include "scene/tool/tool.h"

// Rows of camMatrix serve as the drag axes: 0 and 1 follow the pointer's dx and dy, 2 points from
// the camera to its orbit centre.
static sVector sRow(const sMatrix& m, i32 row)
{
  return {m.m[row][0], m.m[row][1], m.m[row][2]};
}

// axis x n: n world units along the axis.
static sVector sAlong(const sVector& axis, i32 n)
{
  return {sFixMul(axis.x, n << 16), sFixMul(axis.y, n << 16), sFixMul(axis.z, n << 16)};
}

// Saves the state the drag starts from; DragView works from these values, so rounding does not
// build up from call to call. A press during a running drag is ignored, which keeps that start
// intact.
void sDirector::PressView(u32 presses)
{
  if (viewDragMode == VDRAG_NONE || viewDragButtons)
    return;
  viewDragStartX = rawX;
  viewDragStartY = rawY;
  viewDragButtons = presses;
  // Taken once, so the drag keeps its key even if the selected row changes meanwhile.
  viewDragKey = GetSelectedKey();
  bool first = presses & 1, second = presses & 2;
  sMarker* key = viewDragKey;
  switch (viewDragMode) {
  case VDRAG_PAN:
    sCopyMem(viewDragVector, camPosition, sizeof viewDragVector);
    viewDragA = zoom;
    break;
  case VDRAG_ORBIT: {
    // The orbit centre lies orbitDistance ahead along row 2. It is fixed here, and DragView places
    // the camera around it.
    sVector z = sRow(camMatrix, 2);
    viewDragVector[0] = camPosition[0] + sFixMul(z.x, orbitDistance);
    viewDragVector[1] = camPosition[1] + sFixMul(z.y, orbitDistance);
    viewDragVector[2] = camPosition[2] + sFixMul(z.z, orbitDistance);
    if (first) {
      viewDragA = yaw;
      viewDragB = pitch;
    }
    if (second)
      viewDragA = roll;
    break;
  }
  case VDRAG_ROTATE_KEY:
    if (!key) {
      // Clearing the buttons cancels the drag, and the next press is accepted again.
      viewDragButtons = 0;
      break;
    }
    if (first) {
      viewDragA = key->a;
      viewDragB = key->b;
    }
    if (second)
      viewDragA = key->c;
    break;
  case VDRAG_MOVE_KEY:
    if (!key) {
      viewDragButtons = 0;
      break;
    }
    viewDragVector[0] = key->x;
    viewDragVector[1] = key->y;
    viewDragVector[2] = key->z;
    break;
  case VDRAG_DISTANCE:
    sCopyMem(viewDragVector, camPosition, sizeof viewDragVector);
    viewDragA = orbitDistance;
    break;
  case VDRAG_MOVE_SPLINE:
    if (page != sOpenPage(PAGE_SPLINE_EDITOR) || !sValidSpline(currentSpline) ||
        keyCount[currentSpline] == 0) {
      viewDragButtons = 0;
      break;
    }
    // Here the vector is not a start position but the offset already added to the keys, so it
    // begins at zero.
    viewDragVector[0] = viewDragVector[1] = viewDragVector[2] = 0;
    break;
  default:
    viewDragButtons = 0;
    break;
  }
}

// Writes three consecutive values; callers passing &key->x rely on y and z following x in sMarker.
static void sSetVector(i32* out, const i32* base, const sVector& a, const sVector& b, i32 sign)
{
  out[0] = base[0] + sign * (a.x + b.x);
  out[1] = base[1] + sign * (a.y + b.y);
  out[2] = base[2] + sign * (a.z + b.z);
}

void sDirector::DragView(i32 x, i32 y, u32 buttons)
{
  i32 dx = x - viewDragStartX, dy = y - viewDragStartY;
  sVector ax = sRow(camMatrix, 0), ay = sRow(camMatrix, 1), az = sRow(camMatrix, 2);
  bool first = viewDragButtons & 1, second = viewDragButtons & 2;
  sMarker* key = viewDragKey;
  const sVector none = {0, 0, 0};
  switch (viewDragMode) {
  case VDRAG_PAN:
    if (first)
      sSetVector(camPosition, viewDragVector, sAlong(ax, dx), sAlong(ay, dy), 1);
    if (second)
      zoom = viewDragA + 64 * dx;
    break;
  case VDRAG_ORBIT:
    if (first) {
      yaw = viewDragA + 16 * dx;
      pitch = viewDragB - 16 * dy;
    }
    if (second)
      roll = viewDragA + 16 * dx;
    if (first || second) {
      // The matrix must be rebuilt before row 2 is read again: az still holds the direction from
      // before this step.
      camMatrix.SetRotation(yaw, pitch, roll);
      sVector z = sRow(camMatrix, 2);
      camPosition[0] = viewDragVector[0] - sFixMul(z.x, orbitDistance);
      camPosition[1] = viewDragVector[1] - sFixMul(z.y, orbitDistance);
      camPosition[2] = viewDragVector[2] - sFixMul(z.z, orbitDistance);
    }
    break;
  case VDRAG_ROTATE_KEY:
    if (key && first) {
      key->a = viewDragA - 16 * dx;
      key->b = viewDragB + 16 * dy;
    }
    if (key && second)
      key->c = viewDragA + 16 * dx;
    camMatrix.SetRotation(yaw, pitch, roll);
    listDirty = 1;
    break;
  case VDRAG_MOVE_KEY:
    if (key && first)
      sSetVector(&key->x, viewDragVector, sAlong(ax, dx), sAlong(ay, dy), -1);
    // Starts from the same saved position as the first button's move, so with both held this
    // result replaces it.
    if (key && second)
      sSetVector(&key->x, viewDragVector, sAlong(az, 4 * dy), none, 1);
    listDirty = 1;
    break;
  case VDRAG_DISTANCE:
    if (first) {
      // 0x40000 is 4 units in 16.16, so 10 pixels add 40. With both buttons the camera backs off
      // by the same amount and the orbit centre stays put, until the distance is held at 0.
      orbitDistance = viewDragA + dx * 0x40000;
      if (orbitDistance < 0)
        orbitDistance = 0;
    }
    if (second)
      sSetVector(camPosition, viewDragVector, sAlong(az, 4 * dx), none, -1);
    break;
  case VDRAG_MOVE_SPLINE:
    // With no button left the offset would be zero, and the loop would take the whole move back.
    if (viewDragButtons && sValidSpline(currentSpline)) {
      sVector offset = none;
      if (first) {
        sVector a = sAlong(ax, dx), b = sAlong(ay, dy);
        offset = {-(a.x + b.x), -(a.y + b.y), -(a.z + b.z)};
      }
      if (second)
        offset = sAlong(az, 4 * dy);
      for (i32 i = 0; i < keyCount[currentSpline]; i++) {
        sMarker* k = keyCache[currentSpline][i];
        // Adds only the change since the last call: offsets of 40, then 60, move a key by 40, then
        // 20.
        k->x += offset.x - viewDragVector[0];
        k->y += offset.y - viewDragVector[1];
        k->z += offset.z - viewDragVector[2];
      }
      viewDragVector[0] = offset.x;
      viewDragVector[1] = offset.y;
      viewDragVector[2] = offset.z;
    }
    break;
  default:
    break;
  }
  // Done last, so the movement that comes with a release still counts. A released button cannot
  // rejoin the drag; PressView starts a new one once none is left.
  viewDragButtons &= buttons;
}
