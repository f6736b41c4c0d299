// platform/device/raster/workers.h - the rasteriser's worker threads.
//
// sRasterRunItems calls job(context, item) once for every item
// 0..items-1 and returns when all are done. The caller's thread and up to
// threads - 1 workers take the items in turn, each the next one not yet
// taken, so a worker that wakes late (a busy machine) only takes less work.
// The workers live as long as the program; after a job they watch for the
// next one a little while (a scene's fills and its bins follow each other
// closely), then sleep on a condition; the caller, its items done, watches
// a little while for the workers' last ones before it sleeps too.
#pragma once

#include <cstdint>

typedef void (*sRasterItemJob)(void* context, uint32_t item);

void sRasterRunItems(sRasterItemJob job, void* context, uint32_t items, uint32_t threads);
