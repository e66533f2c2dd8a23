// Counts the allocations made through the global operator new while a scope is open. The
// validator replaces the global operator new and delete (Allocations.cpp) so that the calls a
// host makes every step and frame can be shown to allocate nothing.
#pragma once

#include <cstdint>

namespace quarnel::validator::contract {

// Opens a count for its lifetime (scopes do not nest).
class TAllocationCount {
 public:
  TAllocationCount();
  ~TAllocationCount();
  TAllocationCount(const TAllocationCount&) = delete;
  TAllocationCount& operator=(const TAllocationCount&) = delete;

  // Allocations made since the scope opened.
  std::uint64_t Allocations() const;
};

}  // namespace quarnel::validator::contract
