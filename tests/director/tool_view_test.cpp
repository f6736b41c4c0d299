// The 3D-view drags behind viewDragMode (unused as shipped): what a press
// takes and what a drag of the raw axes does, by mode and button.
#include "tool_test.h"

namespace {

class ViewDragTest : public ToolTest {
 protected:
  // The position is stored before PressView because a drag is measured from it. DragView takes
  // absolute raw values, so after the default press (110, 195) means +10 and -5.
  void Press(u32 presses, i32 x = 100, i32 y = 200)
  {
    d->rawX = x;
    d->rawY = y;
    d->PressView(presses);
  }
};

TEST_F(ViewDragTest, NoModeNoDrag)
{
  Press(1);
  EXPECT_EQ(d->viewDragButtons, 0u);
  d->camPosition[0] = 5;
  d->DragView(500, 500, 1);
  EXPECT_EQ(d->camPosition[0], 5);
}

TEST_F(ViewDragTest, PanMovesTheCameraAlongItsAxesAndZooms)
{
  d->viewDragMode = VDRAG_PAN;
  d->camMatrix.SetIdentity();
  d->camPosition[0] = 0x10000;
  Press(3);
  EXPECT_EQ(d->viewDragButtons, 3u);
  d->DragView(110, 195, 3);
  EXPECT_EQ(d->camPosition[0], 0x10000 + (10 << 16));
  EXPECT_EQ(d->camPosition[1], -5 << 16);
  // The second button zooms by the x axis, 64 per count: 10 x 64 = 640.
  EXPECT_EQ(d->zoom, 0x10000 + 640);
  d->DragView(110, 195, 2);   // the first button's part ends
  EXPECT_EQ(d->viewDragButtons, 2u);
  // The call that reports no buttons still applies its motion before the drag ends: 20 counts from
  // the press, 20 x 64 = 1280.
  d->DragView(120, 195, 0);
  EXPECT_EQ(d->camPosition[0], 0x10000 + (10 << 16));
  EXPECT_EQ(d->zoom, 0x10000 + 1280);
  EXPECT_EQ(d->viewDragButtons, 0u);
}

TEST_F(ViewDragTest, OrbitTurnsAroundTheCentre)
{
  d->viewDragMode = VDRAG_ORBIT;
  d->yaw = 0x1000;
  d->pitch = 0;
  d->camMatrix.SetRotation(0x1000, 0, 0);
  sVector z = {d->camMatrix.m[2][0], d->camMatrix.m[2][1], d->camMatrix.m[2][2]};
  // No camera position is added, so this centre holds only for a camera at the origin.
  i32 centre[3] = {sFixMul(z.x, d->orbitDistance), sFixMul(z.y, d->orbitDistance), sFixMul(z.z, d->orbitDistance)};
  Press(1);
  d->DragView(110, 190, 1);
  // 16 angle units per count; pitch rises as y falls.
  EXPECT_EQ(d->yaw, 0x1000 + 160);
  EXPECT_EQ(d->pitch, 160);
  sMatrix m;
  m.SetRotation(d->yaw, d->pitch, d->roll);
  for (i32 i = 0; i < 3; i++)
    EXPECT_EQ(d->camPosition[i], centre[i] - sFixMul(m.m[2][i], d->orbitDistance));
}

TEST_F(ViewDragTest, KeyDragsNeedASelectedKey)
{
  Keys(1, {0, 1000});
  d->camMatrix.SetIdentity();
  d->viewDragMode = VDRAG_MOVE_KEY;
  Press(1);
  EXPECT_EQ(d->viewDragButtons, 0u);   // no page, no key
  Open(PAGE_SPLINE_EDITOR);
  d->selectedRow = 1;
  Press(1);
  EXPECT_EQ(d->viewDragKey, d->keyCache[1][1]);
  d->DragView(103, 202, 1);
  // The key moves against the drag, unlike the camera in a pan: +3 counts take 3 << 16 off x.
  EXPECT_EQ(d->keyCache[1][1]->x, (1000 << 16) - (3 << 16));
  EXPECT_EQ(d->keyCache[1][1]->y, -2 << 16);
  d->DragView(103, 202, 0);
  d->viewDragMode = VDRAG_ROTATE_KEY;
  Press(2);
  d->DragView(110, 200, 2);
  EXPECT_EQ(d->keyCache[1][1]->c, 160);
  d->DragView(110, 200, 0);
  // The whole spline moves by the newest offset only.
  d->viewDragMode = VDRAG_MOVE_SPLINE;
  d->camMatrix.SetIdentity();   // the key rotation rebuilt it from the angles
  // Key 0 is not the selected one, so its movement shows that the whole spline is dragged.
  i32 x0 = d->keyCache[1][0]->x;
  Press(1);
  d->DragView(90, 200, 1);
  d->DragView(95, 200, 1);
  // Offsets count from the press: 95 - 100 gives +5. Adding up both drags would give 10 + 5 = 15.
  EXPECT_EQ(d->keyCache[1][0]->x, x0 + (5 << 16));
  d->DragView(95, 200, 0);
  d->viewDragMode = VDRAG_DISTANCE;
  Press(1);
  d->DragView(50, 200, 1);
  EXPECT_EQ(d->orbitDistance, 0x4000000 - 50 * 0x40000);
  d->DragView(-1000, 200, 1);
  // 256 counts use up the whole distance, so 1100 stop at zero.
  EXPECT_EQ(d->orbitDistance, 0);
}

} // namespace
