// Where the runs in this process have got to, kept where another process can read it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace quarnel::validator {

// Where the runs in this process have got to, written as they go so that another process can
// read it (kept in memory shared with it): a run that crashes or hangs is then known by its
// sequence and step.
struct TProgressMark {
  // Set by the validation (Validation.h): the sequence's number in the run, which run of it.
  std::atomic<std::uint64_t> Sequence{0};
  std::atomic<std::uint32_t> Run{0};        // from 1
  std::atomic<std::uint32_t> Step{0};       // the step being run (the final unload: its length)
  std::atomic<bool> SettingUp{false};       // bringing the package to the sequence's start
  std::atomic<bool> Mapping{false};         // mapping the library (its initialisers run)
  std::atomic<std::int64_t> RunStarted{0};  // steady clock, in ns, when the current run (or
                                            // mapping of the library) began; 0 between runs
};
// Every later run in this process marks its progress in `mark` (null: none).
void MarkProgressIn(TProgressMark* mark);

// The marks a run makes (none while no mark is set): it starts (its time, step 0, setting up the
// package), the package is at the sequence's start, it reaches a step.
void MarkRunStart();
void MarkSetUp();
void MarkStep(std::size_t step);

// Marks a mapping of the library (its time, and that it is mapping) for as long as it lives.
class TMappingMark {
 public:
  TMappingMark();
  ~TMappingMark();
  TMappingMark(const TMappingMark&) = delete;
  TMappingMark& operator=(const TMappingMark&) = delete;
};

}  // namespace quarnel::validator
