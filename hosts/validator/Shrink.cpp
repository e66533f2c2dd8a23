#include "validator/Shrink.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "validator/SequenceRun.h"

namespace quarnel::validator {

namespace {

// The candidates tried, each in a fresh mapping, while the budget of runs lasts.
class TShrinker {
 public:
  TShrinker(const std::string& path, int repeat, const std::string& category, int budget)
      : path_(path), repeat_(repeat), category_(category), budget_(budget) {}

  bool Spent() const { return budget_ <= 0; }

  // Whether `candidate` still fails the same way (never, once the budget is spent).
  bool Fails(const TSequence& candidate) {
    if (budget_-- <= 0)
      return false;
    TSession session(path_);
    for (int r = 0; r < repeat_; ++r)
      if (auto v = RunSequence(session, candidate))
        return v->Category == category_;
    return false;
  }

  // `best` made into `candidate` when that still fails.
  void Try(TSequence& best, TSequence&& candidate) {
    if (Fails(candidate))
      best = std::move(candidate);
  }

  // Drops chunks of events, halving the chunk size down to single events.
  void DropEvents(TSequence& best) {
    for (std::size_t chunk = std::max<std::size_t>(1, best.Events.size() / 2); chunk >= 1;
         chunk /= 2) {
      for (std::size_t at = 0; at < best.Events.size() && !Spent();)
        if (!DropChunk(best, at, chunk))
          at += chunk;
      if (chunk == 1)
        break;
    }
  }

  // Then the planned failures that do not matter.
  void DropFailures(TSequence& best) {
    for (std::size_t i = 0; i < best.Events.size() && !Spent(); ++i)
      for (std::size_t f = best.Events[i].Failures.size(); f-- > 0;) {
        TSequence candidate = best;
        candidate.Events[i].Failures.erase(candidate.Events[i].Failures.begin() +
                                           static_cast<std::ptrdiff_t>(f));
        Try(best, std::move(candidate));
      }
  }

  // And a pre-existing tab, an unusual ending, a package left with something.
  void PlainSurroundings(TSequence& best) {
    if (best.HostTab) {
      TSequence candidate = best;
      candidate.HostTab = false;
      Try(best, std::move(candidate));
    }
    if (best.Ending != TEnding::Unload) {
      TSequence candidate = best;
      candidate.Ending = TEnding::Unload;
      Try(best, std::move(candidate));
    }
    if (best.Start != TLibraryStart::Pristine) {
      TSequence candidate = best;
      candidate.Start = TLibraryStart::Pristine;
      Try(best, std::move(candidate));
    }
  }

 private:
  // Whether dropping the `chunk` events from `at` kept it failing (and so was done).
  bool DropChunk(TSequence& best, std::size_t at, std::size_t chunk) {
    TSequence candidate = best;
    const std::size_t end = std::min(at + chunk, candidate.Events.size());
    candidate.Events.erase(candidate.Events.begin() + static_cast<std::ptrdiff_t>(at),
                           candidate.Events.begin() + static_cast<std::ptrdiff_t>(end));
    if (!Fails(candidate))
      return false;
    best = std::move(candidate);
    return true;
  }

  const std::string& path_;
  int repeat_;
  const std::string& category_;
  int budget_;
};

}  // namespace

TSequence Shrink(const std::string& path, const TSequence& sequence, int repeat,
                 const std::string& category, int budget) {
  TShrinker shrinker(path, repeat, category, budget);
  TSequence best = sequence;
  shrinker.DropEvents(best);
  shrinker.DropFailures(best);
  shrinker.PlainSurroundings(best);
  return best;
}

}  // namespace quarnel::validator
