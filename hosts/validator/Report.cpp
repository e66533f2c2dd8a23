/*
 * Renders a violation as lines of text: the failing step, its details, then the numbered event
 * list with the ending last. Steps count from zero in TViolation and from one in print.
 */
#include "validator/Report.h"

namespace quarnel::validator {

std::vector<std::string> Report(const TSequence& sequence, const TViolation& v) {
  std::vector<std::string> out;
  out.push_back("step " + std::to_string(v.Step + 1) + ", " + v.Event + ": " + v.Message);
  for (const std::string& d : v.Details)
    out.push_back("    " + d);
  // Indexed by the numeric value of sequence.Start, so these texts must keep the order of that
  // enumeration.
  static const char* const kStarts[] = {"nothing", "the resource form",
                                        "the resource form, button disabled"};
  out.push_back("  event list (" + std::to_string(sequence.Events.size() + 1) + " events; host " +
                (sequence.Services ? "with" : "without") + " application services" +
                (sequence.HostTab ? ", shared tab already there" : "") + "; package left with " +
                kStarts[static_cast<std::size_t>(sequence.Start)] + "):");
  for (std::size_t i = 0; i < sequence.Events.size(); ++i)
    out.push_back("    " + std::to_string(i + 1) + ". " + Describe(sequence.Events[i]));
  out.push_back("    " + std::to_string(sequence.Events.size() + 1) + ". " +
                DescribeEnding(sequence.Ending));
  return out;
}

}  // namespace quarnel::validator
