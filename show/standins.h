// show/standins.h - TEMPORARY stand-ins for the engine's life cycle, the
// show's frame hook and the director's key handler.
//
// The program shell and the display call these until engine/engine.h (gEngine
// and sEngine::Init, Load, Release, Exit, Render, ReloadTextures), the show's
// sShowFrame and sDirector::HandleKey exist. Each stand-in names the call it
// takes the place of; replacing them means calling the real ones there and
// deleting this file and standins.cpp.
#pragma once

#include "base/types.h"

void sStandInEngineInit();            // sEngine::Init
void sStandInEngineLoad();            // sEngine::Load
void sStandInEngineRelease();         // sEngine::Release
void sStandInEngineExit();            // sEngine::Exit
void sStandInEngineRender();          // sEngine::Render: clears the back buffer
void sStandInEngineReloadTextures();  // sEngine::ReloadTextures
void sStandInShowFrame();             // sShowFrame: every queued key to the key handler
void sStandInHandleKey(u32 key);      // sDirector::HandleKey: Escape quits
i32 sStandInRenderWidth();            // gRenderWidth: the back buffer's presented width
i32 sStandInRenderHeight();           // gRenderHeight

// For tests: every stand-in call appends its letter (I Init, L Load, R
// Release, X Exit, D Render, T ReloadTextures, F ShowFrame, K a key handled).
enum { STANDIN_TRACE_SIZE = 4096 };
extern char gStandInTrace[STANDIN_TRACE_SIZE];
void sStandInReset();
