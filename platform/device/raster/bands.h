// platform/device/raster/bands.h - the rasteriser's worker threads.
//
// sRasterRunBands calls job(context, band, bands) once for every band
// 0..bands-1, each on its own thread (band 0 on the caller's), and returns
// when all are done. The workers live as long as the program and sleep
// between draws.
#pragma once

#include <cstdint>

typedef void (*sRasterBandJob)(void* context, uint32_t band, uint32_t bands);

void sRasterRunBands(sRasterBandJob job, void* context, uint32_t bands);
