#include "RunSummary.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "simulator/CarName.h"
#include "simulator/Trace.h"

namespace quarnel::simulator {
namespace {

// The summary names this many of the vehicles taken over, and counts the rest.
constexpr std::size_t kTakenOverListed = 5;

// "car(108), car(109)", or, past kTakenOverListed, the first ones and how many more.
std::string TakenOverText(const std::vector<std::uint64_t>& taken) {
  if (taken.empty())
    return "none";
  std::string text;
  const std::size_t listed = std::min(taken.size(), kTakenOverListed);
  for (std::size_t i = 0; i < listed; ++i)
    text += (i ? ", " : "") + CarName(taken[i]);
  if (taken.size() > listed)
    text = std::to_string(taken.size()) + " (" + text + " and " +
           std::to_string(taken.size() - listed) + " more)";
  return text;
}

}  // namespace

void PrintRunSummary(TSimulation& sim, const std::string& pluginName, const TOverlayCheck& check) {
  const TTraffic& traffic = sim.Traffic();
  const TSummary& s = sim.Summary();
  std::printf("simulated %.2f s in %lld steps (seed %llu)\n", sim.Time(),
              static_cast<long long>(sim.StepIndex()),
              static_cast<unsigned long long>(sim.Options().Seed));
  std::printf("vehicles taken over by %s: %s\n", pluginName.c_str(),
              TakenOverText(s.TakenOver).c_str());
  const TCommandCounts& c = traffic.Counts;
  std::printf(
      "lane changes: %d started, %d completed; %d more asked for while one was under way (a held "
      "key repeats) and ignored; %d refused as they would have left the road\n",
      c.LaneChangesStarted, c.LaneChangesCompleted, c.LaneChangesAbsorbed, c.LaneChangesRefused);
  std::printf("lateral shifts: %d started, %d completed\n", c.ShiftsStarted, c.ShiftsCompleted);
  std::printf("driving-input overrides: accelerator in %d steps, brake in %d steps\n",
              traffic.AcceleratorOverrides, traffic.BrakeOverrides);
  // Only what was in the view in full counts as drawn.
  std::printf("overlay: drawn in %d frames (%d lines)\n", check.FramesShown(), check.LinesShown());
  if (check.LinesOutside())
    std::printf("overlay: %d lines in %d frames fell outside the view, not shown in full\n",
                check.LinesOutside(), check.FramesOutside());
  // The simulated stretch of road moves with the ego: vehicles leave it and enter it.
  std::printf(
      "traffic: vehicles removed on leaving the stretch of road simulated around the ego (%.0f m "
      "behind it to %.0f m ahead): %d; vehicles entering it: %d\n",
      sim.Options().TrafficBehind, sim.Options().TrafficAhead, traffic.Destroyed, traffic.Entered);
  if (const Vcl::TControl* button = sim.HostedButton())
    std::printf("button: \"%s\"%s\n", Utf8(button->Caption).c_str(),
                button->Enabled ? "" : " (disabled)");
  std::fflush(stdout);
}

}  // namespace quarnel::simulator
