// Replaces the global operator new and delete, all forms, with ones that count per thread and
// take their storage from malloc. Every form is replaced so that storage is always given back to
// the allocator it came from, also in sanitizer builds whose runtime brings operators of its own:
// there these replace AddressSanitizer's operators (so a new[] freed with delete goes unnoticed in
// these executables), while the storage, from malloc, is still watched for overflows and leaks.
#include "bench/CountingAllocator.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace quarnel::bench {
namespace {

// Constant-initialised, so that allocations made before main and in new threads are counted.
thread_local TAllocationTally t_tally;

void* Allocate(std::size_t size) {
  if (size == 0)
    size = 1;
  for (;;) {
    if (void* p = std::malloc(size)) {
      ++t_tally.Allocations;
      t_tally.Bytes += size;
      return p;
    }
    std::new_handler handler = std::get_new_handler();
    if (!handler)
      throw std::bad_alloc();
    handler();
  }
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  auto align = static_cast<std::size_t>(alignment);
  if (align < sizeof(void*))
    align = sizeof(void*);
  if (size == 0)
    size = 1;
  for (;;) {
    void* p = nullptr;
    if (posix_memalign(&p, align, size) == 0) {
      ++t_tally.Allocations;
      t_tally.Bytes += size;
      return p;
    }
    std::new_handler handler = std::get_new_handler();
    if (!handler)
      throw std::bad_alloc();
    handler();
  }
}

void Free(void* p) noexcept {
  if (!p)
    return;
  ++t_tally.Frees;
  std::free(p);
}

}  // namespace

TAllocationTally ThreadAllocations() noexcept {
  return t_tally;
}

}  // namespace quarnel::bench

using quarnel::bench::Allocate;
using quarnel::bench::AllocateAligned;
using quarnel::bench::Free;

void* operator new(std::size_t size) {
  return Allocate(size);
}
void* operator new[](std::size_t size) {
  return Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return Allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return AllocateAligned(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  try {
    return AllocateAligned(size, alignment);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  try {
    return AllocateAligned(size, alignment);
  } catch (...) {
    return nullptr;
  }
}

void operator delete(void* p) noexcept {
  Free(p);
}
void operator delete[](void* p) noexcept {
  Free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  Free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  Free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  Free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  Free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  Free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  Free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  Free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  Free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  Free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  Free(p);
}
