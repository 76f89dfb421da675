// Work split in parts: every part runs once a job, whatever the number of parts, back to back
// and after the helpers have gone to sleep.
#include <gtest/gtest.h>
#include <sched.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>

#include "workers/workers.h"

namespace {

using workers::MaxParts;

struct Tally {
  std::array<std::atomic<int>, MaxParts + 2> runs{};
  std::thread::id caller;
  bool partZeroOnCaller = true;
};

void Count(int part, void* context) {
  auto& t = *static_cast<Tally*>(context);
  ++t.runs[size_t(part)];
  if (part == 0 && std::this_thread::get_id() != t.caller) t.partZeroOnCaller = false;
}

TEST(Workers, EveryPartRunsOnceAJob) {
  // Part counts out of range are clamped; the pauses let the helpers fall asleep.
  const struct {
    int parts, runsAs;
    int pauseMs;
  } cases[] = {{1, 1, 0}, {2, 2, 0}, {4, 4, 0}, {3, 3, 2}, {0, 1, 0},
               {9, MaxParts, 0}, {2, 2, 2}, {MaxParts, MaxParts, 2}};
  for (const auto& c : cases) {
    for (int job = 0; job < (c.pauseMs ? 5 : 2000); ++job) {
      Tally t;
      t.caller = std::this_thread::get_id();
      workers::Run(c.parts, &Count, &t);
      for (int part = 0; part < MaxParts + 2; ++part)
        ASSERT_EQ(t.runs[size_t(part)].load(), part < c.runsAs ? 1 : 0)
            << c.parts << " parts, job " << job << ", part " << part;
      ASSERT_TRUE(t.partZeroOnCaller);
      if (c.pauseMs) std::this_thread::sleep_for(std::chrono::milliseconds(c.pauseMs));
    }
  }
}

// The shares of a count follow each other, cover it exactly, and the caller's is the largest (to
// one item: the bounds round down).
TEST(Workers, SharesCoverTheCountInOrder) {
  for (uint32_t count : {0u, 1u, 7u, 200u, 63999u, 65536u})
    for (int parts = 1; parts <= MaxParts; ++parts) {
      uint32_t next = 0;
      for (int part = 0; part < parts; ++part) {
        const auto s = workers::Share(count, part, parts);
        ASSERT_EQ(s.from, next) << count << " in " << parts << ", part " << part;
        ASSERT_LE(s.to - s.from, workers::Share(count, 0, parts).to + 1) << count;
        next = s.to;
      }
      ASSERT_EQ(next, count) << count << " in " << parts;
    }
}

TEST(Workers, PartsAreSetAndClamped) {
  workers::SetParts(2);
  EXPECT_EQ(workers::Parts(), 2);
  workers::SetParts(99);
  EXPECT_EQ(workers::Parts(), MaxParts);
  workers::SetParts(0);
  EXPECT_GE(workers::Parts(), 1);
  EXPECT_LE(workers::Parts(), MaxParts);
}

// The cores a process may use are its CPU set (taskset, a container), not the machine's.
TEST(Workers, UsableCoresFollowTheCpuSet) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(workers::UsableCores(), CPU_COUNT(&all));
  int first = 0;
  while (!CPU_ISSET(first, &all)) ++first;
  int seen = 0;
  std::thread([&] {  // one thread pinned to one core: its CPU set is that core
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    if (sched_setaffinity(0, sizeof one, &one) == 0) seen = workers::UsableCores();
  }).join();
  EXPECT_EQ(seen, 1);
}

}  // namespace
