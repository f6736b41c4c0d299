// show/standins.h - TEMPORARY stand-in for the director's key handler.
//
// The show's frame hook hands every queued key to sStandInHandleKey until
// sDirector::HandleKey exists; then it calls that instead and this file and
// standins.cpp go.
#pragma once

#include "base/types.h"

// sDirector::HandleKey: Escape (no modifier, repeat or release bit) requests
// the program's end; every other key is ignored.
void sStandInHandleKey(u32 key);
