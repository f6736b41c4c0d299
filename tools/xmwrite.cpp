/*
 * Turns a module held in memory into one run of file bytes. The limits are checked before anything
 * is written, so the functions that append the header, the patterns and the instruments can narrow
 * counts without testing them again. Their order is fixed, because a reader finds each part by
 * stepping over the sizes stored in the one before. An empty result means the module was refused,
 * and the file function then returns false without opening the path.
 */
#include "tools/xmwrite.h"

#include <cstdio>
#include <cstring>

namespace {

// Little-endian byte sink.
struct sXmBytes {
  std::vector<uint8_t> data;

  void U8(uint32_t v) { data.push_back(uint8_t(v)); }
  void U16(uint32_t v) { U8(v); U8(v >> 8); }
  void U32(uint32_t v) { U16(v); U16(v >> 16); }
  void Zeros(size_t n) { data.insert(data.end(), n, 0); }
  void Text(const std::string& s, size_t n)
  {
    for (size_t i = 0; i < n; i++)
      U8(i < s.size() ? uint8_t(s[i]) : 0);
  }
  void Put16(size_t at, uint32_t v)
  {
    data[at] = uint8_t(v);
    data[at + 1] = uint8_t(v >> 8);
  }
};

bool sXmFits(const sXmModule& m)
{
  if (m.channels < 2 || m.channels > 32 || (m.channels & 1))
    return false;
  if (m.orders.empty() || m.orders.size() > 256 || m.patterns.empty() || m.patterns.size() > 256)
    return false;
  if (m.instruments.size() > 128 || m.speed == 0 || m.speed > 31 || m.bpm < 32 || m.bpm > 255)
    return false;
  for (uint8_t o : m.orders)
    if (o >= m.patterns.size())
      return false;
  // These limits also keep the packed size within its 16-bit field: 256 rows of 32 channels at 5
  // bytes are 40,960 bytes.
  for (const sXmPattern& p : m.patterns)
    if (p.rows == 0 || p.rows > 256 || p.cells.size() > size_t(p.rows) * m.channels)
      return false;
  for (const sXmInstrument& ins : m.instruments) {
    if (ins.samples.size() > 16 || ins.volumeEnvelope.size() > 12)
      return false;
    for (const sXmSample& s : ins.samples)
      if (s.data.size() > 0x3FFFFFFF || uint64_t(s.loopStart) + s.loopLength > s.data.size())
        return false;
  }
  return true;
}

void sXmHeader(sXmBytes& out, const sXmModule& m)
{
  out.Text("Extended Module: ", 17);
  out.Text(m.name, 20);
  out.U8(0x1A);
  out.Text("xmwrite", 20);
  out.U16(0x0104);
  out.U32(276);                       // header size from here: 4 + 16 + 256
  out.U16(uint32_t(m.orders.size()));
  out.U16(m.restart);
  out.U16(m.channels);
  out.U16(uint32_t(m.patterns.size()));
  out.U16(uint32_t(m.instruments.size()));
  out.U16(m.linearFrequencies ? 1 : 0);
  out.U16(m.speed);
  out.U16(m.bpm);
  for (size_t i = 0; i < 256; i++)
    out.U8(i < m.orders.size() ? m.orders[i] : 0);
}

// An empty cell is the single byte 0x80; any other cell is written whole.
void sXmPatternData(sXmBytes& out, const sXmPattern& p, int channels)
{
  // The pattern header's own length: 4 + 1 + 2 + 2 bytes.
  out.U32(9);
  out.U8(0);
  out.U16(p.rows);
  // The packed size is known only after the cells, so a zero holds its place until Put16 fills it
  // in. An index is kept because the buffer may move as it grows.
  size_t sizeAt = out.data.size();
  out.U16(0);
  size_t start = out.data.size();
  size_t cells = size_t(p.rows) * channels;
  for (size_t i = 0; i < cells; i++) {
    sXmCell c = i < p.cells.size() ? p.cells[i] : sXmCell();
    if (!c.note && !c.instrument && !c.volume && !c.effect && !c.param) {
      out.U8(0x80);
      continue;
    }
    // A first byte with the top bit set announces a packed cell, so a whole cell is read correctly
    // only while its note is below 0x80.
    out.U8(c.note);
    out.U8(c.instrument);
    out.U8(c.volume);
    out.U8(c.effect);
    out.U8(c.param);
  }
  out.Put16(sizeAt, uint32_t(out.data.size() - start));
}

void sXmInstrumentData(sXmBytes& out, const sXmInstrument& ins)
{
  // Without samples the header ends after the sample count: 4 + 22 + 1 + 2 = 29. Otherwise it runs
  // to the 22 zeros after the fadeout, 263 bytes in all.
  out.U32(ins.samples.empty() ? 29 : 263);
  out.Text(ins.name, 22);
  out.U8(0);
  out.U16(uint32_t(ins.samples.size()));
  if (ins.samples.empty())
    return;
  // The length of one sample header, as written in the loop below.
  out.U32(40);
  for (uint8_t k : ins.keymap)
    out.U8(k);
  // All 12 slots are written, the unused ones as zeros; the number in use follows separately.
  for (size_t i = 0; i < 12; i++) {
    sXmEnvelopePoint p = i < ins.volumeEnvelope.size() ? ins.volumeEnvelope[i] : sXmEnvelopePoint();
    out.U16(p.tick);
    out.U16(p.value);
  }
  out.Zeros(48);                      // panning envelope
  out.U8(uint32_t(ins.volumeEnvelope.size()));
  out.U8(0);
  out.U8(ins.volumeSustain == 0xFF ? 0 : ins.volumeSustain);
  out.Zeros(2 + 3);                   // volume loop; panning sustain and loop
  uint32_t envelopeType = 0;
  // Bit 0 turns the envelope on and bit 1 its sustain. Sustain point 3 gives 3, 0xFF gives 1, and
  // an envelope without points gives 0.
  if (!ins.volumeEnvelope.empty())
    envelopeType = 1 | (ins.volumeSustain != 0xFF ? 2 : 0);
  out.U8(envelopeType);
  out.U8(0);
  out.Zeros(4);                       // vibrato
  out.U16(ins.fadeout);
  out.Zeros(22);
  // All sample headers come before any sample data, so this loop and the next cannot be merged.
  for (const sXmSample& s : ins.samples) {
    out.U32(uint32_t(s.data.size() * 2));
    out.U32(s.loopStart * 2);
    out.U32(s.loopLength * 2);
    out.U8(s.volume);
    out.U8(uint8_t(s.finetune));
    // 0x10 marks 16-bit data, which is why the lengths above are doubled into bytes. A zero loop
    // length overrides loopType; a forward loop gives 0x11.
    out.U8(uint32_t(s.loopLength ? s.loopType : uint8_t(XM_LOOP_NONE)) | 0x10);
    out.U8(s.panning);
    out.U8(uint8_t(s.relativeNote));
    out.U8(0);
    out.Text(s.name, 22);
  }
  // Sample values are stored as differences from the one before.
  for (const sXmSample& s : ins.samples) {
    int16_t previous = 0;
    for (int16_t v : s.data) {
      // The difference wraps at 16 bits and the reader's sum wraps back: from -20000 to 20000 it
      // is 40000, and adding that restores 20000.
      out.U16(uint16_t(v - previous));
      previous = v;
    }
  }
}

} // namespace

// Cells lie row after row, so channels must be the module's count in every call: row 3, channel 1
// of 2 is cell 7. Growing the list can invalidate references returned earlier.
sXmCell& sXmPattern::At(int row, int channel, int channels)
{
  size_t index = size_t(row) * channels + channel;
  if (cells.size() <= index)
    cells.resize(index + 1);
  return cells[index];
}

std::vector<uint8_t> sXmWrite(const sXmModule& module)
{
  if (!sXmFits(module))
    return {};
  sXmBytes out;
  sXmHeader(out, module);
  for (const sXmPattern& p : module.patterns)
    sXmPatternData(out, p, module.channels);
  for (const sXmInstrument& ins : module.instruments)
    sXmInstrumentData(out, ins);
  return out.data;
}

bool sXmWriteFile(const char* path, const sXmModule& module)
{
  std::vector<uint8_t> bytes = sXmWrite(module);
  if (bytes.empty())
    return false;
  FILE* f = std::fopen(path, "wb");
  if (!f)
    return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first in the expression so that the file is closed even after a short write, and
  // a failure to flush also gives false.
  return std::fclose(f) == 0 && ok;
}

sXmModule sXmTestModule()
{
  sXmModule m;
  m.name = "test song";
  m.channels = 2;
  m.speed = 3;
  m.bpm = 250;
  m.orders = {0, 1};

  sXmInstrument ins;
  ins.name = "square";
  sXmSample s;
  s.name = "square";
  for (int i = 0; i < 64; i++)
    s.data.push_back(int16_t(i < 32 ? 12000 : -12000));
  s.loopStart = 0;
  s.loopLength = 64;
  s.loopType = XM_LOOP_FORWARD;
  s.relativeNote = 12;                // one octave up: about 261 Hz at C-4
  ins.samples.push_back(s);
  m.instruments.push_back(ins);

  const uint8_t notes[] = {XM_NOTE_C4, XM_NOTE_C4 + 4, XM_NOTE_C4 + 7, XM_NOTE_C4 + 12};
  for (int rows : {64, 32}) {
    sXmPattern p;
    p.rows = uint16_t(rows);
    for (int row = 0; row < rows; row += 4) {
      // Notes alternate between the channels: row 12 puts the fourth note in channel 1. The 64-row
      // pattern ends up with 122 cells, and the writer fills in the other 6 as empty.
      sXmCell& c = p.At(row, row / 4 % 2, m.channels);
      c.note = notes[row / 4 % 4];
      c.instrument = 1;
    }
    m.patterns.push_back(p);
  }
  return m;
}

double sXmRowSeconds(const sXmModule& module)
{
  // The factor 2.5 makes the whole expression floating point: speed 6 at 125 bpm gives 0.12.
  return module.speed * 2.5 / module.bpm;
}
