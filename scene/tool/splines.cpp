// The keys of the current spline: the selected key, clearing a spline and
// pasting one spline's keys onto another.
#include "scene/tool/tool.h"

sMarker* sDirector::GetSelectedKey()
{
  if (page != sOpenPage(PAGE_SPLINE_EDITOR) || !sValidSpline(currentSpline))
    return nullptr;
  if (selectedRow < 0 || selectedRow >= keyCount[currentSpline])
    return nullptr;
  return keyCache[currentSpline][selectedRow];
}

// Only the cached keys (the 32 earliest) go; later ones become the new keys.
void sDirector::ClearSpline(i32 s)
{
  if (sValidSpline(s)) {
    for (i32 i = 0; i < keyCount[s]; i++)
      scene->RemMarker(keyCache[s][i]);
    keyCount[s] = 0;
  }
  CollectKeys();
}

void sDirector::PasteSpline(i32 source, i32 target)
{
  if (!sValidSpline(source) || !sValidSpline(target)) {
    sLog("paste: no spline to copy\n");
  } else if (source == target) {
    sLog("paste: spline %d onto itself, nothing to do\n", source);
  } else if (keyCount[source] == 0) {
    sLog("paste: spline %d has no keys\n", source);
  } else {
    for (i32 i = 0; i < keyCount[target]; i++)
      scene->RemMarker(keyCache[target][i]);
    for (i32 i = 0; i < keyCount[source]; i++) {
      sMarker* m = new sMarker(*keyCache[source][i]);
      m->spline = target;
      scene->AddMarker(m);
    }
  }
  CollectKeys();
}
