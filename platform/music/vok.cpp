/*
 * Finds the music library in the program's folder, loads it and fills gVok from its ordinal table.
 * sVokBind builds the path for sVokBindFile, which opens the library and passes its table to
 * sVokBindTable; a table can also enter there directly. A step that fails writes its text to
 * gVokError through sVokFail and hands -1 back up.
 */
#include "platform/music/vok.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/system/clock.h"
#include "platform/system/files.h"

sVokFunctions gVok;

namespace {

char gVokError[512];

void sVokSoundLost(const char* line)
{
  sWinSayCaptureLoss(line);
  sWinNoteCaptureLoss(WIN_CAPTURE_SOUND);
}

const sVokHost gVokHost = {
  sClockMilliseconds,
  sClockIsStepped,
  sWinOutputDebugString,
  sFileStartPath,
  sVokSoundLost,
};

int sVokFail(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Keeps the text for sVokBindError and returns -1, so a caller can fail in one return statement.
// vsnprintf cuts the text at 511 characters.
int sVokFail(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  std::vsnprintf(gVokError, sizeof gVokError, format, args);
  va_end(args);
  return -1;
}

// The entry at ordinal, checked to be the operation called name.
sVokProc sVokLookUp(const sVokLibrary* library, uint32_t ordinal, const char* name, int* failed)
{
  // The count is tested before the entry is touched, so a table too short for the ordinal is
  // reported as missing it.
  const sVokEntry* e = ordinal < library->count && library->entries ? &library->entries[ordinal] : nullptr;
  if (!e || !e->proc) {
    *failed = sVokFail("music library: ordinal %u (%s) is missing", ordinal, name);
    return nullptr;
  }
  if (e->ordinal != ordinal || !e->name || std::strcmp(e->name, name) != 0) {
    *failed = sVokFail("music library: ordinal %u holds %s (ordinal %u), not %s", ordinal,
                       e->name ? e->name : "an unnamed entry", e->ordinal, name);
    return nullptr;
  }
  return e->proc;
}

// Once one lookup has failed the rest do nothing, so the message names the first bad ordinal. T
// comes from the slot and gives the cast its function type.
template <typename T>
void sVokTake(T*& slot, const sVokLibrary* library, uint32_t ordinal, const char* name, int* failed)
{
  if (*failed)
    return;
  slot = reinterpret_cast<T*>(sVokLookUp(library, ordinal, name, failed));
}

} // namespace

int sVokBindTable(const sVokLibrary* library)
{
  if (!library)
    return sVokFail("music library: no ordinal table");
  // Collected aside and copied to gVok only after attach, so no operation is reached through gVok
  // before the library has its host services.
  sVokFunctions f = {};
  int failed = 0;
  sVokTake(f.vokSetClient, library, VOK_ORD_SET_CLIENT, "vokSetClient", &failed);
  sVokTake(f.vokExit, library, VOK_ORD_EXIT, "vokExit", &failed);
  sVokTake(f.vokInit, library, VOK_ORD_INIT, "vokInit", &failed);
  sVokTake(f.vokLoadSong, library, VOK_ORD_LOAD_SONG, "vokLoadSong", &failed);
  sVokTake(f.vokStop, library, VOK_ORD_STOP, "vokStop", &failed);
  sVokTake(f.vokPlay, library, VOK_ORD_PLAY, "vokPlay", &failed);
  sVokTake(f.vokFreeSong, library, VOK_ORD_FREE_SONG, "vokFreeSong", &failed);
  sVokTake(f.vokGetTime, library, VOK_ORD_GET_TIME, "vokGetTime", &failed);
  sVokTake(f.vokSetPosition, library, VOK_ORD_SET_POSITION, "vokSetPosition", &failed);
  sVokTake(f.vokPositionToTime, library, VOK_ORD_POSITION_TO_TIME, "vokPositionToTime", &failed);
  sVokTake(f.vokTimeToPosition, library, VOK_ORD_TIME_TO_POSITION, "vokTimeToPosition", &failed);
  sVokTake(f.vokSetVar, library, VOK_ORD_SET_VAR, "vokSetVar", &failed);
  if (failed)
    return -1;
  if (!library->attach)
    return sVokFail("music library: the ordinal table takes no host services");
  library->attach(&gVokHost);
  gVok = f;
  gVokError[0] = 0;
  return 0;
}

int sVokBindFile(const char* path)
{
  // RTLD_NOW makes an unresolved function fail here and not during the song. The handle stays open
  // because gVok's pointers lead into the library.
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    return sVokFail("music library \"%s\" could not be loaded: %s", path, why ? why : "unknown error");
  }
  const sVokLibrary* library = static_cast<const sVokLibrary*>(dlsym(handle, VOK_TABLE_SYMBOL));
  if (!library)
    return sVokFail("music library \"%s\" has no %s", path, VOK_TABLE_SYMBOL);
  return sVokBindTable(library);
}

int sVokBind()
{
  char path[4096];
  int32_t n = sFileGetProgramPath(path, sizeof path);
  if (n <= 0)
    return sVokFail("music library: the program's folder is unknown");
  char* slash = std::strrchr(path, '/');
  // Length up to and including the last slash: for "/opt/demo/show" the slash is at 9 and folder
  // is 10.
  size_t folder = slash ? size_t(slash - path) + 1 : 0;
  if (folder + sizeof VOK_LIBRARY_FILE > sizeof path)
    return sVokFail("music library: the program's folder name is too long");
  std::memcpy(path + folder, VOK_LIBRARY_FILE, sizeof VOK_LIBRARY_FILE);
  return sVokBindFile(path);
}

const char* sVokBindError()
{
  return gVokError;
}
