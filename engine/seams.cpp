// Steps of the frame and of the load that belong to the engine's drawing,
// texture upload, texture cache, page and movie modules. Until those modules
// are part of the system these steps do nothing: a frame fills the vertex
// pool and the index buffers and draws nothing, a load registers textures
// without uploading them.
#include "engine/engine.h"

void sEngine::LoadTextures() {}
void sEngine::ReloadTextures() {}
void sEngine::FreePages() { pageCount = 0; }
void sEngine::FreePageMaps() {}
void sEngine::LoadTextureCache() {}
bool sEngine::SaveTextureCache() { return true; }
void sEngine::CloseMovie() {}
void sEngine::SoftAddFaces(sModelData*, sObject*) {}
void sEngine::SoftAddFace(u32, sTexture*, sVertex*, sVertex*, sVertex*) {}
void sEngine::DrawSoftware(i32) {}
void sEngine::UpdateMovie() {}
void sEngine::DrawPostEffect() {}
