// The director's calls into the music library, all through the bound table
// gVok: start-up and song load, play with the pattern table, the clock, seeks,
// the volume and the shutdown. The library's clock counts 1/65536 s; a song
// position is an order index and a row.
#include "scene/director.h"

#include "base/shell.h"
#include "platform/music/vok.h"

static const char* const kVolume = "__vokcvol";

void sDirector::StartMusic(const char* songFile)
{
  // The table is bound once, on the first use; a test may have bound its own.
  if (!gVok.vokInit && sVokBind() != 0)
    sFatal("%s\n", sVokBindError());
  gVok.vokSetClient(this);
  if (gVok.vokInit(gMainWindow, this) != 0)
    sFatal("could not initialize VOK\n");
  gVok.vokLoadSong(songFile, 2);
  musicReady = 1;
  sLog("vok load (window %d)\n", i32(intptr_t(gMainWindow)));
}

void sDirector::PlayMusic()
{
  gVok.vokPlay();
  SetVolume(0);
  sLog("vok Play\n");
  i32 pattern = gVok.vokPositionToTime(1, 0, 0);
  sLog("finding patterns...");
  for (i32 i = 0; i < TOOL_PATTERN_TIMES; i++) {
    i32 sixteenths = i * pattern / 16;
    patternTimes[i] = i32(f32(sixteenths) * 1000.0f / 65536.0f);
  }
  sLog("ok\n");
}

void sDirector::StopMusic()
{
  gVok.vokStop();
  gVok.vokFreeSong();
  gVok.vokExit();
  sLog("vok cleanup\n");
}

void sDirector::SetVolume(i32 volume)
{
  if (musicReady)
    gVok.vokSetVar(kVolume, volume);
}

// Without the library (a director that was never initialised) the song
// stands at 0 and seeks go nowhere.
i32 sDirector::GetTime()
{
  if (!musicReady)
    return 0;
  i32 ticks = gVok.vokGetTime();
  if (ticks < 0)
    return 0;
  return i32(i64(ticks) * 1000 / 65536);
}

void sDirector::SetTime(i32 ms)
{
  if (!musicReady)
    return;
  i32 position = gVok.vokTimeToPosition(i32(f32(ms) * 65.536f));
  gVok.vokSetPosition(i32(u32(position) >> 16), (position >> 8) & 255);
}
