/*
 * Publishes how far a run has got by writing start time, step and phase flags into a TProgressMark
 * that the caller supplies through MarkProgressIn. Without a mark the functions do nothing. The
 * stores are relaxed, so a reader gets whole values but no promised order between fields.
 */
#include "validator/Progress.h"

#include <chrono>

namespace quarnel::validator {

namespace {

TProgressMark* g_mark = nullptr;

std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void MarkProgressIn(TProgressMark* mark) {
  g_mark = mark;
}

void MarkRunStart() {
  if (!g_mark)
    return;
  g_mark->RunStarted.store(Now(), std::memory_order_relaxed);
  g_mark->Step.store(0, std::memory_order_relaxed);
  g_mark->SettingUp.store(true, std::memory_order_relaxed);
}

void MarkSetUp() {
  if (g_mark)
    g_mark->SettingUp.store(false, std::memory_order_relaxed);
}

void MarkStep(std::size_t step) {
  if (g_mark)
    g_mark->Step.store(static_cast<std::uint32_t>(step), std::memory_order_relaxed);
}

// Restarts the clock before raising the flag, and the destructor lowers it even when the mapping
// ends in an exception.
TMappingMark::TMappingMark() {
  if (g_mark) {
    g_mark->RunStarted.store(Now(), std::memory_order_relaxed);
    g_mark->Mapping.store(true, std::memory_order_relaxed);
  }
}

TMappingMark::~TMappingMark() {
  if (g_mark)
    g_mark->Mapping.store(false, std::memory_order_relaxed);
}

}  // namespace quarnel::validator
