// tools/sc3dwrite.cpp - SC3D writer for versions 1-3.
#include "tools/sc3dwrite.h"

#include "scene/scene.h"

#include <cstring>
#include <fstream>

namespace {

// A byte buffer that also divides itself into sections. End closes the range from the previous End
// to the current size, so sections join without gaps and a section's bytes must be appended before
// its End. The sections pointer may be null but has no default, so it must be set before the first
// End.
struct Out {
  std::vector<u8> bytes;
  std::vector<sSC3DSection>* sections;
  size_t begin = 0;

  // Shifting puts the lowest byte first whatever the host's byte order: 0x11223344 becomes 44 33
  // 22 11.
  void Word(u32 w)
  {
    for (int i = 0; i < 4; i++)
      bytes.push_back(u8(w >> (8 * i)));
  }
  void Raw(const void* data, size_t size)
  {
    const u8* p = static_cast<const u8*>(data);
    bytes.insert(bytes.end(), p, p + size);
  }
  void Zeros(int words)
  {
    for (int i = 0; i < words; i++)
      Word(0);
  }
  void End(const std::string& name)
  {
    if (sections)
      sections->push_back({name, begin, bytes.size()});
    begin = bytes.size();
  }
};

void Header(Out& out, const sScene& scene, const sSC3DLayout& layout)
{
  out.Word(SC3D_MAGIC);
  out.Word(u32(layout.version));
  out.Word(scene.textureCount);
  out.Word(scene.modelCount);
  // Version 1 stops after 4 words, 16 bytes. Later versions add 4 counts and 8 reserved words,
  // which makes 64 bytes. The two skipped counts must match the filler that Timeline writes.
  if (layout.version >= 2) {
    out.Word(scene.markerCount);
    out.Word(layout.skipped16);
    out.Word(layout.skipped4);
    out.Word(scene.eventCount);
    for (u32 w : layout.reserved)
      out.Word(w);
  }
  out.End("header");
}

void Textures(Out& out, const sScene& scene)
{
  for (u32 i = 0; i < scene.textureCount; i++) {
    const sSceneTexture& t = *scene.textures[i];
    // Copies 32 bytes whether or not the name ends earlier. With 6 words and 2 zero words the
    // record takes 64 bytes.
    out.Raw(t.name, 32);
    out.Word(u32(t.id));
    out.Word(u32(t.reserved));
    out.Word(t.addressing);
    out.Word(t.priority);
    out.Word(t.kind);
    out.Word(t.colorKey);
    out.Zeros(2);
  }
  out.End("textures");
}

void Model(Out& out, const sSceneModel& m, int version, const std::string& name)
{
  out.Raw(m.name, 32);
  for (i32 w : {m.id, m.flags, m.zBias, m.reserved, m.firstObject, m.objectCount, m.reserved2})
    out.Word(u32(w));
  out.Zeros(6);
  out.Word(u32(m.frameCount));
  out.Word(u32(m.vertexCount));
  out.Word(u32(m.faceCount));
  out.End(name + " header");
  for (i32 f = 0; f < m.frameCount; f++) {
    for (i32 i = 0; i < m.vertexCount; i++) {
      // Frames lie vertexCapacity apart in memory but are written without the spare room. With
      // capacity 100 and count 80, vertex 5 of frame 2 is read at 205 and becomes vertex 165 of
      // the file.
      const sSceneVertex& v = m.vertices[size_t(f) * m.vertexCapacity + i];
      for (i32 w : {v.x, v.y, v.z})
        out.Word(u32(w));
      out.Word(u32(v.r) | u32(v.g) << 8 | u32(v.b) << 16 | u32(v.a) << 24);
      for (i32 w : {v.u, v.reserved, v.v, v.reserved2})
        out.Word(u32(w));
      // Normals lengthen a vertex from 32 to 44 bytes.
      if (version >= 3)
        for (i32 w : {v.nx, v.ny, v.nz})
          out.Word(u32(w));
    }
  }
  out.End(name + " vertices");
  for (i32 i = 0; i < m.faceCount; i++) {
    const sSceneFace& f = m.faces[i];
    out.Word(f.flags);
    for (i32 w : {f.count, f.index[0], f.index[1], f.index[2], f.index[3], f.texture, f.texture2})
      out.Word(u32(w));
    if (version >= 3)
      for (i32 w : {f.nx, f.ny, f.nz})
        out.Word(u32(w));
  }
  out.End(name + " faces");
}

void Timeline(Out& out, const sScene& scene, const sSC3DLayout& layout)
{
  for (u32 i = 0; i < scene.markerCount; i++)
    out.Raw(scene.markers[i], sizeof(sMarker));
  // With no markers the section is still reported, with begin equal to end.
  out.End("markers");
  // Recognisable filler, so a reader that takes it for data shows it.
  for (u32 i = 0; i < layout.skipped16 * 4; i++)
    out.Word(0xA5A5A5A5);
  out.End("skipped16");
  for (u32 i = 0; i < layout.skipped4; i++)
    out.Word(0x5A5A5A5A);
  out.End("skipped4");
  // As the system's save: each run of equal times last first, so that the
  // reader rebuilds the scene's list.
  for (u32 run = 0; run < scene.eventCount;) {
    // Only neighbours are compared, so equal times that are not adjacent form separate runs. Times
    // 5, 5, 9 give the runs [0, 2) and [2, 3), written in the order 1, 0, 2.
    u32 end = run + 1;
    while (end < scene.eventCount && scene.events[end]->time == scene.events[run]->time)
      end++;
    for (u32 i = end; i > run; i--) {
      const sEvent& e = *scene.events[i - 1];
      for (i32 w : {e.kind, e.track, e.nr, e.frame, e.time})
        out.Word(u32(w));
      out.Word(e.color);
      out.Word(u32(e.func));
      out.Word(u32(e.duration));
    }
    run = end;
  }
  out.End("events");
}

}  // namespace

std::vector<u8> sWriteSC3D(const sScene& scene, const sSC3DLayout& layout,
                           std::vector<sSC3DSection>* sections)
{
  if (sections)
    sections->clear();
  Out out;
  out.sections = sections;
  Header(out, scene, layout);
  Textures(out, scene);
  for (u32 i = 0; i < scene.modelCount; i++)
    Model(out, *scene.models[i], layout.version, "model " + std::to_string(i));
  // A version 1 header has no counts for these records, so the scene's markers and events are left
  // out and the trailer follows the last model.
  if (layout.version >= 2)
    Timeline(out, scene, layout);
  out.Word(SC3D_TRAILER);
  out.End("trailer");
  return out.bytes;
}

bool sWriteSC3DFile(const char* path, const sScene& scene, const sSC3DLayout& layout)
{
  std::vector<u8> bytes = sWriteSC3D(scene, layout);
  // An existing file is replaced. If the open fails, the stream stays in its failed state, the
  // write does nothing and the result is false.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(file);
}
