// A violation of what the model allows, found in one step of a sequence.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace quarnel::validator {

struct TViolation {
  std::size_t Step = 0;  // index into the sequence's events; the final unload is Events.size()
  std::string Event;     // the event, described
  std::string Category;  // "calls", "references", "installed", "button", "leftover", ...
  std::string Message;   // one line naming the fault
  std::vector<std::string> Details;  // expected and seen calls
};

// A violation of `category` with its message; where it was found is filled in by the run.
TViolation Violation(std::string category, std::string message);

// The items, comma separated, or "none".
std::string Join(std::span<const std::string> items);

}  // namespace quarnel::validator
