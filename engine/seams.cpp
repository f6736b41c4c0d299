// Steps of the frame and of the load that belong to the engine's drawing,
// software path and movie modules. Until those modules are part of the
// system these steps do nothing: a frame fills the vertex pool and the index
// buffers and draws nothing.
#include "engine/engine.h"

void sEngine::CloseMovie() {}
void sEngine::LoadSoftTextures() {}
void sEngine::SoftAddFaces(sModelData*, sObject*) {}
void sEngine::SoftAddFace(u32, sTexture*, sVertex*, sVertex*, sVertex*) {}
void sEngine::DrawSoftware(i32) {}
void sEngine::UpdateMovie() {}
