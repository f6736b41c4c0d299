// platform/music/vok.h - the music library, bound by ordinal.
//
// The song is played by a library of its own, "tulbrine.so", that lies beside
// the program. At start the program loads it, reads its one exported ordinal
// table and fills gVok by ordinal; the director calls the twelve operations
// through gVok (tests may put fakes there). Every operation is a plain C
// function taking its arguments in the listed order.
//
// The library's clock counts 1/65536 s; a song position is an order index
// and a row. The library reads the program's clock (stepped or real) and logs
// through the host services the binder lends it, so that a stepped run drives
// the song's clock exactly.
#pragma once

#include <cstdint>

#include "platform/system/shell.h"

// --- The operations, as the director calls them ----------------------------

struct sVokFunctions {
  void (*vokSetClient)(void* client);                                      // 1
  int32_t (*vokInit)(sWinHandle window, void* client);                     // 3: 0 = success
  void (*vokLoadSong)(const char* fileName, int32_t mode);                 // 5
  void (*vokPlay)();                                                       // 8
  void (*vokSetVar)(const char* name, int32_t value);                      // 18: "__vokcvol" 0-100
  int32_t (*vokGetTime)();                                                 // 12: 1/65536 s
  int32_t (*vokPositionToTime)(int32_t order, int32_t row, int32_t unused); // 15: 1/65536 s
  int32_t (*vokTimeToPosition)(int32_t time);                              // 16: order << 16 | row << 8
  void (*vokSetPosition)(int32_t order, int32_t row);                      // 13
  void (*vokStop)();                                                       // 7
  void (*vokFreeSong)();                                                   // 9
  void (*vokExit)();                                                       // 2
};

// Filled by sVokBind; all null before.
extern sVokFunctions gVok;

enum : uint32_t {
  VOK_ORD_SET_CLIENT = 1,
  VOK_ORD_EXIT = 2,
  VOK_ORD_INIT = 3,
  VOK_ORD_LOAD_SONG = 5,
  VOK_ORD_STOP = 7,
  VOK_ORD_PLAY = 8,
  VOK_ORD_FREE_SONG = 9,
  VOK_ORD_GET_TIME = 12,
  VOK_ORD_SET_POSITION = 13,
  VOK_ORD_POSITION_TO_TIME = 15,
  VOK_ORD_TIME_TO_POSITION = 16,
  VOK_ORD_SET_VAR = 18,
  VOK_ORD_COUNT = 19,                 // ordinals 0 ... 18; the others are unused
};

// --- What the library exports and what the program lends it ----------------

// An operation in the table; the binder casts it back to its own type.
typedef void (*sVokProc)();

// Entry n of the table is ordinal n; it names itself so that a table built
// with the operations in the wrong places is refused.
struct sVokEntry {
  uint32_t ordinal;
  const char* name;
  sVokProc proc;                      // null: the library has no such ordinal
};

// The program's services, handed to the library when it is bound.
struct sVokHost {
  uint32_t (*milliseconds)();         // the program's clock (stepped or real)
  bool (*isStepped)();
  void (*log)(const char* text);      // the debug channel
  // A path of a setting, relative to the folder the program was started in;
  // false when it does not fit size bytes.
  bool (*startPath)(const char* path, char* buffer, int32_t size);
  // The sound file lost sound (it could not be written, or only in part),
  // with one line on why: the program says it, also in its exit report,
  // and ends with a non-zero exit code.
  void (*soundLost)(const char* line);
};

// The one symbol the library exports, named VOK_TABLE_SYMBOL.
struct sVokLibrary {
  uint32_t count;                     // entries, indexed by ordinal
  const sVokEntry* entries;
  void (*attach)(const sVokHost* host);
};

#define VOK_LIBRARY_FILE "tulbrine.so"
#define VOK_TABLE_SYMBOL "vokOrdinalTable"

// --- Binding ----------------------------------------------------------------
// Each returns 0 when every operation was bound and gVok filled, or -1 with
// the reason in sVokBindError (then gVok is left as it was); the caller ends
// the program with that text. The library stays loaded until the program ends.

// Loads VOK_LIBRARY_FILE from the program's own folder.
int sVokBind();
// Loads the library at path.
int sVokBindFile(const char* path);
// Binds an ordinal table directly (the library's, or a test's fake).
int sVokBindTable(const sVokLibrary* library);
// The reason the last bind failed ("" after a success).
const char* sVokBindError();
