#include "platform/device/raster/bands.h"

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/device/raster/raster.h"

namespace {

enum { MAX_THREADS = 64 };

struct sPool {
  std::mutex mutex;
  std::condition_variable wake, done;
  std::vector<std::thread> workers;
  uint64_t round = 0;           // grows with every job
  uint32_t pending = 0;         // workers still on the current job
  sRasterBandJob job = nullptr;
  void* context = nullptr;
  uint32_t bands = 1;
  uint32_t threads = 1;
  sPool* parent = nullptr;      // after a fork: the parent's pool, kept (still reachable, never used)
};

sPool* gPool = nullptr;

// A fork()ed child has none of the workers, and a worker may have held the
// pool's lock at the fork: the child starts a pool of its own, leaving the
// parent's copy untouched, so that a child that draws or exits never waits
// on a thread that is not there.
void sPoolAfterFork()
{
  sPool* parent = gPool;
  gPool = new sPool();
  gPool->threads = parent->threads;
  gPool->parent = parent;
}

sPool& sGetPool()
{
  // Never destroyed (no destructor runs at exit, so exit never waits on a
  // worker): the workers sleep until the process ends.
  static bool made = [] {
    gPool = new sPool();
    pthread_atfork(nullptr, nullptr, sPoolAfterFork);
    return true;
  }();
  (void)made;
  return *gPool;
}

void sWorker(uint32_t index)
{
  sPool& p = sGetPool();
  uint64_t seen = 0;
  for (;;) {
    sRasterBandJob job;
    void* context;
    uint32_t bands;
    {
      std::unique_lock<std::mutex> lock(p.mutex);
      p.wake.wait(lock, [&] { return p.round != seen; });
      seen = p.round;
      job = p.job;
      context = p.context;
      bands = p.bands;
    }
    if (index < bands)
      job(context, index, bands);
    std::lock_guard<std::mutex> lock(p.mutex);
    if (--p.pending == 0)
      p.done.notify_one();
  }
}

} // namespace

void sRasterSetThreads(uint32_t threads)
{
  sPool& p = sGetPool();
  p.threads = threads < 1 ? 1 : threads > uint32_t(MAX_THREADS) ? uint32_t(MAX_THREADS) : threads;
}

uint32_t sRasterThreads()
{
  return sGetPool().threads;
}

void sRasterRunBands(sRasterBandJob job, void* context, uint32_t bands)
{
  sPool& p = sGetPool();
  if (bands <= 1) {
    job(context, 0, 1);
    return;
  }
  {
    std::unique_lock<std::mutex> lock(p.mutex);
    while (p.workers.size() + 1 < bands) {
      uint32_t index = uint32_t(p.workers.size()) + 1;
      p.workers.emplace_back(sWorker, index);
      p.workers.back().detach();
    }
    p.job = job;
    p.context = context;
    p.bands = bands;
    p.pending = uint32_t(p.workers.size());
    p.round++;
  }
  p.wake.notify_all();
  job(context, 0, bands);
  std::unique_lock<std::mutex> lock(p.mutex);
  p.done.wait(lock, [&] { return p.pending == 0; });
}
