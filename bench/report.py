#!/usr/bin/env python3
"""Writes docs/performance.md from the JSON output of quarnel-bench and quarnel-sim-bench (medians
over the runs).

usage: report.py OUT.md --plugin-json RUN.json... [--simulator-json RUN.json...]
                 [--cpu MODEL] [--cores N]
"""
import argparse
import json
import math
import statistics
import sys

UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}

# Each operation's baseline: an empty handler reached through the same dispatch.
BASELINES = {
    "DrivingInputs": "DrivingInputs/baseline_empty_handler",
    "DrivingInputsHostCar": "DrivingInputs/baseline_empty_handler",
    "KeyEvents": "KeyEvents/baseline_empty_handler",
    "PaintHUD": "PaintHUD/baseline_empty_face",
    "OnLog": "OnLog/baseline_empty_handler",
}

DESCRIPTIONS = {
    "DrivingInputs/baseline_empty_handler":
        "baseline: empty handler of the driving-input signature (TMethod::Bind, TMethod::Invoke)",
    "DrivingInputs/commands_only_handler":
        "reference: a handler that only issues the 9 commands of the 11 table keys (no key walk)",
    "DrivingInputs/0_keys": "OnCalculateDrivingInputs, no key held",
    "DrivingInputs/1_key": "OnCalculateDrivingInputs, 1 key held (A: one lateral shift)",
    "DrivingInputs/4_keys": "OnCalculateDrivingInputs, 4 keys held (up, left, A, D: 3 commands)",
    "DrivingInputs/11_table_keys": "OnCalculateDrivingInputs, all 11 table keys held (9 commands)",
    "DrivingInputs/64_keys_11_in_table":
        "OnCalculateDrivingInputs, 64 keys held: the 11 table keys among 53 others (9 commands)",
    "DrivingInputs/64_keys_none_in_table": "OnCalculateDrivingInputs, 64 keys held, none in the table",
    "DrivingInputsHostCar/commands_only_handler":
        "reference: the 9 commands straight to a host-model vehicle",
    "DrivingInputsHostCar/0_keys": "OnCalculateDrivingInputs on a host-model vehicle, no key held",
    "DrivingInputsHostCar/11_table_keys":
        "OnCalculateDrivingInputs on a host-model vehicle, all 11 table keys held",
    "DrivingInputsHostCar/64_keys_11_in_table":
        "OnCalculateDrivingInputs on a host-model vehicle, 64 keys held (11 in the table)",
    "KeyEvents/baseline_empty_handler": "baseline: empty key-event handler through TMethod::Invoke",
    "PaintHUD/baseline_empty_face": "baseline: empty PaintHUD of an IVxOpenGLPlugin face (virtual call)",
    "PaintHUD/control_off": "PaintHUD, control off",
    "PaintHUD/control_on": "PaintHUD, control on: three lines to a text overlay that draws nothing",
    "OnLog/baseline_empty_handler": "baseline: empty log handler through TMethod::Invoke",
    "OnLog/same_vehicle": "OnLog, the vehicle already under control reported again",
    "LoadUnload/cycle": "LoadPlugin + UnloadPlugin through the loaded library's entry points",
}


def describe(name):
    if name in DESCRIPTIONS:
        return DESCRIPTIONS[name]
    if name.startswith("KeyEvents/"):
        kind, held = name.split("/")[1], name.rsplit(":", 1)[-1]
        return {
            "down_up_new_key": f"OnKeyDown + OnKeyUp of a new key, list growing to {held} and back (per call)",
            "down_repeat": f"OnKeyDown auto-repeat of the last of {held} held keys",
            "up_not_held": f"OnKeyUp of a key not held, {held} held",
        }.get(kind, name)
    return name


COUNTERS = ("allocs_per_call", "calls", "vehicles", "drawn", "overlay_lines", "lines_per_call")


def load(paths):
    """Medians over every run of each benchmark in the JSON files `paths` (one file a pass, or one
    file with repetitions); the spread is the coefficient of variation of the time."""
    context = None
    runs = {}
    for index, path in enumerate(paths):
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        context = context or data["context"]
        for b in data["benchmarks"]:
            if b.get("error_occurred"):
                sys.exit(f"report.py: benchmark {b['name']} failed: {b.get('error_message')}")
            if b.get("run_type") == "aggregate":
                continue
            b["_run"] = index
            runs.setdefault(b.get("run_name", b["name"]), []).append(b)
    if not runs:
        sys.exit("report.py: no benchmark runs in " + ", ".join(paths))
    table = {}
    for name, items in runs.items():
        first = items[0]
        times = [i["real_time"] * UNIT_NS[i.get("time_unit", "ns")] for i in items]
        counters = {k: statistics.median(i[k] for i in items) for k in COUNTERS if k in first}
        calls = counters.get("calls", 1) or 1
        mean = statistics.mean(times)
        table[name] = {
            "ns": statistics.median(times) / calls,
            "allocs": counters.get("allocs_per_call", 0.0),
            "cv": statistics.stdev(times) / mean if len(times) > 1 and mean > 0 else None,
            "runs": len(times),
            # Time per call in each run (file), for ratios taken within one run.
            "per_run": {i["_run"]: i["real_time"] * UNIT_NS[i.get("time_unit", "ns")] / calls
                        for i in items},
            "counters": counters,
            "order": first.get("family_index", 0) * 1000 + first.get("per_family_instance_index", 0),
        }
    return context, table


def paired(t, f, *names):
    """The median over the runs of f(time of names[0] in the run, time of names[1] ...), taken
    only over the runs that measured them all: a case against its baseline of the same run."""
    runs = set.intersection(*(set(t[n]["per_run"]) for n in names))
    values = [f(*(t[n]["per_run"][r] for n in names)) for r in sorted(runs)]
    return statistics.median(values) if values else float("nan")


def fmt_ns(ns):
    if ns >= 1e6:
        return f"{ns / 1e6:.2f} ms"
    if ns >= 1e4:
        return f"{ns / 1e3:.1f} µs"
    if ns >= 100:
        return f"{ns:.0f}"
    return f"{ns:.2f}"


def fmt_allocs(a):
    return "0" if a == 0 else (f"{a:.0f}" if abs(a - round(a)) < 1e-9 else f"{a:.4g}")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--plugin-json", nargs="+", required=True,
                    help="quarnel-bench's JSON output, one file a pass")
    ap.add_argument("--cpu", default="unknown CPU")
    ap.add_argument("--cores", default="?")
    ap.add_argument("--hypervisor", default="", help="the hypervisor's vendor, on a virtual machine")
    ap.add_argument("--simulator-json", nargs="*", default=[],
                    help="quarnel-sim-bench's JSON output, one file a pass; none: not measured")
    args = ap.parse_args()
    ctx, t = load(args.plugin_json)
    passes = max(v["runs"] for v in t.values())

    needed = ["DrivingInputs/baseline_empty_handler", "DrivingInputs/commands_only_handler",
              "DrivingInputs/0_keys", "DrivingInputs/11_table_keys",
              "DrivingInputsHostCar/commands_only_handler", "DrivingInputsHostCar/11_table_keys",
              "PaintHUD/control_off", "PaintHUD/control_on"]
    missing = [n for n in needed if n not in t]
    if missing:
        sys.exit("report.py: missing benchmarks: " + ", ".join(missing))

    def ns(n):
        return t[n]["ns"]

    out = []
    w = out.append
    w("# Performance")
    w("")
    w("Written by `scripts/bench` from runs of `quarnel-bench` (Google Benchmark) on the shipped plugin")
    w("library, loaded with `dlopen` the way a host loads it (`vxhost::TPluginLibrary` on")
    w("`DefaultPluginPath()`), in a host-model host (`vxhost::THost`) with no monitor attached. Do not edit")
    w("by hand: run `scripts/bench` again.")
    w("")
    w("## Machine")
    w("")
    w(f"- CPU: {args.cpu}, {args.cores} cores ({ctx.get('num_cpus', '?')} logical CPUs seen by the benchmark library,"
      f" {ctx.get('mhz_per_cpu', '?')} MHz)")
    if args.hypervisor:
        w(f"- A virtual machine ({args.hypervisor} hypervisor)")
    w(f"- Compiler: {ctx.get('compiler', '?')}; build type: {ctx.get('build_type', '?')}"
      f" (the `default` preset); sanitizers: {ctx.get('sanitizers', '?')}")
    w(f"- Benchmark library: {ctx.get('library_build_type', '?')} build (Debian's package)")
    w(f"- Date: {ctx.get('date', '?')}")
    w(f"- Load average at the start: {', '.join(f'{x:.2f}' for x in ctx.get('load_avg', []))}")
    w("")
    w(f"Each figure is the median of {passes} runs: the benchmark executable is run {passes} times over, each")
    w("run measuring every case once, so that a case and its baseline are measured close together in")
    w("every run. The machine may be shared (other builds running), so single figures are noisy; the")
    w("spread column gives the coefficient of variation over the runs. The ratio of a case to its")
    w("baseline is what counts: it is taken within each run, where both were measured close together,")
    w("and its median over the runs is given.")
    noisy = [n for n, v in t.items() if v["cv"] is not None and v["cv"] > 0.15]
    if noisy:
        w("")
        w(f"**This run was disturbed:** {len(noisy)} of {len(t)} cases spread by more than 15 % over the runs. On the")
        w("virtual machine shared with other builds, where these benchmarks were first run, a case was seen to")
        w("measure in two modes, one about 1.7× slower than the other, switching between runs and within one,")
        w("whichever CPU it was pinned to: compare the ratios, which pair a case with its baseline of the same")
        w("run, rather than the times.")
    w("")
    w("## Plugin")
    w("")
    w("The baseline of each operation is an empty handler of the same signature reached through the same")
    w("dispatch as the plugin's: the method reference in the host's slot, called with `TMethod::Invoke`")
    w("(a thunk that calls the member function, defined out of line as the plugin's are), or a virtual")
    w("call on an `IVxOpenGLPlugin` face for painting. `DrivingInputs` rows drive a vehicle of the bench's")
    w("own whose commands are empty virtual functions; `DrivingInputsHostCar` rows drive a host-model")
    w("vehicle (`vxhost::TCar`, no monitor, no simulator behind it), whose commands cost a few ns more.")
    w("Painting goes to a text overlay backend and GL bindings that do nothing. Allocations are counted by")
    w("a replaced global `operator new` around the timed loop only.")
    w("")
    w("| benchmark | what is measured | ns per call | × baseline | allocations per call | spread |")
    w("|---|---|---:|---:|---:|---:|")
    for name in sorted(t, key=lambda n: t[n]["order"]):
        group = name.split("/")[0]
        base = BASELINES.get(group)
        ratio = ("—" if not base or base not in t or base == name
                 else f"{paired(t, lambda a, b: a / b, name, base):.2f}")
        if base == name:
            ratio = "1.00"
        cv = t[name]["cv"]
        spread = "—" if cv is None else f"{cv * 100:.1f} %"
        w(f"| `{name}` | {describe(name)} | {fmt_ns(t[name]['ns'])} | {ratio} | {fmt_allocs(t[name]['allocs'])} | {spread} |")
    w("")

    # ---- Goals -------------------------------------------------------------------------------
    base = ns("DrivingInputs/baseline_empty_handler")
    zero = ns("DrivingInputs/0_keys")
    r0 = paired(t, lambda a, b: a / b, "DrivingInputs/0_keys", "DrivingInputs/baseline_empty_handler")
    w("## Goals")
    w("")
    ok0 = r0 <= 1.5
    w(f"1. **Driving-input override with no key held within 1.5× of the empty-handler baseline: "
      f"{'met' if ok0 else 'missed'}.** {fmt_ns(zero)} ns against {fmt_ns(base)} ns (medians); the ratio, taken"
      f" within each run, has the median {r0:.2f}×"
      + (f" ({(1.5 - r0):.2f}× to spare)." if ok0 else
         f", {r0 - 1.5:.2f}× over: about {(r0 - 1.5) * base:.2f} ns a call more than the goal allows."))
    w("")

    def share(prefix):
        cmd = ns(f"{prefix}/commands_only_handler") - base
        total = ns(f"{prefix}/11_table_keys") - base
        within = paired(t, lambda c, k, b: (c - b) / (k - b), f"{prefix}/commands_only_handler",
                        f"{prefix}/11_table_keys", "DrivingInputs/baseline_empty_handler")
        return cmd, total, within

    c1, tot1, s1 = share("DrivingInputs")
    c2, tot2, s2 = share("DrivingInputsHostCar")
    ok_host = s2 >= 0.5
    ok_null = s1 >= 0.5
    w("2. **All 11 table keys held: dominated by the host commands it issues.** The 11 table keys issue 9")
    w("   commands per call (the up and down arrows only set the pedals). Measured as the share of the call,")
    w("   beyond the dispatch, that the commands alone take (a handler issuing the same 9 commands and")
    w("   nothing else), with ≥ 50 % counted as dominated (the share is taken within each run; its median):")
    w(f"   - host-model vehicle: commands {fmt_ns(c2)} ns of {fmt_ns(tot2)} ns (medians), share {s2 * 100:.0f} %: "
      f"**{'met' if ok_host else 'missed'}**;")
    w(f"   - vehicle with empty commands: commands {fmt_ns(c1)} ns of {fmt_ns(tot1)} ns (medians), share {s1 * 100:.0f} %: "
      f"**{'met' if ok_null else 'missed'}** (a command that does nothing is the lower bound of what a host's"
      f" command costs).")
    walk = ns("DrivingInputs/11_table_keys") - ns("DrivingInputs/commands_only_handler")
    other64 = (ns("DrivingInputs/64_keys_none_in_table") - zero) / 64 if "DrivingInputs/64_keys_none_in_table" in t else float("nan")
    w(f"   The plugin's own walk over the 11 keys costs about {fmt_ns(walk)} ns beyond the commands"
      f" ({walk / 11:.1f} ns a table key); a held key outside the table costs {other64:.2f} ns.")
    w("")
    drive_allocs = {n: v["allocs"] for n, v in t.items() if n.startswith("DrivingInputs") and "baseline" not in n
                    and "commands_only" not in n}
    paint_allocs = {n: t[n]["allocs"] for n in ("PaintHUD/control_off", "PaintHUD/control_on")}
    ok_alloc = all(v == 0 for v in drive_allocs.values()) and all(v == 0 for v in paint_allocs.values())
    w(f"3. **0 allocations per driving-input call and per PaintHUD on the plugin's side: "
      f"{'met' if ok_alloc else 'missed'}.** "
      f"Driving-input calls: {', '.join(sorted(set(fmt_allocs(v) for v in drive_allocs.values())))} per call over"
      f" {len(drive_allocs)} cases; PaintHUD off/on: {fmt_allocs(paint_allocs['PaintHUD/control_off'])} /"
      f" {fmt_allocs(paint_allocs['PaintHUD/control_on'])}. The test `allocation_tests` (run by `scripts/test`"
      f" under both presets) asserts this on every build.")
    w("")
    if not ok0 or not ok_null:
        w("## Why the driving-input goals are missed")
        w("")
        per_cmd_host = c2 / 9
        w(FINDINGS.format(per_key=(walk - 0) / 11, per_cmd_host=per_cmd_host))
        w("")
    w("## Simulator")
    w("")
    if args.simulator_json:
        simulator_section(w, args.simulator_json)
    else:
        w("Simulator costs (step time for 10 to 10,000 vehicles, frame time at 1280 × 720) are not measured"
          " in this run: the build had no simulator (`quarnel-sim-bench` is built when the simulator is).")
    w("")
    w("## Running it")
    w("")
    w("    scripts/bench")
    w("")
    w("builds the `default` preset with `-DQUARNEL_BENCHMARKS=ON` in `build/bench`, runs")
    w("`build/bench/bin/quarnel-bench` (and, when the simulator is in the tree, `build/bench/bin/quarnel-sim-bench`)")
    w("several times over with JSON output (kept in `build/bench/runs/`) and writes this file from the medians.")
    w("`QUARNEL_BENCH_RUNS` (default 10) and `QUARNEL_BENCH_MIN_TIME` (seconds per case and run, default 0.1)")
    w("change how long it measures.")
    with open(args.out, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


def simulator_section(w, paths):
    ctx, t = load(paths)
    steps = sorted(((n, v) for n, v in t.items() if n.startswith("SimStep/")),
                   key=lambda nv: nv[1]["order"])
    frames = [(n, v) for n, v in t.items() if n.startswith("SimFrame/")]
    counters = {n: v["counters"] for n, v in t.items()}
    w("Measured with `quarnel-sim-bench` in the same run, on the simulator's library (`quarnelsim_core`,")
    w("`quarnelsim_gfx`). Frames are rendered by " + str(ctx.get("gl_renderer", "?")) + ".")
    w("")
    w("### Step time")
    w("")
    w("`TTraffic::Step` (driving inputs of every vehicle through the host model, the car-following and")
    w("lane lookups, motion, vehicles leaving and entering) on a host-model host without monitor, with the")
    w("plugin loaded and driving the vehicle in front of the ego. The number of vehicles is set through the")
    w("length of the simulated stretch (`TTrafficOptions::Behind`/`Ahead`); the column gives the mean number")
    w("on the road while measured. Growth is the exponent k in time ∝ n^k from the size before; the n log n")
    w("column is that exponent for time ∝ n log n over the same sizes.")
    w("")
    w("| vehicles | µs per step | ns per vehicle | growth k | k of n log n | allocations per step | spread |")
    w("|---:|---:|---:|---:|---:|---:|---:|")
    prev = None
    worst = 0.0
    for name, v in steps:
        n = counters.get(name, {}).get("vehicles", float("nan"))
        us = v["ns"] / 1e3
        if prev:
            k = math.log(v["ns"] / prev[1]) / math.log(n / prev[0])
            kref = math.log((n * math.log(n)) / (prev[0] * math.log(prev[0]))) / math.log(n / prev[0])
            worst = max(worst, k - kref)
            ks, krefs = f"{k:.2f}", f"{kref:.2f}"
        else:
            ks = krefs = "—"
        cv = v["cv"]
        w(f"| {n:,.0f} | {us:,.1f} | {v['ns'] / n:.0f} | {ks} | {krefs} | {fmt_allocs(round(v['allocs'], 2))} |"
          f" {'—' if cv is None else f'{cv * 100:.1f} %'} |")
        prev = (n, v["ns"])
    w("")
    if steps:
        ok = worst <= 0.1
        w(f"**Goal: step time growing no faster than n log n: {'met' if ok else 'missed'}.** The largest excess of the"
          f" measured growth over that of n log n between two sizes is {worst:+.2f} in the exponent"
          f" ({'within' if ok else 'beyond'} the 0.1 allowed for noise and the memory hierarchy); a lookup growing as"
          f" n² would show k near 2.")
        w("")
        w(SIM_STEP_FINDINGS)
        w("")
    w("### Frame time")
    w("")
    w("A frame as the simulator's window draws it (the paint passes with the scene, the plugin's overlay and")
    w("the ribbon bar, up to `glFinish`), headless at 1280 × 720; the simulation's step is not in it. The")
    w("allocations are the simulator's own (its paint passes, text overlay backend and renderer): the")
    w("plugin's `PaintHUD` makes none, as the plugin table shows (counted there with a backend that")
    w("allocates nothing itself).")
    w("")
    w("| frame | ms per frame | frames per second | vehicles | drawn | overlay lines | allocations per frame | spread |")
    w("|---|---:|---:|---:|---:|---:|---:|---:|")
    worst_fps = None
    veh = None
    drawn = float("nan")
    for name, v in sorted(frames):
        c = counters.get(name, {})
        fps = 1e9 / v["ns"]
        worst_fps = fps if worst_fps is None else min(worst_fps, fps)
        veh = c.get("vehicles")
        drawn = c.get("drawn", float("nan"))
        cv = v["cv"]
        w(f"| `{name}` | {v['ns'] / 1e6:.2f} | {fps:.0f} | {c.get('vehicles', float('nan')):.0f} | {drawn:.0f} |"
          f" {c.get('overlay_lines', float('nan')):.0f} | {fmt_allocs(round(v['allocs'], 1))} |"
          f" {'—' if cv is None else f'{cv * 100:.1f} %'} |")
    w("")
    if worst_fps is not None:
        met = worst_fps >= 60
        w(f"**Goal: 60 frames a second at 1280 × 720 with 200 vehicles on llvmpipe: {'met' if met else 'missed'}.**"
          f" With {veh:.0f} vehicles on the simulated stretch (`TSimOptions::TrafficBehind`/`TrafficAhead`)"
          f" the slower frame runs at {worst_fps:.0f} frames a second,"
          f" {'above' if met else 'below'} 60 by a factor of {max(worst_fps / 60, 60 / worst_fps):.1f}."
          f" Of those, the view draws the {drawn:.0f} within {int(DRAW_BEHIND)} m behind and {int(DRAW_AHEAD)} m"
          f" ahead of the ego (the rest are simulated, not seen).")


# The range of the road the simulator's view draws vehicles in (simulator/Renderer.h).
DRAW_BEHIND, DRAW_AHEAD = 20, 700

SIM_STEP_FINDINGS = """\
Where a 10,000-vehicle step goes (sampled with `perf` on the CPU clock while investigating, not part of
this run): about 40 % in `TTraffic::Sort`, the per-lane `std::sort` of vehicle pointers whose
comparator reads each vehicle's position through its pointer, 17 % in `TTraffic::Ahead` (binary
searches), 9 % in `TRoad::NearestLane`, 7 % in the car-following model, and 5 % in the host's
`THost::Unregister` when a vehicle leaves (a linear search of the host's object list, once per vehicle
that leaves, so linear per step). None of it is quadratic. The time per vehicle rises with n as the
sorts and binary searches do (log n) and, at the larger sizes, likely also because they reach vehicles
scattered over the heap that no longer fit the caches. `Sort` runs three times a step (`simulator/Traffic.cpp`: at the start of `Step`, in
`RemoveAndSpawn` and at the end of `Step`); unless something moves a vehicle between two steps, the
first repeats the last one of the step before."""


FINDINGS = """\
What the plugin's code costs, found by reading the optimised code of `libQuarnelPlugin.so` and by
measuring variants of `control/DrivingInputs.cpp` built outside the tree (figures of those variants
come from single investigation runs on this machine, not from the run above):

- **No key held** (`control/DrivingInputs.cpp`, `TQuarnelPlugin::OnCalculateDrivingInputs`, lines 13
  to 20 at the time of writing: the handler's entry up to the loop over `p_keys`): GCC saves six
  callee-saved registers and sets up a stack frame before it tests whether `p_keys` is empty, because
  the key walk keeps its state in registers across the vehicle calls; with no key held the handler
  pays for those saves and restores without needing them. An early `if (p_keys.empty()) return;` alone does not change the
  code GCC emits. Keeping only that test in the handler and moving the walk (the rest of the body) into
  a function of its own that is not inlined (`[[gnu::noinline]]`) leaves two loads and a compare on the
  no-key path and measured about 1.55× the baseline instead of about 1.7×. The miss is not the noise:
  in single runs on the virtual machine of the first report, where the baseline and the no-key case
  were both measured in its slower mode, the ratio was about 1.57×, where both were in its faster mode
  about 1.74×. What is left on that path is loading the list's bounds
  through the object pointer just read from the slot, which any handler that reads its state does: 1.5×
  of an empty handler (about 1 ns of budget on this machine) is at the edge of what a handler that
  looks at anything can meet.
- **Eleven table keys against commands that do nothing**: the walk costs about {per_key:.1f} ns a table key beyond
  the command itself (the switch's jump-table dispatch, setting up the command's arguments and the
  virtual call). Reading the vehicle field and the list bounds once instead of after every command, and
  compiling the switch without a jump table, were both measured: neither changed the eleven-key figure
  measurably (without the jump table the 64-key cases got slower), so the
  re-reads, which keep the walk in bounds whatever a host call does, cost nothing worth removing. Against
  the host model's vehicle, whose commands cost about {per_cmd_host:.1f} ns each, the commands are half of the call; a
  host whose commands do real work dominates the walk further."""


if __name__ == "__main__":
    main()
