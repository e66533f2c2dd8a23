// A counting global allocator. Linking CountingAllocator.cpp into an executable replaces every
// form of the global operator new and delete for the whole process, the plugin library it loads
// included, so that each allocation made on a thread is counted on that thread.
#pragma once

#include <cstdint>

namespace quarnel::bench {

struct TAllocationTally {
  std::uint64_t Allocations = 0;  // calls of any operator new that returned storage
  std::uint64_t Frees = 0;        // calls of any operator delete with a non-null pointer
  std::uint64_t Bytes = 0;        // bytes requested by those allocations
};

// What this thread has allocated and freed since it started.
TAllocationTally ThreadAllocations() noexcept;

// Counts what this thread allocates between construction and the moment it is asked.
class TAllocationCount {
 public:
  TAllocationCount() noexcept : start_(ThreadAllocations()) {}

  std::uint64_t Allocations() const noexcept {
    return ThreadAllocations().Allocations - start_.Allocations;
  }
  std::uint64_t Frees() const noexcept { return ThreadAllocations().Frees - start_.Frees; }
  std::uint64_t Bytes() const noexcept { return ThreadAllocations().Bytes - start_.Bytes; }

 private:
  TAllocationTally start_;
};

}  // namespace quarnel::bench
