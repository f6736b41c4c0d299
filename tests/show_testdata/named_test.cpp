// The real show started on a small data set with one file damaged or
// missing: the pack, a picture of each kind (texture BMP, the tool's
// pointer and logo, a member of the alpha pair, a JPEG texture), the font,
// the texture cache and the song. Every message names the file as the
// program opened it, "<file>: <the system's own text>" where the text does
// not name it already; a missing picture is named as it was asked for. The
// small data set has no model file: the show plays on without them, each
// told how to mend the loose data set, as a missing picture is, and not
// while a pack is open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "tests/shellword.h"
#include "tests/showdata.h"
#include "tools/pack.h"

namespace {

namespace fs = std::filesystem;
typedef std::vector<u8> Bytes;

std::string Slurp(const fs::path& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

Bytes Read(const fs::path& path)
{
  std::string s = Slurp(path);
  return Bytes(s.begin(), s.end());
}

void Write(const fs::path& path, const Bytes& bytes)
{
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The same bytes on every run.
Bytes Noise(size_t count)
{
  Bytes b(count);
  u32 x = 12345;
  for (u8& v : b)
    v = u8((x = x * 1103515245u + 12345u) >> 24);
  return b;
}

void Cut(const fs::path& path, size_t size)
{
  Bytes b = Read(path);
  b.resize(size);
  Write(path, b);
}

// Every file of the folder, by name, into the pack file "tulbrine.dat" in it;
// the name of the last entry.
std::string PackFolder(const fs::path& dir)
{
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file())
      names.push_back(fs::relative(e.path(), dir).generic_string());
  std::sort(names.begin(), names.end());
  sPackWriter w;
  for (const std::string& name : names) {
    Bytes data = Read(dir / name);
    EXPECT_TRUE(w.Add(name.c_str(), data.data(), i32(data.size())));
  }
  EXPECT_TRUE(w.Write((dir / "tulbrine.dat").c_str()));
  return w.Entry(w.Count() - 1).name;
}

// The show in dir, headless and stepped for a few frames: its exit code,
// its output in *output.
int RunShow(const fs::path& dir, std::string* output)
{
  std::string command = "cd " + ShellWord(dir.string()) +
                        " && PLATFORM_DISPLAY=headless PLATFORM_AUDIO=none PLATFORM_STEP_MS=20 PLATFORM_FRAMES=5 " +
                        ShellWord(SHOW_PROGRAM) + " -w > run.log 2>&1";
  int status = std::system(command.c_str());
  *output = Slurp(dir / "run.log");
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ShowStart, DamagedAndMissingFilesAreNamed)
{
  fs::path root = fs::temp_directory_path() / ("show_testdata-named-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::path basics = root / "basics";
  sWriteShowBasics(basics.string());   // no song: the show plays on without one

  struct Case {
    const char* what;
    std::function<std::string(const fs::path&)> damage;   // may give a text the expectation needs
    std::function<std::string(const std::string&)> expected;   // what the output holds
    int code;
  };
  auto box = [](const std::string& text) { return [text](const std::string&) { return "[Loader]\n" + text + "\n"; }; };
  auto none = [](const fs::path&) { return std::string(); };
  // The loader's line over a missing picture, then how to mend the loose data set.
  auto lost = [](const std::string& line, const std::string& file) {
    return [=](const std::string&) {
      return "[Loader]\n" + line + "\nThe data set \"tulbrine\" has no file \"" + file + "\". Mend it with \"";
    };
  };
  const Case cases[] = {
      {"pack of noise", [](const fs::path& d) { Write(d / "tulbrine.dat", Noise(60000)); return std::string(); },
       box("tulbrine.dat: Packfile damaged: entry 0 has no terminated name"), 1},
      {"pack of 0 bytes", [](const fs::path& d) { Write(d / "tulbrine.dat", {}); return std::string(); },
       box("tulbrine.dat: Packfile damaged: 0 bytes, shorter than its directory"), 1},
      {"pack cut short",
       [](const fs::path& d) {
         std::string last = PackFolder(d);
         Cut(d / "tulbrine.dat", fs::file_size(d / "tulbrine.dat") - 2048 - 1);
         return last;
       },
       [](const std::string& last) {
         return "[Loader]\ntulbrine.dat: Packfile damaged: entry <" + last + "> reaches past the end of the file\n";
       },
       1},
      {"font of noise", [](const fs::path& d) { Write(d / "fonts/quz_08.scl", Noise(3000)); return std::string(); },
       box("fonts/quz_08.scl: Assertion in line 34, file font"), 1},
      {"font missing", [](const fs::path& d) { fs::remove(d / "fonts/quz_08.scl"); return std::string(); },
       [](const std::string&) { return "[Loader]\nThe data set \"tulbrine\" has no file \"fonts/quz_08.scl\"."; }, 1},
      {"texture BMP cut to 1,000 bytes", [](const fs::path& d) { Cut(d / "textures/00000003.bmp", 1000); return std::string(); },
       box("textures/00000003.bmp: Assertion in line 1358, file bitmap"), 1},
      {"texture BMP missing", [](const fs::path& d) { fs::remove(d / "textures/00000003.bmp"); return std::string(); },
       lost("finally could not load texture <textures/00000003.bmp>", "textures/00000003.bmp"), 1},
      {"pointer missing", [](const fs::path& d) { fs::remove(d / "mouseptr.bmp"); return std::string(); },
       lost("finally could not load texture <mouseptr.bmp>", "mouseptr.bmp"), 1},
      {"logo missing", [](const fs::path& d) { fs::remove(d / "varnolog.bmp"); return std::string(); },
       lost("finally could not load texture <varnolog.bmp>", "varnolog.bmp"), 1},
      {"logo of noise", [](const fs::path& d) { Write(d / "varnolog.bmp", Noise(5000)); return std::string(); },
       box("varnolog.bmp: Assertion in line 1357, file bitmap"), 1},
      {"alpha member cut", [](const fs::path& d) { Cut(d / "textures/000000e8.bma", 1000); return std::string(); },
       box("textures/000000e8.bma: Assertion in line 1358, file bitmap"), 1},
      {"colour member missing", [](const fs::path& d) { fs::remove(d / "textures/000000e8.bmc"); return std::string(); },
       lost("textures/000000e8.bmp: finally could not load texture <textures/000000e8.bmc>",
            "textures/000000e8.bmc"),
       1},
      {"texture cache too long",
       [](const fs::path& d) { Write(d / "textures/cache.raw", Bytes(65600, 0)); return std::string(); },
       box("textures/cache.raw: Assertion in line 162, file engcache"), 1},
      // Not fatal: the JPEG gives no picture and its BMP is read instead, or
      // it loads with a warning; the song is missing or damaged and the show
      // plays on the clock.
      {"JPEG of noise", [](const fs::path& d) { Write(d / "textures/00000001.jpg", Noise(3000)); return std::string(); },
       [](const std::string&) { return std::string("sLoadJPG() could not decode textures/00000001.jpg\n"); }, 0},
      {"JPEG cut short",
       [](const fs::path& d) { Cut(d / "textures/00000001.jpg", fs::file_size(d / "textures/00000001.jpg") / 2); return std::string(); },
       [](const std::string&) { return std::string("[JPEG Error]\ntextures/00000001.jpg: Premature end of JPEG file\n"); }, 0},
      {"song missing", none,
       [](const std::string&) { return std::string("music: could not open song \"tulbrine.xm\"\n"); }, 0},
      {"song of noise", [](const fs::path& d) { Write(d / "tulbrine.xm", Noise(3000)); return std::string(); },
       [](const std::string&) { return std::string("music: \"tulbrine.xm\" is not a song that can be played ("); }, 0},
      {"model files missing", none,
       [](const std::string&) {
         return std::string("models/tlbrve10.wdo: not loaded, its models keep their places and are not drawn\n"
                            "The data set \"tulbrine\" has no file \"models/tlbrve10.wdo\". Mend it with \"");
       },
       0},
      {"model files missing with a pack open", [](const fs::path& d) { return PackFolder(d); },
       [](const std::string&) {
         return std::string("models/tlbrve10.wdo: not loaded, its models keep their places and are not drawn\n"
                            "Load models/tlbrve20.wdo Failed\n");
       },
       0},
  };
  i32 n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path dir = root / std::to_string(n++);
    fs::copy(basics, dir, fs::copy_options::recursive);
    std::string given = c.damage(dir);
    std::string output;
    EXPECT_EQ(RunShow(dir, &output), c.code) << output;
    EXPECT_NE(output.find(c.expected(given)), std::string::npos) << output;
  }
  fs::remove_all(root);
}

} // namespace
