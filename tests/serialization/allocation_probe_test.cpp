// Replaces the global allocation functions of this test program to watch allocation sizes.
#include "tests/serialization/allocation_probe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

namespace {

// Storing a pointer in a volatile makes the allocations below observable, so the optimiser cannot
// drop a new and delete pair whose memory is otherwise unused.
char* volatile g_escape = nullptr;
std::atomic<std::size_t> g_largest{0};

void* Allocate(std::size_t size) noexcept {
  std::size_t seen = g_largest.load(std::memory_order_relaxed);
  // A failed exchange reloads `seen`, so the loop ends once this size is stored or one at least as
  // large is there: after 100, a request for 40 stores nothing.
  while (size > seen && !g_largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
  }
  // malloc(0) may return null, which AllocateOrThrow would take for exhaustion, so a request for
  // zero bytes asks for one.
  return std::malloc(size ? size : 1);
}

void* AllocateOrThrow(std::size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}

}  // namespace

namespace sertest {
void ResetLargestAllocation() { g_largest.store(0); }
std::size_t LargestAllocation() { return g_largest.load(); }
}  // namespace sertest

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
// The nothrow forms report failure as null but are recorded too. All four forms take their memory
// from malloc, which is why the deletes can be plain free.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

// Without this the tests that rely on the probe would pass whatever the reader allocates.
TEST(AllocationProbe, SeesLargeAllocations) {
  sertest::ResetLargestAllocation();
  auto small = std::make_unique<char[]>(100);
  g_escape = small.get();
  EXPECT_LT(sertest::LargestAllocation(), sertest::kLargeAllocation);
  auto large = std::make_unique<char[]>(2 * sertest::kLargeAllocation);
  g_escape = large.get();
  EXPECT_GE(sertest::LargestAllocation(), 2 * sertest::kLargeAllocation);
}
