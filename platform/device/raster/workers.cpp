#include "platform/device/raster/workers.h"

#include <pthread.h>
#include <immintrin.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/device/raster/raster.h"

namespace {

enum { MAX_THREADS = RASTER_MAX_THREADS, SPIN_US = 20, FINISH_SPIN_US = 100 };

// Items are claimed from one word, the round's number in the high half and
// the next item in the low half, so a worker still holding an earlier
// round's job can never take an item of the current one.
struct sPool {
  std::mutex mutex;
  std::condition_variable wake, done;
  std::vector<std::thread> workers;
  uint64_t round = 0;           // grows with every job
  sRasterItemJob job = nullptr;
  void* context = nullptr;
  uint32_t items = 0;
  uint32_t helpers = 0;         // workers taking part in the current job
  uint32_t sleepers = 0;        // workers waiting on wake
  std::atomic<uint64_t> published{0};   // round, for the workers still spinning
  std::atomic<uint64_t> claim{0};
  std::atomic<uint32_t> finished{0};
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

// Takes and runs items of the round until none is left.
void sTakeItems(sPool& p, uint32_t round, sRasterItemJob job, void* context, uint32_t items)
{
  for (;;) {
    uint64_t c = p.claim.load(std::memory_order_relaxed);
    do {
      if (uint32_t(c >> 32) != round || uint32_t(c) >= items)
        return;
    } while (!p.claim.compare_exchange_weak(c, c + 1, std::memory_order_acquire, std::memory_order_relaxed));
    job(context, uint32_t(c));
    if (p.finished.fetch_add(1, std::memory_order_acq_rel) + 1 == items) {
      std::lock_guard<std::mutex> lock(p.mutex);
      p.done.notify_all();
    }
  }
}

// A worker done with a job watches for the next one a little while before
// it sleeps: a scene's fills and bins follow each other closely, and a
// wake-up through the scheduler costs more than a short watch. Longer
// watching only takes the processor from the threads still drawing.
bool sSpinForRound(const sPool& p, uint64_t seen)
{
  auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(SPIN_US);
  for (int i = 0;; i++) {
    if (p.published.load(std::memory_order_acquire) != seen)
      return true;
    if ((i & 63) == 63 && std::chrono::steady_clock::now() > until)
      return false;
    _mm_pause();
  }
}

void sWorker(uint32_t index)
{
  sPool& p = sGetPool();
  uint64_t seen = 0;
  for (;;) {
    sRasterItemJob job;
    void* context;
    uint32_t items;
    bool spun = sSpinForRound(p, seen);
    {
      std::unique_lock<std::mutex> lock(p.mutex);
      auto ready = [&] { return p.round != seen && index <= p.helpers; };
      if (!spun || !ready()) {
        p.sleepers++;
        p.wake.wait(lock, ready);
        p.sleepers--;
      }
      seen = p.round;
      job = p.job;
      context = p.context;
      items = p.items;
    }
    sTakeItems(p, uint32_t(seen), job, context, items);
  }
}

} // namespace

void sRasterSetThreads(uint32_t threads)
{
  sRasterFinish();
  sPool& p = sGetPool();
  p.threads = threads < 1 ? 1 : threads > uint32_t(MAX_THREADS) ? uint32_t(MAX_THREADS) : threads;
}

uint32_t sRasterThreads()
{
  return sGetPool().threads;
}

void sRasterRunItems(sRasterItemJob job, void* context, uint32_t items, uint32_t threads)
{
  if (threads > items)
    threads = items;
  if (threads <= 1) {
    for (uint32_t i = 0; i < items; i++)
      job(context, i);
    return;
  }
  sPool& p = sGetPool();
  uint32_t round;
  {
    std::unique_lock<std::mutex> lock(p.mutex);
    while (p.workers.size() + 1 < threads) {
      uint32_t index = uint32_t(p.workers.size()) + 1;
      p.workers.emplace_back(sWorker, index);
      p.workers.back().detach();
    }
    p.job = job;
    p.context = context;
    p.items = items;
    p.helpers = threads - 1;
    p.round++;
    round = uint32_t(p.round);
    p.finished.store(0, std::memory_order_relaxed);
    p.claim.store(uint64_t(round) << 32, std::memory_order_release);
    p.published.store(p.round, std::memory_order_release);
    if (p.sleepers > 0)
      p.wake.notify_all();
  }
  sTakeItems(p, round, job, context, items);
  // The last items are finishing on the workers: watch for them a while
  // before sleeping (a wake-up through the scheduler costs more).
  auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(FINISH_SPIN_US);
  for (int i = 0; p.finished.load(std::memory_order_acquire) != items; i++) {
    if ((i & 63) == 63 && std::chrono::steady_clock::now() > until) {
      std::unique_lock<std::mutex> lock(p.mutex);
      p.done.wait(lock, [&] { return p.finished.load(std::memory_order_acquire) == items; });
      return;
    }
    _mm_pause();
  }
}
