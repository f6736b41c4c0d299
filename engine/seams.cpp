// Steps of the frame that belong to the post-production module. Until it is
// part of the system they do nothing: view 0 is never composed from the
// tbuffer.
#include "engine/engine.h"

void sEngine::DrawPostEffect() {}
