// Small builders shared by the scene tests.
#pragma once

#include "base/log.h"
#include "base/math.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Exact text as a death-test pattern.
inline std::string Quote(const std::string& text)
{
  std::string out;
  for (char c : text) {
    // A backslash goes before each character with a special meaning in a regex, so "AddModel()"
    // becomes "AddModel\(\)". Unescaped, the parentheses would form an empty group and the pattern
    // would no longer match the literal text.
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
      out += '\\';
    out += c;
  }
  return out;
}

// The pattern ends after the file name, and a death test searches for it anywhere in the error
// output, so whatever the message prints next is not compared. The line is the one the assertion
// reports, so callers must pass that exact number.
inline std::string AssertText(int line)
{
  return Quote("Assertion in line " + std::to_string(line) + ", file model3d");
}

inline sMarker* NewMarker(i32 spline, i32 time, sFixed x = 0, i32 a = 0)
{
  sMarker* m = new sMarker;
  // Clear() has to come before the assignments, or it could wipe what they set.
  m->Clear();
  m->spline = spline;
  m->time = time;
  m->x = x;
  m->a = a;
  // This is 1.0 in 16.16.
  m->zoom = 0x10000;
  return m;
}

inline sEvent* NewEvent(i32 kind, i32 track, i32 nr, i32 time, i32 duration = 1000,
                        i32 func = FUNC_RAMPUP, i32 frame = 0)
{
  sEvent* e = new sEvent;
  e->kind = kind;
  e->track = track;
  e->nr = nr;
  e->time = time;
  e->duration = duration;
  e->func = func;
  e->frame = frame;
  return e;
}

// A model of count vertices at the given positions (x only, 16.16) and
// frames copies; faces are added by the caller.
inline sSceneModel* NewModel(i32 id, i32 vertexCount, i32 frames = 1)
{
  sSceneModel* m = new sSceneModel;
  m->id = id;
  m->SetVertexCount(vertexCount, frames);
  return m;
}

// For a triangle the fourth index is still written, as 0; count tells whether it is a corner.
inline void SetFace(sSceneFace& f, i32 count, i32 a, i32 b, i32 c, i32 d = 0)
{
  f.count = count;
  f.index[0] = a;
  f.index[1] = b;
  f.index[2] = c;
  f.index[3] = d;
}

// A folder of its own per test, removed afterwards.
class SceneFileTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { sInitMath(); }
  void SetUp() override
  {
    sResetLog();
    std::string pattern = (std::filesystem::temp_directory_path() / "scene-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    // mkdtemp() overwrites the X characters in place, so it needs a writable, zero-terminated
    // buffer; the copied range leaves the terminator out.
    name.push_back(0);
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    dir_ = name.data();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::string WriteBytes(const std::string& name, const std::vector<u8>& bytes) const
  {
    std::ofstream file(Path(name), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // The stream closes as the function returns, so the bytes are written out before the caller
    // can open the path.
    return Path(name);
  }
  // A file that can't be opened yields an empty vector, just like an empty file.
  std::vector<u8> ReadBytes(const std::string& name) const
  {
    std::ifstream file(Path(name), std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(file), {});
  }

  std::filesystem::path dir_;
};
