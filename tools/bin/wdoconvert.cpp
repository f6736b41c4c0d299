// wdoconvert SCENE MODEL: converts every model of the SC3D scene file SCENE
// into one chain of model-data blocks and writes it to MODEL (a ".wdo" file as
// the show loads it). The chain is checked as the engine checks it when the
// show hands it over, so a model the show could not take is refused here.
// Bad input ends with a message and exit code 1; MODEL is replaced only by a
// whole file (written beside it first), never left half-written.
#include "base/loadsave.h"
#include "base/log.h"
#include "base/math.h"
#include "scene/converter.h"
#include "scene/scene.h"
#include "tools/modelcheck.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

// Far more than the show's own 4 MB; the converter names what it needs when
// a scene is larger still.
constexpr i32 kCapacity = 0x4000000;

}  // namespace

int main(int argc, char** argv)
{
  // A tool opens no window: the scene's fatal messages go to stderr.
  setenv("PLATFORM_DISPLAY", "headless", 1);
  if (argc != 3) {
    std::fprintf(stderr, "usage: wdoconvert SCENE MODEL\n");
    return 2;
  }
  if (!std::ifstream(argv[1], std::ios::binary).good()) {
    std::fprintf(stderr, "wdoconvert: cannot read %s\n", argv[1]);
    return 1;
  }
  sInitMath();

  // A malformed scene ends here with the scene's own message (exit code 1).
  sScene scene;
  scene.Load(argv[1]);
  if (scene.modelCount == 0) {
    std::fprintf(stderr, "wdoconvert: %s holds no models\n", argv[1]);
    return 1;
  }

  sWDEConverter converter;
  const u32* chain = converter.Create(&scene, kCapacity);
  i32 badBlock = 0;
  if (const char* error = sCheckModelChain(chain, converter.used, &badBlock)) {
    std::fprintf(stderr, "wdoconvert: model %d of %s cannot be shown: %s\n", badBlock, argv[1], error);
    return 1;
  }
  if (!sSaveFile(argv[2], chain, i32(converter.used * 4))) {
    std::fprintf(stderr, "wdoconvert: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
