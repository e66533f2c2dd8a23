#!/usr/bin/env python3
"""Adds the teardown case to an older revision's simulator benchmark that has none.

    add_teardown.py SimulatorBench.cpp

Revisions before the teardown was measured name the host `vxhost::THost` and the traffic
`quarnel_sim::TTraffic`; the case added is the one this tree's benchmark runs (the traffic and
its host torn down after three steps, timed alone), written in those names. A file that already
has the case, or whose names differ, is left as it is (the latter with a message), so that the
report then simply has no teardown of that revision.
"""
import sys

CASE = """
// The traffic and its host torn down after three steps, timed alone (added for the comparison).
void BM_Teardown(benchmark::State& state) {
  double vehicles = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto host = std::make_unique<vxhost::THost>();
    auto traffic = std::make_unique<quarnel_sim::TTraffic>(
        *host, OptionsFor(static_cast<double>(state.range(0))));
    for (int i = 0; i < 3; ++i)
      traffic->Step(0.02 * i, 0.02);
    vehicles += static_cast<double>(traffic->Vehicles().size());
    state.ResumeTiming();
    traffic.reset();
    host.reset();
  }
  state.counters["vehicles"] = benchmark::Counter(vehicles, benchmark::Counter::kAvgIterations);
  state.counters["calls"] = 1;
}
"""

REGISTER = """  benchmark::RegisterBenchmark("SimTeardown/traffic_and_host", BM_Teardown)
      ->ArgName("vehicles")
      ->Arg(1000)
      ->Arg(10000)
      ->Arg(100000)
      ->Unit(benchmark::kMicrosecond);
"""


def main() -> int:
    path = sys.argv[1]
    with open(path, encoding="utf-8") as f:
        text = f.read()
    if "SimTeardown/" in text:
        return 0
    anchor_case = "// A frame as the simulator's window draws it"
    anchor_register = "  benchmark::RunSpecifiedBenchmarks();"
    if ("vxhost::THost" not in text and "quarnel_sim::TTraffic" not in text) or \
            anchor_case not in text or anchor_register not in text:
        print(f"add_teardown.py: {path}: not the benchmark this script knows; left as it is",
              file=sys.stderr)
        return 0
    text = text.replace(anchor_case, CASE.lstrip("\n") + "\n" + anchor_case, 1)
    text = text.replace(anchor_register, REGISTER + anchor_register, 1)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
