#!/usr/bin/env python3
"""Writes docs/performance.md from the JSON output of quarnel-bench and quarnel-sim-bench.

Every figure and every sentence with a figure or a verdict in it comes from the runs given.
Each JSON file is one run of a benchmark executable (a process), which may hold several
interleaved repetitions of every case. A ratio of a case to its baseline is taken within each
run (the median over the run's repetitions of case / baseline, paired by repetition), and is
reported as the median over the runs with its spread, the lowest and the highest run. A goal's
verdict is "met" or "missed" only when the whole spread is on one side of the goal, and
"inside the noise" otherwise.

usage: report.py OUT.md --plugin-json RUN.json... [--reference-json RUN.json...]
                 [--reference-name REV] [--simulator-json RUN.json...] [--cpu MODEL] [--cores N]
"""
import re
import argparse
import json
import math
import random
import statistics
import subprocess
import sys

BOOTSTRAP = 2000  # resamples for a confidence interval
MIN_PAIRS = 20    # fewer pairs than this give no verdict

UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}

EXE_BASE = {
    "DrivingInputs": "DrivingInputs/baseline_empty_handler",
    "DrivingInputsHostCar": "DrivingInputs/baseline_empty_handler",
    "KeyEvents": "KeyEvents/baseline_empty_handler",
    "PaintHUD": "PaintHUD/baseline_empty_face",
    "OnLog": "OnLog/baseline_empty_handler",
}
LIB_BASE = {
    "DrivingInputs": "DrivingInputs/baseline_library_handler",
    "DrivingInputsHostCar": "DrivingInputs/baseline_library_handler",
    "KeyEvents": "KeyEvents/baseline_library_handler",
    "PaintHUD": "PaintHUD/baseline_library_face",
    "OnLog": "OnLog/baseline_library_handler",
}

DESCRIPTIONS = {
    "DrivingInputs/baseline_empty_handler":
        "executable baseline: empty handler of the driving-input signature in the benchmark executable",
    "DrivingInputs/baseline_library_handler":
        "library baseline: empty handler of the same signature in a shared library of its own",
    "DrivingInputs/commands_only_handler":
        "reference: a handler that only issues the 9 commands of the 11 table keys (no key walk)",
    "DrivingInputs/one_command_handler":
        "floor of one key: a handler that only issues the lateral shift of A (no key walk)",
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
    "KeyEvents/baseline_empty_handler": "executable baseline: empty key-event handler",
    "KeyEvents/baseline_library_handler": "library baseline: empty key-event handler",
    "PaintHUD/baseline_empty_face": "executable baseline: empty PaintHUD of an IVxOpenGLPlugin face",
    "PaintHUD/baseline_library_face": "library baseline: empty PaintHUD of an IVxOpenGLPlugin face",
    "PaintHUD/control_off": "PaintHUD, control off",
    "PaintHUD/control_on": "PaintHUD, control on: three lines to a text overlay that draws nothing",
    "OnLog/baseline_empty_handler": "executable baseline: empty log handler",
    "OnLog/baseline_library_handler": "library baseline: empty log handler",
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


class Runs:
    """The samples of every case: per run (file), the time per call of each repetition."""

    def __init__(self, paths):
        self.context = None
        self.cases = {}
        self.files = len(paths)
        self.repetitions = 1
        for index, path in enumerate(paths):
            with open(path, encoding="utf-8") as f:
                data = json.load(f)
            self.context = self.context or data["context"]
            for b in data["benchmarks"]:
                if b.get("error_occurred"):
                    sys.exit(f"report.py: benchmark {b['name']} failed: {b.get('error_message')}")
                if b.get("run_type") == "aggregate":
                    continue
                name = b.get("run_name", b["name"])
                self.repetitions = max(self.repetitions, b.get("repetitions", 1))
                case = self.cases.setdefault(name, {
                    "runs": {}, "counters": {},
                    "order": b.get("family_index", 0) * 1000 + b.get("per_family_instance_index", 0)})
                calls = b.get("calls", 1) or 1
                ns = b["real_time"] * UNIT_NS[b.get("time_unit", "ns")] / calls
                case["runs"].setdefault(index, {})[b.get("repetition_index", 0)] = ns
                for k in COUNTERS:
                    if k in b:
                        case["counters"].setdefault(k, []).append(b[k])
        if not self.cases:
            sys.exit("report.py: no benchmark runs in " + ", ".join(paths))

    def __contains__(self, name):
        return name in self.cases

    def names(self):
        return sorted(self.cases, key=lambda n: self.cases[n]["order"])

    def counter(self, name, key, default=float("nan")):
        values = self.cases[name]["counters"].get(key)
        return statistics.median(values) if values else default

    def samples(self, name):
        runs = self.cases[name]["runs"]
        return [t for r in sorted(runs) for _, t in sorted(runs[r].items())]

    def time(self, name):
        """Time per call: the median over every sample (each run's every repetition), its
        confidence interval and the lowest and highest sample."""
        return Figure.of(self.samples(name))

    def ratio(self, name, base, other=None):
        """name / base, paired by run and repetition (measured close together, interleaved); with
        `other`, `base` is taken from the same run and repetition of another Runs."""
        a, b = self.cases[name]["runs"], (other or self).cases[base]["runs"]
        pairs = []
        for r in sorted(set(a) & set(b)):
            pairs += [a[r][i] / b[r][i] for i in sorted(set(a[r]) & set(b[r]))]
        return Figure.of(pairs)

    def against(self, other, name, base):
        """(name / base here) / (name / base in `other`), paired by run and repetition: a case of
        this build against the same case of another, each against its own baseline of the
        same moment."""
        a, ab = self.cases[name]["runs"], self.cases[base]["runs"]
        b, bb = other.cases[name]["runs"], other.cases[base]["runs"]
        pairs = []
        for r in sorted(set(a) & set(ab) & set(b) & set(bb)):
            for i in sorted(set(a[r]) & set(ab[r]) & set(b[r]) & set(bb[r])):
                pairs.append((a[r][i] / ab[r][i]) / (b[r][i] / bb[r][i]))
        return Figure.of(pairs)

    def beyond(self, name, floor):
        """name - floor in ns, paired by run and repetition."""
        a, b = self.cases[name]["runs"], self.cases[floor]["runs"]
        pairs = []
        for r in sorted(set(a) & set(b)):
            pairs += [a[r][i] - b[r][i] for i in sorted(set(a[r]) & set(b[r]))]
        return Figure.of(pairs)

    def share(self, commands, keys, base):
        """(commands - base) / (keys - base), paired by run and repetition."""
        c, k, b = (self.cases[n]["runs"] for n in (commands, keys, base))
        pairs = []
        for r in sorted(set(c) & set(k) & set(b)):
            pairs += [(c[r][i] - b[r][i]) / (k[r][i] - b[r][i])
                      for i in sorted(set(c[r]) & set(k[r]) & set(b[r]))]
        return Figure.of(pairs)


def bootstrap_median(values, key=0):
    """The 95 % confidence interval of the median of `values` by a percentile bootstrap (resampled
    with a fixed seed, so that the same runs give the same report)."""
    rng = random.Random(20261222 + key)
    n = len(values)
    medians = sorted(statistics.median(rng.choices(values, k=n)) for _ in range(BOOTSTRAP))
    return medians[int(0.025 * BOOTSTRAP)], medians[int(0.975 * BOOTSTRAP) - 1]


class Figure:
    """A median with its 95 % confidence interval (ci_low, ci_high) and the whole spread (low,
    high) of `n` values: samples, or pairs for a ratio."""

    def __init__(self, mid, low, high, runs, ci_low=None, ci_high=None):
        self.mid, self.low, self.high, self.runs = mid, low, high, runs
        self.ci_low = low if ci_low is None else ci_low
        self.ci_high = high if ci_high is None else ci_high

    @staticmethod
    def of(values):
        if not values:
            return Figure(float("nan"), float("nan"), float("nan"), 0)
        lo, hi = bootstrap_median(values, len(values))
        return Figure(statistics.median(values), min(values), max(values), len(values), lo, hi)

    def map(self, f):
        lo, hi = sorted((f(self.low), f(self.high)))
        clo, chi = sorted((f(self.ci_low), f(self.ci_high)))
        return Figure(f(self.mid), lo, hi, self.runs, clo, chi)

    def fmt(self, f, unit=""):
        return f"{f(self.mid)}{unit} ({f(self.low)}–{f(self.high)}{unit})"

    def fmt_ci(self, f, unit=""):
        """median [95 % interval] (lowest–highest)"""
        return (f"{f(self.mid)}{unit} [{f(self.ci_low)}, {f(self.ci_high)}]"
                f" ({f(self.low)}–{f(self.high)}{unit})")


def verdict_at_most(fig, limit, pairs=MIN_PAIRS):
    """From the confidence interval of the median: met when it is at or below `limit`, not met
    when it is above, inside the noise when it crosses `limit`. "met" and "not met" alone mean that
    the whole spread is on that side too; otherwise the verdict says that only the interval is."""
    if fig.runs == 0 or math.isnan(fig.mid):
        return "not measured"
    if fig.runs < pairs:
        return f"no verdict: {fig.runs} of the {pairs} values needed"
    if fig.ci_high <= limit:
        return "met" if fig.high <= limit else "met (by the interval; the spread crosses)"
    if fig.ci_low > limit:
        return "not met" if fig.low > limit else "not met (by the interval; the spread crosses)"
    return "inside the noise"


def verdict_at_least(fig, limit, pairs=MIN_PAIRS):
    flipped = Figure(-fig.mid, -fig.high, -fig.low, fig.runs, -fig.ci_high, -fig.ci_low)
    return verdict_at_most(flipped, -limit, pairs)


def verdict_against(fig, pairs=MIN_PAIRS):
    """This build against another, from the interval of the median paired ratio."""
    if fig.runs == 0 or math.isnan(fig.mid):
        return "not measured"
    if fig.runs < pairs:
        return f"no verdict: {fig.runs} of the {pairs} pairs needed"
    if fig.ci_low > 1.0:
        return "slower" if fig.low > 1.0 else "slower (by the interval; the spread crosses)"
    if fig.ci_high < 1.0:
        return "faster" if fig.high < 1.0 else "faster (by the interval; the spread crosses)"
    return "inside the noise"


def x2(v):
    """A ratio with two decimals, or two significant digits when it is under 0.1."""
    return f"{v:.2f}×" if abs(v) >= 0.1 or v == 0 else f"{v:.2g}×"


def fmt_ns(ns):
    if ns >= 1e6:
        return f"{ns / 1e6:.2f} ms"
    if ns >= 1e4:
        return f"{ns / 1e3:.1f} µs"
    if ns >= 100:
        return f"{ns:.0f} ns"
    return f"{ns:.2f} ns"


def fmt_allocs(a):
    return "0" if a == 0 else (f"{a:.0f}" if abs(a - round(a)) < 1e-9 else f"{a:.4g}")


def spread_text(fig, f):
    return f"{f(fig.low)}–{f(fig.high)}"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--plugin-json", nargs="+", required=True,
                    help="quarnel-bench's JSON output, one file a run")
    ap.add_argument("--reference-json", nargs="*", default=[],
                    help="quarnel-bench's JSON output on another build of the plugin, one file a run,"
                         " run by run beside --plugin-json")
    ap.add_argument("--reference-name", default="the reference revision")
    ap.add_argument("--cpu", default="unknown CPU")
    ap.add_argument("--cores", default="?")
    ap.add_argument("--hypervisor", default="", help="the hypervisor's vendor, on a virtual machine")
    ap.add_argument("--simulator-json", nargs="*", default=[],
                    help="quarnel-sim-bench's JSON output, one file a run; none: not measured")
    ap.add_argument("--simulator-2threads-json", nargs="*", default=[],
                    help="quarnel-sim-bench's frames with LP_NUM_THREADS=2, one file a run")
    ap.add_argument("--validator-txt", nargs="*", default=[],
                    help="quarnel-validate's output, one file a run, named ...jobsN.RUN.txt")
    ap.add_argument("--reference-simulator-json", nargs="*", default=[],
                    help="the reference's quarnel-sim-bench steps, one file a run")
    ap.add_argument("--headless", nargs=2, metavar=("THIS", "REFERENCE"),
                    help="wall times of the 600 s headless runs, one a line, alternating")
    ap.add_argument("--headless-summaries", nargs=2, metavar=("THIS", "REFERENCE"),
                    help="the summaries of those runs")
    ap.add_argument("--build-times", help="seconds of the clean two-job builds of this tree, one a line")
    ap.add_argument("--build-log", help="the .ninja_log of one of them")
    ap.add_argument("--reference-build-times", help="the same for the reference")
    ap.add_argument("--test-times", help="seconds of the whole scripts/test runs on two CPUs, one a line")
    ap.add_argument("--test-results", help="the exit status and last line of each of them")
    ap.add_argument("--reference-test-times", help="the same for the reference")
    ap.add_argument("--reference-test-results", help="the same for the reference")
    ap.add_argument("--plugin-libraries", nargs=2, metavar=("THIS", "REFERENCE"),
                    help="the two plugin libraries measured, for their control-off PaintHUD's machine code")
    ap.add_argument("--validator-times", nargs=2, metavar=("THIS", "REFERENCE"),
                    help="wall seconds of the one-worker validator runs and of the reference's, alternating")
    args = ap.parse_args()
    t = Runs(args.plugin_json)
    ref = Runs(args.reference_json) if args.reference_json else None
    ctx = t.context

    needed = ["DrivingInputs/baseline_empty_handler", "DrivingInputs/baseline_library_handler",
              "DrivingInputs/commands_only_handler", "DrivingInputs/0_keys", "DrivingInputs/1_key",
              "DrivingInputs/11_table_keys", "DrivingInputsHostCar/commands_only_handler",
              "DrivingInputsHostCar/11_table_keys", "PaintHUD/control_off", "PaintHUD/control_on"]
    missing = [n for n in needed if n not in t]
    if missing:
        sys.exit("report.py: missing benchmarks: " + ", ".join(missing))

    out = []
    w = out.append
    w("# Performance")
    w("")
    w("Written by `scripts/bench` (with `bench/report.py`) from runs of `quarnel-bench` (Google Benchmark)")
    w("on the shipped plugin library, loaded with `dlopen` the way a host loads it, in a host-model host")
    w("(`quarnel::hostmodel::THost`) with no monitor attached, and of `quarnel-sim-bench` on the simulator. Every figure")
    w("and verdict below is computed from those runs. Do not edit by hand: run `scripts/bench` again.")
    w("")
    w("## Machine")
    w("")
    w(f"- CPU: {args.cpu}, {args.cores} cores ({ctx.get('num_cpus', '?')} logical CPUs seen by the benchmark"
      f" library, {ctx.get('mhz_per_cpu', '?')} MHz)")
    if args.hypervisor:
        w(f"- A virtual machine ({args.hypervisor} hypervisor)")
    w(f"- Compiler: {ctx.get('compiler', '?')}; build type: {ctx.get('build_type', '?')}"
      f" (the `default` preset); sanitizers: {ctx.get('sanitizers', '?')}")
    w(f"- Benchmark library: {ctx.get('library_build_type', '?')} build (Debian's package)")
    w(f"- Date: {ctx.get('date', '?')}")
    w(f"- Load average at the start: {', '.join(f'{x:.2f}' for x in ctx.get('load_avg', []))}")
    w("")
    w("## How it is measured")
    w("")
    w(f"`quarnel-bench` ran {t.files} times (processes), each run measuring every case {t.repetitions} times"
      " in random interleaved order (`--benchmark_enable_random_interleaving`), so that a case and its")
    w("baselines are measured close together and in changing order. A time is the median of all its samples")
    w("(every repetition of every run), shown with the lowest and the highest sample. A ratio is taken over")
    w("pairs: a case and its baseline (or the same case of another build) in the same repetition of the same")
    w("run, or runs of the same number of two builds that alternated; it is the median of the paired")
    w("ratios. Where a verdict is given, the median comes with its 95 % confidence interval, from a")
    w(f"percentile bootstrap ({BOOTSTRAP} resamples of the pairs or samples, seeded, so that the same runs give the")
    w("same report), written `median [low, high] (lowest–highest)`. A goal is **met** or **not met** when the")
    w("interval is on one side of it, and then the whole spread is on that side too unless the verdict")
    w("says otherwise; it is **inside the noise** when the interval crosses the goal. Another build is")
    w("**slower** or **faster** by the same rule against 1.00×. A verdict needs at least"
      f" {MIN_PAIRS} pairs or samples.")
    w("")
    w("Each plugin case has two baselines, both an empty handler of the same signature reached through the")
    w("same dispatch (the method reference in the host's slot called with `TMethod::Invoke`, or a virtual")
    w("call on an `IVxOpenGLPlugin` face for painting): the **executable baseline**, defined in the")
    w("benchmark executable, and the **library baseline**, built into a shared library of its own")
    w("(`bench/LibraryBaseline*.cpp`, `libquarnel_bench_baseline.so`) and loaded with `dlopen` as the")
    w("plugin is, so that its thunk and handler sit in a library as the plugin's do.")
    lib0 = t.time("DrivingInputs/baseline_library_handler")
    exe0 = t.time("DrivingInputs/baseline_empty_handler")
    place = t.ratio("DrivingInputs/baseline_library_handler", "DrivingInputs/baseline_empty_handler")
    w(f"In these runs the library baseline of the driving-input call took {fmt_ns(lib0.mid)} against"
      f" {fmt_ns(exe0.mid)} for the executable one, {place.fmt(x2)}: what placing a handler in a library costs.")
    w("")
    w("## Plugin")
    w("")
    w("`DrivingInputs` rows drive a vehicle of the bench's own whose commands are empty virtual functions;")
    w("`DrivingInputsHostCar` rows drive a host-model vehicle (`quarnel::hostmodel::TCar`, no monitor). Painting goes")
    w("to a text overlay backend and GL bindings that do nothing. Allocations are counted by a replaced")
    w("global `operator new` around the timed loop only.")
    w("")
    w("| benchmark | what is measured | time per call (spread) | × executable baseline (spread) | × library baseline (spread) | allocations per call |")
    w("|---|---|---:|---:|---:|---:|")
    for name in t.names():
        group = name.split("/")[0]
        tm = t.time(name)
        cells = []
        for bases in (EXE_BASE, LIB_BASE):
            base = bases.get(group)
            if not base or base not in t:
                cells.append("—")
            elif base == name:
                cells.append("1.00")
            else:
                cells.append(t.ratio(name, base).fmt(lambda v: f"{v:.2f}"))
        w(f"| `{name}` | {describe(name)} | {fmt_ns(tm.mid)} ({spread_text(tm, fmt_ns)}) | {cells[0]} | {cells[1]} |"
          f" {fmt_allocs(t.counter(name, 'allocs_per_call', 0.0))} |")
    w("")

    # ---- This build against the reference, case by case ------------------------------------
    if ref:
        w(f"## The plugin against {args.reference_name}, every case")
        w("")
        w(f"Each case of this build's plugin against the same case of the plugin of {args.reference_name},"
          " measured by the same benchmark executable in runs that alternate between the two libraries.")
        w("A pair is one repetition of a run of each, the same repetition index of runs with the same")
        w("number, each case taken against its own process's library baseline of that repetition (which")
        w("cancels what the process and the moment add). The ratio is the median over the pairs, with")
        w(f"its 95 % bootstrap interval in brackets ({BOOTSTRAP} resamples) and the lowest and highest pair;")
        w("**slower** or **faster** when the interval is on one side of 1.00, **inside the noise** when it")
        w("crosses it.")
        w("")
        w(f"| benchmark | this build (spread) | {args.reference_name} (spread) | ratio [95 % interval] (spread) | pairs | verdict |")
        w("|---|---:|---:|---:|---:|---|")
        for name in t.names():
            group = name.split("/")[0]
            base = LIB_BASE.get(group)
            if name not in ref or "baseline" in name or not base or base not in t or base not in ref:
                continue
            a_t, b_t = t.time(name), ref.time(name)
            q = t.against(ref, name, base)
            w(f"| `{name}` | {fmt_ns(a_t.mid)} ({spread_text(a_t, fmt_ns)}) | {fmt_ns(b_t.mid)}"
              f" ({spread_text(b_t, fmt_ns)}) | {q.fmt_ci(lambda v: f'{v:.2f}', '×')} | {q.runs} |"
              f" **{verdict_against(q)}** |")
        w("")

    # ---- Goals of the plugin -------------------------------------------------------------------
    w("## Goals of the plugin")
    w("")
    w("A verdict comes from the 95 % interval of the median (of the samples, or of the paired ratios):")
    w("**met** or **not met** when the interval is on one side of the goal, and then the whole spread")
    w("too unless the verdict says otherwise; **inside the noise** when the interval crosses the goal.")
    w("")
    w("| goal | figure (spread) | ratio [95 % interval] (spread) | verdict |")
    w("|---|---:|---:|---|")
    rows = []
    zero = t.time("DrivingInputs/0_keys")
    r_lib = t.ratio("DrivingInputs/0_keys", "DrivingInputs/baseline_library_handler")
    r_exe = t.ratio("DrivingInputs/0_keys", "DrivingInputs/baseline_empty_handler")
    v_lib = verdict_at_most(r_lib, 1.05)
    v_exe = verdict_at_most(r_exe, 1.5)
    rows.append(("no key held, within 1.05× of the library baseline",
                 f"{fmt_ns(zero.mid)} ({spread_text(zero, fmt_ns)})", r_lib.fmt_ci(x2), v_lib))
    rows.append(("no key held, within 1.5× of the executable baseline",
                 f"{fmt_ns(zero.mid)} ({spread_text(zero, fmt_ns)})", r_exe.fmt_ci(x2), v_exe))
    if "DrivingInputsHostCar/0_keys" in t:
        hz = t.time("DrivingInputsHostCar/0_keys")
        r_host = t.ratio("DrivingInputsHostCar/0_keys", "DrivingInputs/baseline_library_handler")
        rows.append(("no key held on a host-model vehicle, within 1.05× of the library baseline",
                     f"{fmt_ns(hz.mid)} ({spread_text(hz, fmt_ns)})", r_host.fmt_ci(x2),
                     verdict_at_most(r_host, 1.05)))
    one = t.time("DrivingInputs/1_key")
    against_ref = {}
    for name, label in (("DrivingInputs/1_key", "one key held"),
                        ("PaintHUD/control_off", "PaintHUD with control off")):
        if not ref or name not in ref:
            rows.append((f"{label}, no slower than the reference build", fmt_ns(t.time(name).mid), "—",
                         "not measured (`scripts/bench --reference REV`)"))
            continue
        base = LIB_BASE[name.split("/")[0]]
        q = t.against(ref, name, base)
        v = verdict_at_most(q, 1.0)
        if verdict_against(q).startswith("slower"):
            v += ": slower"
        against_ref[name] = (q, v)
        a_t, b_t = t.time(name), ref.time(name)
        rows.append((f"{label}, no slower than {args.reference_name}",
                     f"{fmt_ns(a_t.mid)} ({spread_text(a_t, fmt_ns)}) against {fmt_ns(b_t.mid)}"
                     f" ({spread_text(b_t, fmt_ns)})", q.fmt_ci(x2), v))
    drive_allocs = {n: t.counter(n, "allocs_per_call", 0.0) for n in t.names()
                    if n.startswith("DrivingInputs") and "baseline" not in n and "commands_only" not in n}
    paint_allocs = {n: t.counter(n, "allocs_per_call", 0.0) for n in ("PaintHUD/control_off", "PaintHUD/control_on")}
    worst_alloc = max(list(drive_allocs.values()) + list(paint_allocs.values()))
    v_alloc = "met" if worst_alloc == 0 else "not met"
    rows.append(("0 allocations per driving-input call and per PaintHUD",
                 f"at most {fmt_allocs(worst_alloc)} over {len(drive_allocs) + len(paint_allocs)} cases", "—", v_alloc))
    for prefix, label in (("DrivingInputsHostCar", "host-model vehicle"),
                          ("DrivingInputs", "vehicle with empty commands")):
        sh = t.share(f"{prefix}/commands_only_handler", f"{prefix}/11_table_keys",
                     "DrivingInputs/baseline_library_handler")
        rows.append((f"11 table keys on a {label}: the commands at least half of the call beyond the dispatch",
                     f"share {sh.fmt_ci(lambda v: f'{v * 100:.0f}', ' %')}", "—", verdict_at_least(sh, 0.5)))
    for goal, fig, ratio, verdict in rows:
        w(f"| {goal} | {fig} | {ratio} | **{verdict}** |")
    w("")
    w(f"The no-key driving-input call took {fmt_ns(zero.mid)}: {r_lib.fmt_ci(x2)} the library baseline"
      f" ({v_lib} against 1.05×) and {r_exe.fmt_ci(x2)} the executable baseline ({v_exe} against 1.5×),"
      f" over {r_lib.runs} pairs.")
    if "DrivingInputs/1_key" in against_ref:
        q, v = against_ref["DrivingInputs/1_key"]
        w(f"With one key held it took {fmt_ns(one.mid)}; against its own library baseline, the call of this build"
          f" is {q.fmt_ci(x2)} that of {args.reference_name} ({v} against no slower, 1.00×), over {q.runs}"
          f" pairs from runs that alternated between the two builds.")
    else:
        w(f"With one key held it took {fmt_ns(one.mid)}; no other build of the plugin was measured beside it"
          " (`scripts/bench --reference REV` does), so there is no before/after verdict for it here.")
    if "DrivingInputs/one_command_handler" in t:
        floor = t.time("DrivingInputs/one_command_handler")
        extra = t.beyond("DrivingInputs/1_key", "DrivingInputs/one_command_handler")
        over = t.ratio("DrivingInputs/1_key", "DrivingInputs/one_command_handler")
        w(f"Its floor, the same command alone through the same dispatch (`one_command_handler`), took"
          f" {fmt_ns(floor.mid)} ({spread_text(floor, fmt_ns)}); the one-key call costs"
          f" {extra.fmt_ci(lambda v: f'{v:.2f}', ' ns')} beyond it ({over.fmt_ci(x2)} the floor),"
          f" over {extra.runs} pairs.")
    if args.plugin_libraries and "PaintHUD/control_off" in against_ref:
        q, v = against_ref["PaintHUD/control_off"]
        fns = ("Quarnel::TQuarnelPlugin::PaintHUD", "non-virtual thunk to Quarnel::TQuarnelPlugin::PaintHUD")
        texts = [disassembly(lib) for lib in args.plugin_libraries]
        mine, theirs = ([early_return(text, f) for f in fns] for text in texts)
        if all(mine) and all(theirs):
            same = mine == theirs
            w(f"`PaintHUD` with control off is {q.fmt_ci(x2)} that of {args.reference_name} ({v}). Its machine code"
              f" up to the return, in the function and in the thunk the host's `IVxOpenGLPlugin` call reaches, is"
              f" {'the same in both libraries' if same else 'not the same in the two libraries'}"
              f" (`objdump -d`, addresses left out): " + "; ".join(f"`{'; '.join(c)}`" for c in mine) +
              ("" if same else f" against " + "; ".join(f"`{'; '.join(c)}`" for c in theirs)) + ".")
    w(f"The test `allocation_tests` asserts the allocation goal on every build; these runs counted at most"
      f" {fmt_allocs(worst_alloc)} per call.")
    w("")

    w("## Simulator")
    w("")
    if args.simulator_json:
        simulator_section(w, Runs(args.simulator_json + args.simulator_2threads_json),
                          len(args.simulator_json), len(args.simulator_2threads_json),
                          Runs(args.reference_simulator_json) if args.reference_simulator_json else None,
                          args.reference_name)
        if args.headless:
            headless_section(w, args)
    else:
        w("Simulator costs are not measured in this run: the build had no simulator (`quarnel-sim-bench` is")
        w("built when the simulator is).")
    w("")
    w("## Validator")
    w("")
    if args.validator_txt:
        validator_section(w, args.validator_txt, args.validator_times, args.reference_name)
    else:
        w("The validator is not measured in this run: the tree has no validator.")
    w("")
    if args.build_times:
        build_section(w, args)
    w("## Running it")
    w("")
    w("    taskset -c CPUS scripts/bench [--runs N] [--repetitions R] [--min-time S] [--reference REV] [--build-time]")
    w("")
    w("builds the `default` preset with `-DQUARNEL_BENCHMARKS=ON` in `build/bench`, runs")
    w("`build/bench/bin/quarnel-bench` and `build/bench/bin/quarnel-sim-bench` N times over (the frames")
    w("once more in every run with `LP_NUM_THREADS=2`), each run R interleaved repetitions of every case,")
    w("with JSON output kept in `build/bench/runs/`, and writes this file. With `--reference REV` it also")
    w("builds the plugin library of that revision and measures it in every run, alternating with this")
    w("build's, in every case; its simulator's 600 s headless run alternating with this one's; and its")
    w("simulator benchmark's steps (the 100,000-vehicle size added to its list where it has none).")
    w("`--build-time` times the clean default build on two jobs and a whole `scripts/test` on two CPUs")
    w("of this tree's last commit and of REV, alternating. With `--reference`, the validator's one-worker")
    w("runs alternate with REV's validator, and REV's simulator benchmark gets the teardown case where")
    w("it has none (`bench/reference/add_teardown.py`).")
    with open(args.out, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


def validator_section(w, files, times=None, ref_name="the reference"):
    """Sequences per second of `quarnel-validate` by number of worker processes, and the one-worker
    run beside the reference's when `times` holds both runs' wall times."""
    rates = {}
    sequences = None
    for name in files:
        m = re.search(r"jobs(\d+)\.\d+\.txt$", name)
        text = open(name, encoding="utf-8").read()
        s = re.search(r"Summary \(([0-9.]+) s, ([0-9.]+) sequences/s\)", text)
        n = re.search(r"(\d+) sequence\(s\) of (\d+) events", text)
        if not m or not s or not n:
            sys.exit(f"report.py: no summary in {name}")
        rates.setdefault(int(m.group(1)), []).append(float(s.group(2)))
        sequences = (int(n.group(1)), int(n.group(2)))
    jobs = sorted(rates)
    one = statistics.median(rates[jobs[0]])
    runs = min(len(v) for v in rates.values())
    w(f"`quarnel-validate --jobs N` shards the sequences by seed into N worker processes (the default:")
    w(f"one per CPU). Measured on the `default` build, {sequences[0]} sequences of {sequences[1]} events,")
    w(f"{runs} runs or more for each N (one process: {len(rates[jobs[0]])}), interleaved; a rate is the median of the")
    w(f"runs, its spread the lowest and the highest.")
    w("")
    w("| worker processes | sequences per second (spread) | × one process (spread) |")
    w("|---:|---:|---:|")
    for j in jobs:
        v = rates[j]
        med = statistics.median(v)
        w(f"| {j} | {med:,.0f} ({min(v):,.0f}–{max(v):,.0f}) | {med / one:.2f} "
          f"({min(v) / one:.2f}–{max(v) / one:.2f}) |")
    w("")
    one_fig = Figure.of(rates[jobs[0]])
    w("")
    w(f"Goal: at least 8,000 sequences per second on one worker process: {one_fig.fmt_ci(lambda v: f'{v:,.0f}')}"
      f" over {one_fig.runs} runs: **{verdict_at_least(one_fig, 8000)}**.")
    w("")
    if times:
        this = read_numbers(times[0])
        other = read_numbers(times[1])
        pairs = [a / b for a, b in zip(this, other)]
        q = Figure.of(pairs)
        n = sequences[0]
        a, b = Figure.of([n / v for v in this]), Figure.of([n / v for v in other])
        w(f"Beside {ref_name}'s validator (one process, its own plugin, the same {n} sequences from the same")
        w(f"seed), each timed from start to exit, the runs alternating: this build")
        w(f"{a.fmt(lambda v: f'{v:,.0f}')} sequences per second, {ref_name} {b.fmt(lambda v: f'{v:,.0f}')};")
        w(f"this build's time is {q.fmt_ci(x2)} {ref_name}'s over {q.runs} pairs"
          f" (**{verdict_against(q)}**). Both figures include the process's start and end, which the")
        w("validator's own rate above leaves out.")
        w("")
    top = jobs[-1]
    w(f"From 1 to {top} processes the rate grows {statistics.median(rates[top]) / one:.1f}-fold "
      f"({statistics.median(rates[top]) / one / top:.0%} of linear); from 1 to 2, "
      f"{statistics.median(rates[jobs[1]]) / one:.2f}-fold." if len(jobs) > 1 else "")


def fit_exponent(points):
    """Least-squares slope of log(time) against log(n) over (n, time) points."""
    xs = [math.log(n) for n, _ in points]
    ys = [math.log(v) for _, v in points]
    mx, my = statistics.mean(xs), statistics.mean(ys)
    return sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sum((x - mx) ** 2 for x in xs)


def exponent_figure(t, names):
    """The exponent k of time ∝ n^k fitted over `names` (from the medians), with a bootstrap
    interval (each size's samples resampled) and the spread of the fits of each run's medians."""
    sizes = [(t.counter(n, "vehicles"), t.samples(n)) for n in names]
    mid = fit_exponent([(n, statistics.median(v)) for n, v in sizes])
    rng = random.Random(7)
    boots = sorted(fit_exponent([(n, statistics.median(rng.choices(v, k=len(v)))) for n, v in sizes])
                   for _ in range(BOOTSTRAP))
    per_run = []
    runs = set.intersection(*(set(t.cases[n]["runs"]) for n in names))
    for r in sorted(runs):
        per_run.append(fit_exponent([(t.counter(n, "vehicles"), statistics.median(t.cases[n]["runs"][r].values()))
                                     for n in names]))
    low, high = (min(per_run), max(per_run)) if per_run else (mid, mid)
    return Figure(mid, low, high, min(len(v) for _, v in sizes), boots[int(0.025 * BOOTSTRAP)],
                  boots[int(0.975 * BOOTSTRAP) - 1])


def disassembly(library):
    """`objdump -d` of `library` with demangled names, or "" when objdump cannot read it."""
    try:
        return subprocess.run(["objdump", "-d", "--no-show-raw-insn", "-C", library], check=True,
                              capture_output=True, text=True).stdout
    except (OSError, subprocess.CalledProcessError):
        return ""


def early_return(text, function):
    """The instructions of `function` in the disassembly `text` up to its first `ret`, without
    addresses (a jump's target as its offset in the function), or None when it is missing."""
    head = re.compile(r"^[0-9a-f]+ <" + re.escape(function) + r"\(.*>:$")
    code, inside = [], False
    for line in text.splitlines():
        if not inside:
            inside = bool(head.match(line))
            continue
        parts = line.split("\t")
        if len(parts) < 2:
            break
        ins = " ".join(p.strip() for p in parts[1:] if p.strip())
        ins = re.sub(r"\b[0-9a-f]+ <[^>]*?(\+0x[0-9a-f]+)?>", lambda m: f"<{m.group(1) or '+0x0'}>", ins)
        ins = re.sub(r"\s+", " ", ins)
        code.append(ins)
        if ins.split(" ")[0] == "ret":
            return code
    return code or None


def read_numbers(path):
    return [float(x) for x in open(path, encoding="utf-8").read().split()]


def in_order(wanted, found):
    """Whether every item of `wanted` is in `found`, in the same order."""
    rest = iter(found)
    return all(any(item == other for other in rest) for item in wanted)


def compare_summaries(this, other):
    """Compares two runs' summaries line by line: (what was found, verdict, the pairs of lines
    worded differently). A line may be worded anew, and say more, as long as every figure of the
    other's line is in it in the same order; a figure missing or changed, or a line more or less,
    is a different summary."""
    a = [line for line in this.splitlines() if line.strip()]
    b = [line for line in other.splitlines() if line.strip()]
    if a == b:
        return "identical", "met", []
    if len(a) != len(b):
        return f"different: {len(a)} lines against {len(b)}", "not met", []
    figures = re.compile(r"\d+(?:\.\d+)?")
    reworded = []
    for mine, theirs in zip(a, b):
        if mine == theirs:
            continue
        if not in_order(figures.findall(theirs), figures.findall(mine)):
            return f"different figures: {mine!r} against {theirs!r}", "not met", []
        reworded.append((theirs, mine))
    return (f"every figure the same; {len(reworded)} of {len(a)} lines worded anew",
            "met (the figures)", reworded)


def headless_section(w, args):
    this = read_numbers(args.headless[0])
    other = read_numbers(args.headless[1])
    pairs = [a / b for a, b in zip(this, other)]
    q = Figure.of(pairs)
    a, b = Figure.of(this), Figure.of(other)
    same = None
    if args.headless_summaries:
        texts = [open(f, encoding="utf-8").read() for f in args.headless_summaries]
        same = compare_summaries(*texts)
    w("")
    w("### The 600 s headless run")
    w("")
    w(f"`quarnel-sim --headless --seconds 600` (the demo scenario: the plugin loaded, control on, the")
    w(f"vehicle in front taken over, every step's overlay checked), its wall time from start to exit,")
    w(f"this build's and {args.reference_name}'s runs alternating, {len(pairs)} pairs.")
    w("")
    w(f"| build | seconds [95 % interval] (spread) |")
    w(f"|---|---:|")
    w(f"| this build | {a.fmt_ci(lambda v: f'{v:.3f}')} |")
    w(f"| {args.reference_name} | {b.fmt_ci(lambda v: f'{v:.3f}')} |")
    w("")
    v = verdict_at_most(q, 1.0)
    w(f"| goal | ratio [95 % interval] (spread) | verdict |")
    w(f"|---|---:|---|")
    w(f"| the 600 s headless run no slower than {args.reference_name}'s | {q.fmt_ci(x2)} | **{v}** |")
    if same is not None:
        w(f"| the same summary as {args.reference_name}'s (all but the line naming the plugin's file) |"
          f" {same[0]} | **{same[1]}** |")
    w("")
    if same is not None and same[2]:
        w(f"The lines worded differently, {args.reference_name}'s first: each of this build's gives every figure of")
        w(f"{args.reference_name}'s line in the same order (and may say more, such as the stretch of road simulated).")
        w("")
        for old_line, new_line in same[2]:
            w(f"    {old_line}")
            w(f"    {new_line}")
            w("")


def few_runs_verdict(fig, limit):
    """A verdict on a handful of timings: met or not met only when the whole spread is on one side."""
    return "met" if fig.high < limit else "not met" if fig.low >= limit else "inside the noise"


def build_section(w, args):
    this = read_numbers(args.build_times)
    fig = Figure.of(this)
    w("## Build and tests")
    w("")
    w("The clean default build (configure, then `cmake --build` with two jobs: every target of the")
    w("`default` preset's `all`, tests included; the header checks are `scripts/lint`'s), and a whole `scripts/test` (the `default`,")
    w("`asan` and `windows` builds and their suites, two test jobs), each in a fresh export of the tree's")
    w("last commit, pinned to two CPUs of their own (the first two the script was given; the benchmarks")
    w("above ran on the others at the same time) and timed from start to end,")
    w(f"{len(this)} time(s) for each tree" +
      (f", alternating with {args.reference_name}'s" if args.reference_build_times else "") + ".")
    w("")
    w("| tree | clean default build, seconds (spread) | `scripts/test`, seconds (spread) | `scripts/test`'s result |")
    w("|---|---:|---:|---|")

    def results(path):
        if not path:
            return "—"
        lines = [line.strip() for line in open(path, encoding="utf-8") if line.strip()]
        return "; ".join(f"`{line}`" for line in lines)

    tests = Figure.of(read_numbers(args.test_times)) if args.test_times else None
    cell = tests.fmt(lambda v: f"{v:.0f}") if tests else "—"
    w(f"| this tree | {fig.fmt(lambda v: f'{v:.0f}')} | {cell} | {results(args.test_results)} |")
    if args.reference_build_times:
        ofig = Figure.of(read_numbers(args.reference_build_times))
        otests = Figure.of(read_numbers(args.reference_test_times)) if args.reference_test_times else None
        ocell = otests.fmt(lambda v: f"{v:.0f}") if otests else "—"
        w(f"| {args.reference_name} | {ofig.fmt(lambda v: f'{v:.0f}')} | {ocell} |"
          f" {results(args.reference_test_results)} |")
    w("")
    w("| goal | figure (spread) | verdict |")
    w("|---|---:|---|")
    w(f"| the clean default build on two jobs under 150 s | {fig.fmt(lambda v: f'{v:.0f}', ' s')} |"
      f" **{few_runs_verdict(fig, 150)}** |")
    if tests:
        w(f"| `scripts/test` on two CPUs under 8 minutes | {tests.fmt(lambda v: f'{v / 60:.1f}', ' min')} |"
          f" **{few_runs_verdict(tests, 480)}** |")
    w("")
    if args.build_log:
        steps = []
        for line in open(args.build_log, encoding="utf-8").read().splitlines()[1:]:
            f = line.split("\t")
            if len(f) >= 4:
                steps.append((int(f[1]) - int(f[0]), f[3]))
        total = sum(d for d, _ in steps) / 1000
        groups = {}
        for d, name in steps:
            key = name.split("/CMakeFiles/")[1].split(".dir/")[0] if "/CMakeFiles/" in name else name
            groups.setdefault(key, [0, 0])
            groups[key][0] += d
            groups[key][1] += 1
        top = sorted(groups.items(), key=lambda kv: -kv[1][0])[:10]
        w(f"Where it goes (`.ninja_log` of this tree's build: {total:.0f} s of steps in all on two jobs),")
        w("the ten targets with the most time:")
        w("")
        w("| target | steps | seconds |")
        w("|---|---:|---:|")
        for key, (d, c) in top:
            w(f"| `{key}` | {c} | {d / 1000:.1f} |")
        w("")


def simulator_section(w, t, runs, runs_2threads, ref=None, ref_name="the reference"):
    ctx = t.context
    w(f"Measured with `quarnel-sim-bench` ({runs} runs of {t.repetitions} interleaved repetitions, and"
      f" {runs_2threads} more of the frames with `LP_NUM_THREADS=2`), on the")
    w(f"simulator's library (`quarnelsim_core`, `quarnelsim_gfx`). Frames are rendered by {ctx.get('gl_renderer', '?')}.")
    w("")
    w("### Step time")
    w("")
    w("`TTraffic::Step` (driving inputs of every vehicle through the host model, the car-following and")
    w("lane lookups, motion, vehicles leaving and entering) on a host-model host without monitor, with the")
    w("plugin loaded and driving the vehicle in front of the ego. The number of vehicles is set through the")
    w("length of the simulated stretch; the column gives the mean number on the road while measured.")
    w("`traffic` keeps each lane's order from the step before (insertion, a full sort past a budget);")
    w("`traffic_sorted_from_scratch` sorts every lane from scratch three times a step and runs the driver")
    w("model as first written (a binary search of the lane for the vehicle ahead, `std::pow` for its")
    w("power of 4, vehicles leaving erased one at a time), as the simulator did before. Growth is the")
    w("exponent k in time ∝ n^k from the size before; the n log n column is that exponent for time ∝")
    w("n log n over the same sizes. The last column is the same step of the reference revision, measured")
    w("by its own benchmark in runs alternating with this build's.")
    w("")
    ref_col = ref is not None
    w("| benchmark | vehicles | µs per step (spread) | ns per vehicle | growth k | k of n log n | × from scratch (spread) | allocations per step |"
      + (f" {ref_name}: µs per step (spread) |" if ref_col else ""))
    w("|---|---:|---:|---:|---:|---:|---:|---:|" + ("---:|" if ref_col else ""))
    worst = {}
    step_names = [n for n in t.names() if n.startswith("SimStep/")]
    for family in ("SimStep/traffic/", "SimStep/traffic_sorted_from_scratch/"):
        prev = None
        worst[family] = -math.inf
        for name in [n for n in step_names if n.startswith(family)]:
            n = t.counter(name, "vehicles")
            tm = t.time(name)
            if prev:
                k = math.log(tm.mid / prev[1]) / math.log(n / prev[0])
                kref = math.log((n * math.log(n)) / (prev[0] * math.log(prev[0]))) / math.log(n / prev[0])
                worst[family] = max(worst[family], k - kref)
                ks, krefs = f"{k:.2f}", f"{kref:.2f}"
            else:
                ks = krefs = "—"
            other = name.replace("SimStep/traffic/", "SimStep/traffic_sorted_from_scratch/")
            ratio = t.ratio(name, other).fmt(lambda v: f"{v:.2f}") if other != name and other in t else "—"
            refcell = ""
            if ref_col:
                if name in ref:
                    rt = ref.time(name)
                    refcell = f" {rt.mid / 1e3:,.1f} ({rt.low / 1e3:,.1f}–{rt.high / 1e3:,.1f}) |"
                else:
                    refcell = " — |"
            w(f"| `{name}` | {n:,.0f} | {tm.mid / 1e3:,.1f} ({tm.low / 1e3:,.1f}–{tm.high / 1e3:,.1f}) |"
              f" {tm.mid / n:.0f} | {ks} | {krefs} | {ratio} | {fmt_allocs(round(t.counter(name, 'allocs_per_call', 0.0), 2))} |"
              + refcell)
            prev = (n, tm.mid)
    w("")

    teardown = [n for n in t.names() if n.startswith("SimTeardown/")]
    if teardown:
        w("### Teardown")
        w("")
        w("The traffic and its host torn down after three steps (the vehicles let go of, the host's")
        w("vehicles and every host object freed), timed alone.")
        w("")
        ref_teardown = ref is not None and any(n in ref for n in teardown)
        if ref_teardown:
            w(f"The last columns are {ref_name}'s, measured by its own benchmark (the same case added to it)")
            w("in runs alternating with this build's.")
            w("")
        w("| benchmark | vehicles | µs (spread) | ns per vehicle |"
          + (f" {ref_name}: µs (spread) | {ref_name}: ns per vehicle |" if ref_teardown else ""))
        w("|---|---:|---:|---:|" + ("---:|---:|" if ref_teardown else ""))
        for name in teardown:
            n = t.counter(name, "vehicles")
            tm = t.time(name)
            refcells = ""
            if ref_teardown:
                if name in ref:
                    rt = ref.time(name)
                    refcells = (f" {rt.mid / 1e3:,.1f} ({rt.low / 1e3:,.1f}–{rt.high / 1e3:,.1f}) |"
                                f" {rt.mid / ref.counter(name, 'vehicles'):,.0f} |")
                else:
                    refcells = " — | — |"
            w(f"| `{name}` | {n:,.0f} | {tm.mid / 1e3:,.1f} ({tm.low / 1e3:,.1f}–{tm.high / 1e3:,.1f}) | {tm.mid / n:.0f} |"
              + refcells)
        w("")

    w("### Frame time")
    w("")
    w("A frame as the simulator's window draws it (the paint passes with the scene, the plugin's overlay")
    w("and the ribbon bar, up to `glFinish`), headless at 1280 × 960, where the three lines of the key help")
    w("are inside the view; the simulation's step is not in it. `batched` draws each line of text from the")
    w("glyph atlas with one texture bind and one batch of quads; `glyph_by_glyph` binds a texture and draws")
    w("a quad for each glyph, as the simulator did before. `lp_threads` is the renderer's thread count")
    w("(`LP_NUM_THREADS`; `all`: not set, one per CPU). The allocations are those made on the simulator's")
    w("thread (its own and the GL driver's there), counted once three frames have made the glyphs and the")
    w("driver has compiled its shaders; `host_allocation_tests` asserts 0 for a frame drawn in a picture.")
    w("")
    w("| frame | ms per frame (spread) | frames per second | × glyph by glyph (spread) | vehicles | drawn | overlay lines | allocations per frame |")
    w("|---|---:|---:|---:|---:|---:|---:|---:|")
    frames = [n for n in t.names() if n.startswith("SimFrame/")]
    for name in sorted(frames):
        tm = t.time(name)
        other = name.replace("_batched/", "_glyph_by_glyph/")
        ratio = t.ratio(name, other).fmt(lambda v: f"{v:.2f}") if other != name and other in t else "—"
        w(f"| `{name}` | {tm.mid / 1e6:.2f} ({tm.low / 1e6:.2f}–{tm.high / 1e6:.2f}) | {1e9 / tm.mid:.0f} | {ratio} |"
          f" {t.counter(name, 'vehicles'):.0f} | {t.counter(name, 'drawn'):.0f} | {t.counter(name, 'overlay_lines'):.0f} |"
          f" {fmt_allocs(round(t.counter(name, 'allocs_per_call', 0.0), 1))} |")
    w("")

    w("### Goals of the simulator")
    w("")
    w("| goal | figure (spread) | ratio (spread) | verdict |")
    w("|---|---:|---:|---|")
    sentences = []
    fam = "SimStep/traffic/"
    if worst.get(fam, -math.inf) > -math.inf:
        v = "met" if worst[fam] <= 0.1 else "missed"
        w(f"| step time growing no faster than n log n (excess of k at most 0.1) | largest excess of k {worst[fam]:+.2f} | — | **{v}** |")
    big = [n for n in step_names if n.startswith(fam)]
    if big:
        name = big[-1]
        other = name.replace(fam, "SimStep/traffic_sorted_from_scratch/")
        if other in t:
            a, b = t.time(name), t.time(other)
            r = t.ratio(name, other)
            v = verdict_at_most(r, 1.0)
            n = t.counter(name, "vehicles")
            w(f"| {n:,.0f}-vehicle step faster with the order kept than sorted from scratch |"
              f" {a.mid / 1e3:,.0f} µs ({a.low / 1e3:,.0f}–{a.high / 1e3:,.0f}) against {b.mid / 1e3:,.0f} µs"
              f" ({b.low / 1e3:,.0f}–{b.high / 1e3:,.0f}) | {r.fmt(x2)} | **{v}** |")
            sentences.append(f"A step of {n:,.0f} vehicles took {a.mid / 1e3:,.0f} µs with each lane's order kept from the"
                             f" step before, against {b.mid / 1e3:,.0f} µs sorted from scratch: {r.fmt(x2)} ({v}).")
    slowest = None
    for name in sorted(frames):
        if "_key_help_on_batched/" not in name:
            continue
        other = name.replace("_batched/", "_glyph_by_glyph/")
        if other not in t:
            continue
        a, b = t.time(name), t.time(other)
        r = t.ratio(name, other)
        v = verdict_at_most(r, 1.0)
        threads = name.split("lp_threads:")[1].split("/")[0]
        w(f"| frame with the key help at 1280 × 960 ({threads} renderer threads) faster batched than glyph by glyph |"
          f" {a.mid / 1e6:.2f} ms ({a.low / 1e6:.2f}–{a.high / 1e6:.2f}) against {b.mid / 1e6:.2f} ms"
          f" ({b.low / 1e6:.2f}–{b.high / 1e6:.2f}) | {r.fmt(x2)} | **{v}** |")
        sentences.append(f"With {threads} renderer threads a frame with the key help at 1280 × 960 took {a.mid / 1e6:.2f} ms"
                         f" batched against {b.mid / 1e6:.2f} ms glyph by glyph: {r.fmt(x2)} ({v}).")
    for name in frames:
        if "_batched/" in name:
            tm = t.time(name)
            if slowest is None or tm.mid > slowest[1].mid:
                slowest = (name, tm)
    if slowest:
        fps = slowest[1].map(lambda ns: 1e9 / ns)
        v = verdict_at_least(fps, 60)
        w(f"| 60 frames a second at 1280 × 960 with 200 vehicles on llvmpipe (slowest batched frame) |"
          f" {fps.fmt(lambda f: f'{f:.0f}', ' fps')} (`{slowest[0]}`) | — | **{v}** |")
    big_step = "SimStep/traffic/vehicles:100000"
    if big_step in t:
        tm = t.time(big_step)
        v = verdict_at_most(tm, 4e6)
        w(f"| {t.counter(big_step, 'vehicles'):,.0f} vehicles at 5× real time or faster: at most 4 ms per 20 ms step |"
          f" {tm.fmt_ci(lambda ns: f'{ns / 1e6:.2f}', ' ms')} | — | **{v}** |")
        sentences.append(f"A step of {t.counter(big_step, 'vehicles'):,.0f} vehicles took {tm.mid / 1e6:.2f} ms"
                         f" ({20e6 / tm.mid:.1f}× real time) against the goal of 4 ms: {v}.")
        if ref is not None and big_step in ref:
            rt = ref.time(big_step)
            q = t.ratio(big_step, big_step, ref)
            w(f"| the {t.counter(big_step, 'vehicles'):,.0f}-vehicle step against {ref_name}'s |"
              f" {tm.mid / 1e6:.2f} ms against {rt.mid / 1e6:.2f} ms ({spread_text(rt, lambda ns: f'{ns / 1e6:.2f}')})"
              f" | {q.fmt_ci(x2)} | **{verdict_against(q)}** |")
    fit = [f"SimStep/traffic/vehicles:{n}" for n in (1000, 10000, 100000)]
    if all(n in t for n in fit):
        k = exponent_figure(t, fit)
        v = verdict_at_most(k, 1.1)
        w(f"| step cost linear from 1,000 to 100,000 vehicles: fitted exponent at most 1.1 |"
          f" k = {k.fmt_ci(lambda e: f'{e:.3f}')} | — | **{v}** |")
        sentences.append(f"Fitted over 1,000, 10,000 and 100,000 vehicles the step's time grows as n^{k.mid:.3f}"
                         f" (interval {k.ci_low:.3f} to {k.ci_high:.3f}, the runs' own fits {k.low:.3f} to {k.high:.3f}).")
        if ref is not None and all(n in ref for n in fit):
            kr = exponent_figure(ref, fit)
            w(f"| the same fit for {ref_name} (for comparison) | k = {kr.fmt_ci(lambda e: f'{e:.3f}')} | — | — |")
    tfit = [f"SimTeardown/traffic_and_host/vehicles:{n}" for n in (1000, 10000, 100000)]
    if all(n in t for n in tfit):
        k = exponent_figure(t, tfit)
        v = verdict_at_most(k, 1.1)
        w(f"| teardown linear from 1,000 to 100,000 vehicles: fitted exponent at most 1.1 |"
          f" k = {k.fmt_ci(lambda e: f'{e:.3f}')} | — | **{v}** |")
        if ref is not None and all(n in ref for n in tfit):
            kr = exponent_figure(ref, tfit)
            w(f"| the same fit for {ref_name}'s teardown (for comparison) | k = {kr.fmt_ci(lambda e: f'{e:.3f}')} | — | — |")
            big = tfit[-1]
            q = t.ratio(big, big, ref)
            w(f"| the {t.counter(big, 'vehicles'):,.0f}-vehicle teardown against {ref_name}'s |"
              f" {t.time(big).mid / 1e3:,.0f} µs against {ref.time(big).mid / 1e3:,.0f} µs | {q.fmt_ci(x2)} |"
              f" **{verdict_against(q)}** |")
    w("")
    for s in sentences:
        w(s)
    if sentences:
        w("")
    w("The simulator's trace does not depend on how the lanes are kept in order: the test")
    w("`TrafficOrderTest` checks after every step that each lane holds what a sort from scratch gives and")
    w("that the traffic drives bit for bit as with every lane sorted from scratch and the driver model as")
    w("first written (`FourthPowerTest`: its x^4 gives the bits of `std::pow(x, 4)`). The batched text is")
    w("checked by `GlyphBatchTest`: the view with the key help pixel-identical to glyph-by-glyph drawing,")
    w("the ribbon bar within 40 pixels (captions on half-pixel baselines sample on texel edges).")


if __name__ == "__main__":
    main()
