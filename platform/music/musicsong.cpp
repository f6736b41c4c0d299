// The song: one libopenmpt module that plays, and a second one, loaded from
// the same bytes, that answers position and time questions without moving
// playback. The song plays once; after its end it renders nothing. A song
// that opens but is damaged is reported, naming the file, and played as it
// is.
#include "platform/music/music.h"

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

enum : long { SONG_MAX_BYTES = 64 << 20 };

struct sSongState {
  std::vector<uint8_t> bytes;         // the file, kept for the life of the modules
  openmpt_module* play = nullptr;
  openmpt_module* probe = nullptr;
  int32_t orders = 0;
  double length = 0;                  // seconds
  bool ended = false;
};

sSongState gSong;

bool sSongReadFile(const char* fileName)
{
  FILE* f = std::fopen(fileName, "rb");
  if (!f) {
    sMusicLog("music: could not open song \"%s\"\n", fileName);
    return false;
  }
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0)
    size = std::ftell(f);
  bool ok = size > 0 && size <= SONG_MAX_BYTES && std::fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    gSong.bytes.resize(size_t(size));
    ok = std::fread(gSong.bytes.data(), 1, gSong.bytes.size(), f) == gSong.bytes.size();
  }
  std::fclose(f);
  if (!ok) {
    sMusicLog("music: could not read song \"%s\" (empty, unreadable or over 64 MB)\n", fileName);
    gSong.bytes.clear();
  }
  return ok;
}

openmpt_module* sSongOpen(const char* fileName)
{
  int error = 0;
  const char* message = nullptr;
  openmpt_module* m = openmpt_module_create_from_memory2(gSong.bytes.data(), gSong.bytes.size(),
                                                         openmpt_log_func_silent, nullptr, nullptr, nullptr,
                                                         &error, &message, nullptr);
  if (!m)
    sMusicLog("music: \"%s\" is not a song that can be played (%s)\n", fileName, message ? message : "unknown error");
  openmpt_free_string(message);
  if (m)
    openmpt_module_set_repeat_count(m, 0);
  return m;
}

// The bytes an XM file's headers say it holds (its header, then every
// pattern, then every instrument with its sample headers and data); 0 for
// a file that is no XM. For a file that ends inside a header, the end of
// that header: more than the file holds.
uint64_t sXmDeclaredSize(const std::vector<uint8_t>& b)
{
  if (b.size() < 80 || std::memcmp(b.data(), "Extended Module: ", 17) != 0)
    return 0;
  auto u16 = [&](uint64_t at) { return uint64_t(b[at] | b[at + 1] << 8); };
  auto u32 = [&](uint64_t at) { return u16(at) | u16(at + 2) << 16; };
  uint64_t pos = 60 + u32(60);
  for (uint64_t p = u16(70); p > 0; p--) {
    if (pos + 9 > b.size())
      return pos + 9;
    pos += u32(pos) + u16(pos + 7);   // header length, packed data size
  }
  for (uint64_t i = u16(72); i > 0; i--) {
    if (pos + 29 > b.size())
      return pos + 29;
    uint64_t samples = u16(pos + 27);
    if (samples > 0 && pos + 33 > b.size())
      return pos + 33;
    uint64_t headerSize = samples > 0 ? u32(pos + 29) : 0;
    pos += u32(pos);
    uint64_t data = 0;
    for (uint64_t n = 0; n < samples; n++, pos += headerSize) {
      if (pos + 4 > b.size())
        return pos + 4;
      data += u32(pos);
    }
    pos += data;
  }
  return pos;
}

// A song libopenmpt opened may still be damaged: what is known to be wrong
// goes to the log, naming the file. It plays on as it is (the show keeps
// time on the clock, in silence where the song has none).
void sSongReportDamage(const char* fileName)
{
  if (sXmDeclaredSize(gSong.bytes) > gSong.bytes.size())
    sMusicLog("music: \"%s\" is cut short: it ends after %zu bytes, inside its patterns and samples\n", fileName,
              gSong.bytes.size());
  const char* warnings = openmpt_module_get_metadata(gSong.probe, "warnings");
  std::string text = warnings ? warnings : "";
  openmpt_free_string(warnings);
  std::replace(text.begin(), text.end(), '\n', ' ');   // one warning a line: one log line
  if (!text.empty())
    sMusicLog("music: \"%s\" was loaded with errors: %s\n", fileName, text.c_str());
  if (!(gSong.length > 0))
    sMusicLog("music: \"%s\" has no playable length\n", fileName);
}

int32_t sSongRows(int32_t order)
{
  int32_t pattern = openmpt_module_get_order_pattern(gSong.probe, order);
  return openmpt_module_get_pattern_num_rows(gSong.probe, pattern);
}

// Moves a row past its pattern's end on to the following orders' starts.
// false when the position lies at or past the song's end.
bool sSongNormalise(int32_t* order, int32_t* row)
{
  if (*order < 0 || *row < 0)
    *order = *row = 0;
  while (*order < gSong.orders && *row >= sSongRows(*order)) {
    ++*order;
    *row = 0;
  }
  return *order < gSong.orders;
}

uint32_t sSongPack(int32_t order, int32_t row)
{
  return uint32_t(order) << 16 | uint32_t(row & 255) << 8;
}

} // namespace

bool sSongLoad(const char* fileName)
{
  sSongFree();
  if (!fileName || !sSongReadFile(fileName))
    return false;
  gSong.play = sSongOpen(fileName);
  gSong.probe = gSong.play ? sSongOpen(fileName) : nullptr;
  if (!gSong.probe) {
    sSongFree();
    return false;
  }
  // Played once, without dither, so that a stepped run's sound is the same
  // every time; seeks sound as if the song had played up to there.
  openmpt_module_ctl_set_text(gSong.play, "play.at_end", "stop");
  openmpt_module_ctl_set_integer(gSong.play, "dither", 0);
  openmpt_module_ctl_set_boolean(gSong.play, "seek.sync_samples", 1);
  gSong.orders = openmpt_module_get_num_orders(gSong.probe);
  gSong.length = openmpt_module_get_duration_seconds(gSong.probe);
  gSong.ended = false;
  sSongReportDamage(fileName);
  return true;
}

void sSongFree()
{
  if (gSong.play)
    openmpt_module_destroy(gSong.play);
  if (gSong.probe)
    openmpt_module_destroy(gSong.probe);
  gSong = sSongState();
}

bool sSongLoaded()
{
  return gSong.play != nullptr;
}

size_t sSongRender(int16_t* frames, size_t count)
{
  if (!gSong.play || gSong.ended)
    return 0;
  size_t n = openmpt_module_read_interleaved_stereo(gSong.play, MUSIC_RATE, count, frames);
  if (n < count)
    gSong.ended = true;
  return n;
}

double sSongSeek(int32_t order, int32_t row)
{
  if (!gSong.play)
    return 0;
  if (!sSongNormalise(&order, &row)) {
    gSong.ended = true;
    return gSong.length;
  }
  gSong.ended = false;
  return openmpt_module_set_position_order_row(gSong.play, order, row);
}

double sSongPositionSeconds(int32_t order, int32_t row)
{
  if (!gSong.probe)
    return 0;
  if (!sSongNormalise(&order, &row))
    return gSong.length;
  return openmpt_module_set_position_order_row(gSong.probe, order, row);
}

// Seeking by seconds lands on the first row that starts at or after the
// time; the row that contains the time is the one played before that.
uint32_t sSongPositionAt(double seconds)
{
  if (!gSong.probe || seconds <= 0)
    return 0;
  if (seconds >= gSong.length)
    return sSongPack(gSong.orders, 0);
  const double slack = 1e-9;
  double landed = openmpt_module_set_position_seconds(gSong.probe, seconds);
  int32_t order = openmpt_module_get_current_order(gSong.probe);
  int32_t row = openmpt_module_get_current_row(gSong.probe);
  if (landed <= seconds + slack)
    return sSongPack(order, row);
  int32_t before = row - 1;
  int32_t beforeOrder = order;
  while (before < 0 && beforeOrder > 0)
    before = sSongRows(--beforeOrder) - 1;
  if (before >= 0) {
    double start = openmpt_module_set_position_order_row(gSong.probe, beforeOrder, before);
    if (start <= seconds + slack && start < landed)
      return sSongPack(beforeOrder, before);
  }
  return sSongPack(order, row);
}
