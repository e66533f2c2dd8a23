// The global operator new and delete, replaced for the whole validator: they allocate as the
// standard ones do, and count while a TAllocationCount is open.
#include "contract/Allocations.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace quarnel::validator::contract {
namespace {

// Both are shared by the whole process, so while counting is on, an allocation through operator
// new on another thread adds to the same total.
std::atomic<bool> g_counting{false};
std::atomic<std::uint64_t> g_allocations{0};

void* Allocate(std::size_t size) {
  if (g_counting.load(std::memory_order_relaxed))
    g_allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which the callers would take for a failed allocation, so an empty
  // request asks for one byte.
  return std::malloc(size == 0 ? 1 : size);
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
  if (g_counting.load(std::memory_order_relaxed))
    g_allocations.fetch_add(1, std::memory_order_relaxed);
  const auto align = static_cast<std::size_t>(alignment);
  // aligned_alloc is given a multiple of the alignment: 20 bytes at alignment 16 become (20 + 15)
  // / 16 * 16 = 32. A zero size stays 0 here and takes one whole alignment unit below.
  const std::size_t rounded = (size + align - 1) / align * align;
  return std::aligned_alloc(align, rounded == 0 ? align : rounded);
}

}  // namespace

// The total is zeroed before counting starts. Keep one count open at a time: a second would reset
// the first one's total, and closing either stops both.
TAllocationCount::TAllocationCount() {
  g_allocations.store(0, std::memory_order_relaxed);
  g_counting.store(true, std::memory_order_relaxed);
}

TAllocationCount::~TAllocationCount() {
  g_counting.store(false, std::memory_order_relaxed);
}

// Reading does not stop the count, so allocations made between two reads show up in the second.
std::uint64_t TAllocationCount::Allocations() const {
  return g_allocations.load(std::memory_order_relaxed);
}

}  // namespace quarnel::validator::contract

void* operator new(std::size_t size) {
  if (void* p = quarnel::validator::contract::Allocate(size))
    return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  return ::operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  // A failed allocation reaches the caller as null, since this form may not throw.
  return quarnel::validator::contract::Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return quarnel::validator::contract::Allocate(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  if (void* p = quarnel::validator::contract::AllocateAligned(size, alignment))
    return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return ::operator new(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return quarnel::validator::contract::AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return quarnel::validator::contract::AllocateAligned(size, alignment);
}
// Memory from malloc and from aligned_alloc is given back with free alike, so the delete forms
// below need neither the size nor the alignment.
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(p);
}
