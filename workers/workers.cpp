// Helper threads for the parts of a job. Each helper has its own mailbox: a job number the
// caller raises, a taken number that whoever runs the part sets first, and a done number the
// helper raises when its part is over. The caller, its own part done, takes the part of any
// helper that has not started yet (asleep, or its core given to someone else for a while) and
// runs it itself. Both sides spin for a while before they sleep, so back-to-back jobs (a
// headless run's frames) never wait on the kernel, and an idle helper costs nothing.
#include "workers/workers.h"

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>
#if defined(_WIN32)
#include <condition_variable>
#include <mutex>
#endif

namespace workers {
namespace {

using Clock = std::chrono::steady_clock;
// How long a waiter spins before it sleeps: longer than the gap between two frames' jobs in a
// headless run, a small part of a window run's frame.
constexpr auto SpinTime = std::chrono::microseconds(300);

inline void Pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Where a waiter sleeps. On Windows a mutex and a condition variable: the C++ library's
// std::atomic wait there (MinGW-w64's, with no futex under it) can miss a wake-up, and a
// headless run under load stood still with every thread asleep.
struct Bell {
  std::atomic<bool> sleeping{false};
#if defined(_WIN32)
  std::mutex mutex;
  std::condition_variable rung;
#endif
};

// Returns once `value` differs from `old`: spins for SpinTime, then sleeps on it with the bell's
// `sleeping` set, so that the writer knows to wake it.
void AwaitChange(const std::atomic<uint32_t>& value, uint32_t old, Bell& bell) {
  const auto until = Clock::now() + SpinTime;
  for (uint32_t n = 1; value.load(std::memory_order_acquire) == old; ++n) {
    Pause();
    if (n % 64 == 0 && Clock::now() > until) {
#if defined(_WIN32)
      std::unique_lock<std::mutex> lock(bell.mutex);
      bell.sleeping.store(true);
      while (value.load() == old) bell.rung.wait(lock);
#else
      bell.sleeping.store(true);
      while (value.load() == old) value.wait(old);
#endif
      bell.sleeping.store(false);
      return;
    }
  }
}

// Sets `value` and wakes its waiter if it sleeps. (The store and the load of `sleeping` are
// sequentially consistent, as are the waiter's: either it sees the new value or it is woken.)
void Publish(std::atomic<uint32_t>& value, uint32_t v, Bell& bell) {
  value.store(v);
  if (!bell.sleeping.load()) return;
#if defined(_WIN32)
  std::lock_guard<std::mutex> lock(bell.mutex);
  bell.rung.notify_all();
#else
  value.notify_all();
#endif
}

class Pool {
 public:
  ~Pool() {
    for (auto& h : helpers_) {
      h->stop.store(true);
      Publish(h->job, h->job.load() + 1, h->helperBell);
      h->thread.join();
    }
  }

  void Run(int parts, void (*job)(int, void*), void* context) {
    job_ = job;
    context_ = context;
    const int helpers = Start(parts - 1);
    ++number_;
    for (int i = 0; i < helpers; ++i) {
      Helper& h = *helpers_[size_t(i)];
      h.before = h.last;
      h.last = number_;
      Publish(h.job, number_, h.helperBell);
    }
    // Parts no helper thread exists for run here, after part 0, and so do parts not yet taken.
    job(0, context);
    for (int part = helpers + 1; part < parts; ++part) job(part, context);
    for (int i = 0; i < helpers; ++i) {
      Helper& h = *helpers_[size_t(i)];
      uint32_t expected = h.before;
      if (h.taken.compare_exchange_strong(expected, number_)) {
        job(i + 1, context);
        continue;
      }
      uint32_t seen = h.done.load(std::memory_order_acquire);
      while (seen != number_) {
        AwaitChange(h.done, seen, h.callerBell);
        seen = h.done.load(std::memory_order_acquire);
      }
    }
  }

 private:
  struct alignas(64) Helper {
    std::atomic<uint32_t> job{0};    // the job number to run
    std::atomic<uint32_t> taken{0};  // the last job number whose part someone runs
    std::atomic<uint32_t> done{0};   // the last job number the helper ran
    uint32_t last = 0, before = 0;   // the caller's: the last two job numbers given
    Bell helperBell, callerBell;
    std::atomic<bool> stop{false};
    std::thread thread;
  };

  // Makes sure `count` helpers run; returns how many do (fewer if threads cannot be started).
  int Start(int count) {
    while (int(helpers_.size()) < count) {
      auto h = std::make_unique<Helper>();
      const int part = int(helpers_.size()) + 1;
      h->job.store(number_);
      h->taken.store(number_);
      h->done.store(number_);
      h->last = h->before = number_;
      try {
        h->thread =
            std::thread([this, part, raw = h.get(), seen = number_] { Serve(*raw, part, seen); });
      } catch (...) {
        break;
      }
      helpers_.push_back(std::move(h));
    }
    return std::min(count, int(helpers_.size()));
  }

  // `seen`: the job number when the helper was made (the next one is its first job).
  void Serve(Helper& h, int part, uint32_t seen) {
    for (;;) {
      AwaitChange(h.job, seen, h.helperBell);
      seen = h.job.load(std::memory_order_acquire);
      if (h.stop.load()) return;
      // The part is this helper's unless the caller has taken it: then `taken` is `seen` or,
      // if later jobs have come since `seen` was read, past it.
      uint32_t free = h.taken.load();
      if (int32_t(seen - free) <= 0 || !h.taken.compare_exchange_strong(free, seen)) continue;
      job_(part, context_);
      Publish(h.done, seen, h.callerBell);
    }
  }

  // Written by the caller only while no helper runs a part.
  void (*job_)(int, void*) = nullptr;
  void* context_ = nullptr;
  uint32_t number_ = 0;
  std::vector<std::unique_ptr<Helper>> helpers_;
};

int DefaultParts() {
#ifdef __EMSCRIPTEN__
  return 1;
#else
  // Half the cores, at most four parts: the sound and the other programs keep cores of their
  // own, and more parts gained little (docs/performance.md, round six). On two cores or fewer
  // no helper spins.
  return std::clamp(UsableCores() / 2, 1, 4);
#endif
}

std::atomic<int> ChosenParts{0};

}  // namespace

int UsableCores() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
  return std::max(1, int(std::thread::hardware_concurrency()));
}

int Parts() {
  const int chosen = ChosenParts.load(std::memory_order_relaxed);
  if (chosen > 0) return chosen;
  static const int byDefault = DefaultParts();
  return byDefault;
}

void SetParts(int parts) {
  ChosenParts.store(parts <= 0 ? 0 : std::min(parts, MaxParts), std::memory_order_relaxed);
}

void Run(int parts, void (*job)(int part, void* context), void* context) {
  parts = std::clamp(parts, 1, MaxParts);
  if (parts == 1) {
    job(0, context);
    return;
  }
#ifdef __EMSCRIPTEN__
  for (int part = 0; part < parts; ++part) job(part, context);
#else
  static Pool pool;
  pool.Run(parts, job, context);
#endif
}

}  // namespace workers
