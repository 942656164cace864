#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Times quarndel against the tools people use instead and writes the results table.

    measure.py --build BUILD_DIR --work WORK_DIR --source SOURCE_DIR [--revision TEXT] [--quick]
               [--runs N] [--results FILE]

Run by bench/run.sh, which builds BUILD_DIR from SOURCE_DIR (a copy of the tree) and the inputs
in WORK_DIR (bench/inputs.py) first.

For every input the tools run in rounds: each round runs every tool once, in an order turned by
one place from round to round, so that a machine that slows down or speeds up during the run
does not favour one tool. One untimed round comes first (page cache, and a check that every tool
works). Every run must exit with 0 and leave a non-empty output, and quarndel's output must be at
least half the input with no error message: a run that fails is never timed as a fast one. An
output is removed before the next run, outside the timing.

Throughput is input bytes over wall-clock time, in decimal MB/s; "quarndel / tool" is the median
over the rounds of quarndel's throughput over the tool's in the same round (above 1: quarndel is
faster). Peak memory is the maximum resident set size that /usr/bin/time -f %M reports.
Instructions per byte come from callgrind: the instructions of a run on the input less those of
a run on an empty file (start-up, set-up and reset), over the input's bytes. Those runs print to
/dev/null, which quarndel writes in line: to a file, a thread of its own writes the output while
the next sheets are composed, and callgrind, which runs one thread at a time, would count the
waiting of each for the other as instructions (the kernel's work is not counted either way).
"""

import argparse
import datetime
import json
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import time

MB = 1e6
FIXED_EPOCH = "1700000000"
# Raw bytes unless a tool asks for UTF-8: the locale would otherwise choose.
QUARNDEL_ENV = {"SOURCE_DATE_EPOCH": FIXED_EPOCH, "LC_ALL": "C"}

# Targets of the printing core.
TARGET_PR_RATIO = 10.0
TARGET_MBPS = 400.0
TARGET_INSTR_C = 6.0  # raw and UTF-8 reading alike
TARGET_INSTR_TABS = 9.0
TARGET_INSTR_ESC = 30.0
TARGET_INSTR_UTF8_TEXT = 12.0
# quarndel -p/dev/null against cat >/dev/null: the whole program beside a plain copy.
TARGET_CAT_SHARE = 0.5
TARGET_PEAK_KB = 4096
# The largest input of the memory check, streamed through a pipe from the 100 MB one.
LARGEST_MB = 1000
# UTF-8 decoding: within this share of raw mode on the C text, and the UTF-8 text at no less
# than this share of the C text's speed.
TARGET_UTF8_C_GROWTH = 0.10
TARGET_UTF8_SPEED_SHARE = 1 / 3
FLAT_TOLERANCE_KB = 256

PROFILED = ("c10.c", "esc10.c")
QUARNDEL_NULL = "quarndel -p/dev/null"
CAT_NULL = "cat >/dev/null"
QUARNDEL_UTF8 = "quarndel --encoding=utf-8"
PROFILE_ROWS = 12


def run_quiet(argv, **kwargs):
    return subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kwargs)


def first_line(argv):
    try:
        result = run_quiet(argv)
    except OSError:
        return "not found"
    lines = result.stdout.strip().splitlines()
    return lines[0].strip() if lines else "?"


class Tool:
    """One command under test: how to run it on an input and where its output goes."""

    def __init__(self, name, argv, output_suffix, stdout_to_output, env=None):
        self.name = name
        self.argv = argv  # a function (input, output) -> argument list
        self.output_suffix = output_suffix  # None: the output is /dev/null
        self.stdout_to_output = stdout_to_output
        self.env = env

    def run(self, work, input_name, measure_memory=False):
        """Runs once; returns (seconds, peak KB or None, output bytes or None). Exits the benchmark
        when the run fails."""
        to_file = self.output_suffix is not None
        output = os.path.join(work, "out" + self.output_suffix) if to_file else os.devnull
        if to_file and os.path.exists(output):
            os.remove(output)
        argv = self.argv(input_name, output)
        memory_file = os.path.join(work, "time.out")
        if measure_memory:
            argv = ["/usr/bin/time", "-f", "%M", "-o", memory_file] + argv
        env = dict(os.environ, **self.env) if self.env else None
        stdout = open(output, "wb") if self.stdout_to_output else subprocess.PIPE
        try:
            start = time.perf_counter()
            result = subprocess.run(argv, cwd=work, env=env, stdout=stdout, stderr=subprocess.PIPE)
            seconds = time.perf_counter() - start
        finally:
            if self.stdout_to_output:
                stdout.close()
        output_bytes = os.path.getsize(output) if to_file and os.path.exists(output) else None
        self.check(result, os.path.getsize(os.path.join(work, input_name)), to_file, output_bytes, input_name)
        peak = None
        if measure_memory:
            with open(memory_file) as f:
                peak = int(f.read().split()[-1])
        if to_file:
            os.remove(output)
        return seconds, peak, output_bytes

    def check(self, result, input_bytes, to_file, output_bytes, input_name):
        problem = None
        if result.returncode != 0:
            problem = "exit status %d" % result.returncode
        elif to_file and not output_bytes:
            problem = "no output"
        elif self.name.startswith("quarndel"):
            messages = (result.stdout or b"").decode("latin-1")
            # Decoded UTF-8 takes one byte for up to four of the input.
            shortest = input_bytes // (8 if self.name == QUARNDEL_UTF8 else 2)
            if "ERROR" in messages:
                problem = "error message: " + messages.strip()
            elif to_file and output_bytes < shortest:
                problem = "output of %d bytes is short" % output_bytes
        if problem:
            sys.exit("measure.py: %s on %s failed: %s\n%s" % (self.name, input_name, problem,
                                                             (result.stderr or b"").decode("latin-1")))


def make_tools(quarndel):
    tools = [
        Tool("quarndel", lambda i, o: [quarndel, "-p" + o, i], ".prn", False, QUARNDEL_ENV),
        # The same run without the kernel's cost of writing the file.
        Tool(QUARNDEL_NULL, lambda i, o: [quarndel, "-p" + o, i], None, False, QUARNDEL_ENV),
        # UTF-8 text decoded into the printer's table.
        Tool(QUARNDEL_UTF8, lambda i, o: [quarndel, "--encoding=utf-8", "-p" + o, i], ".utf8.prn", False,
             QUARNDEL_ENV),
        Tool("cat", lambda i, o: ["cat", i], ".cat", True),
        Tool(CAT_NULL, lambda i, o: ["cat", i], None, True),
        Tool("dd bs=1M", lambda i, o: ["dd", "if=" + i, "of=" + o, "bs=1M", "status=none"], ".dd", False),
        Tool("pr -2", lambda i, o: ["pr", "-2", "-t", "-w", "160", "-l", "100", i], ".pr", True),
        Tool("expand", lambda i, o: ["expand", i], ".expand", True),
    ]
    if shutil.which("enscript"):
        tools.append(Tool("enscript -2r", lambda i, o: ["enscript", "-2r", "-B", "-p", o, i], ".ps", False))
    return tools


def time_input(tools, work, input_name, runs):
    """Seconds of every timed run, and the output bytes of each tool."""
    output_bytes = {tool.name: tool.run(work, input_name)[2] for tool in tools}
    times = {tool.name: [] for tool in tools}
    for round_number in range(runs):
        turn = round_number % len(tools)
        for tool in tools[turn:] + tools[:turn]:
            times[tool.name].append(tool.run(work, input_name)[0])
    return times, output_bytes


def callgrind_total(quarndel, work, input_name, options=()):
    tag = "".join(o.strip("-").replace("=", "-") + "." for o in options)
    out_file = os.path.join(work, "callgrind.%s%s.out" % (tag, os.path.splitext(input_name)[0]))
    result = subprocess.run(
        ["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out_file, quarndel] + list(options)
        + ["-p/dev/null", input_name],
        cwd=work, env=dict(os.environ, **QUARNDEL_ENV),
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit("measure.py: callgrind on %s failed:\n%s" % (input_name, result.stderr))
    with open(out_file) as f:
        for line in f:
            if line.startswith("totals:") or line.startswith("summary:"):
                return int(line.split()[1]), out_file
    sys.exit("measure.py: no totals in " + out_file)


ANNOTATE_LINE = re.compile(r"^\s*([\d,]+) \(\s*([\d.]+)%\)\s+(\S*?):(.*?)(?: \[(.*)\])?\s*$")


def short_function(name, binary):
    name = name.replace("(anonymous namespace)::", "")
    if not name.startswith("(below") and "(" in name:
        name = name[: name.index("(")]
    if binary and "quarndel" not in os.path.basename(binary):
        name += " (" + os.path.basename(binary).split(".so")[0] + ")"
    return name


def annotate(out_file, inclusive):
    """Shares of the functions, largest first. With debug information callgrind_annotate lists a
    function once per source file its code came from (inlined headers); those are added up."""
    result = run_quiet(["callgrind_annotate", "--inclusive=" + ("yes" if inclusive else "no"),
                        "--threshold=100", "--auto=no", out_file])
    rows = []
    binaries = {}
    for line in result.stdout.splitlines():
        match = ANNOTATE_LINE.match(line)
        if not match or match.group(3) == "":
            continue
        if match.group(5):
            binaries[match.group(4)] = match.group(5)
        rows.append((match.group(4), float(match.group(2))))
    shares = {}
    for function, share in rows:
        name = short_function(function, binaries.get(function, ""))
        # Inclusive shares of one function's pieces overlap; the largest stands for the whole.
        shares[name] = max(shares.get(name, 0.0), share) if inclusive else shares.get(name, 0.0) + share
    return sorted(shares, key=shares.get, reverse=True), shares


def profile(out_file):
    order, self_shares = annotate(out_file, inclusive=False)
    _, inclusive_shares = annotate(out_file, inclusive=True)
    return [(name, self_shares[name], inclusive_shares.get(name)) for name in order[:PROFILE_ROWS]]


SOURCE_SECTION = re.compile(r"^-- Auto-annotated source: (.*)$")
CHUNK_START = re.compile(r"^-- line (\d+) -+$")
COUNTED_LINE = re.compile(r"^\s*([\d,]+) \(\s*([\d.]+)%\)\s?(.*)$")
UNCOUNTED_LINE = re.compile(r"^\s*\.(\s.*)?$")


def hot_lines(out_file, root):
    """The source lines of the project that cost the most instructions; inlined code counts at its
    own line. `root` is the tree the binary was built from."""
    # callgrind_annotate names files below its working directory relative to it.
    here = os.path.dirname(out_file)
    result = run_quiet(["callgrind_annotate", "--inclusive=no", "--auto=yes", "--threshold=100", out_file], cwd=here)
    found = []
    source = None
    number = None
    for line in result.stdout.splitlines():
        section = SOURCE_SECTION.match(line)
        if section:
            path = os.path.normpath(os.path.join(here, section.group(1).strip()))
            source = os.path.relpath(path, root) if path.startswith(os.path.join(root, "src") + os.sep) else None
            number = None
            continue
        if source is None:
            continue
        chunk = CHUNK_START.match(line)
        if chunk:
            number = int(chunk.group(1))
            continue
        if number is None:
            # Before the first chunk mark: a file annotated whole starts at line 1 after "Ir".
            if line.startswith("Ir"):
                number = 1
            continue
        counted = COUNTED_LINE.match(line)
        if counted and counted.group(3).lstrip().startswith("=>"):
            continue  # the inclusive cost of a call made from the line above
        if counted:
            found.append((float(counted.group(2)), source, number, counted.group(3).strip()))
            number += 1
        elif UNCOUNTED_LINE.match(line):
            number += 1
        elif line.startswith("---") or line.startswith("@"):
            number = None
    found.sort(reverse=True)
    return [(share, "%s:%d" % (source, number), text) for share, source, number, text in found[:PROFILE_ROWS]]


def interp_bench(binary, work, inputs):
    out_file = os.path.join(work, "interp_bench.json")
    result = subprocess.run(
        [binary, "--benchmark_repetitions=5", "--benchmark_min_time=0.5", "--benchmark_out_format=json",
         "--benchmark_out=" + out_file] + inputs,
        cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit("measure.py: interp_bench failed:\n" + result.stderr)
    with open(out_file) as f:
        report = json.load(f)
    speeds = {}
    for entry in report["benchmarks"]:
        if entry.get("run_type") != "iteration":
            continue
        if entry.get("error_occurred"):
            sys.exit("measure.py: interp_bench %s: %s" % (entry["name"], entry.get("error_message")))
        input_name = entry["run_name"].split("/")[1]
        speeds.setdefault(input_name, []).append(entry["bytes_per_second"] / MB)
    return speeds


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def machine_description(build, revision, work, load_at_start):
    cpu = "?"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    memory_kb = 0
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemTotal:"):
                memory_kb = int(line.split()[1])
    cache = {}
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            match = re.match(r"^(CMAKE_CXX_COMPILER|CMAKE_BUILD_TYPE|CMAKE_CXX_FLAGS_RELEASE):[A-Z]+=(.*)$", line)
            if match:
                cache[match.group(1)] = match.group(2).strip()
    return [
        ("CPU", "%s, %d cores available" % (cpu, len(os.sched_getaffinity(0)))),
        ("Memory", "%.1f GiB" % (memory_kb / 1024 / 1024)),
        ("Kernel", " ".join(platform.uname()[i] for i in (0, 2, 4))),
        ("Compiler", first_line([cache.get("CMAKE_CXX_COMPILER", "c++"), "--version"])),
        ("Build", "%s, %s" % (cache.get("CMAKE_BUILD_TYPE", "?"), cache.get("CMAKE_CXX_FLAGS_RELEASE", "?"))),
        ("quarndel", "commit " + revision),
        ("Tools", "; ".join([first_line(["pr", "--version"]), first_line(["enscript", "--version"]),
                             first_line(["valgrind", "--version"])])),
        ("Work directory", first_line(["stat", "-f", "-c", "%T", work]) + " file system"),
        ("Load average (1, 5, 15 min)", "%s at the start, %s at the end" % (load_at_start, load_average())),
        ("Date", datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")),
    ]


def fmt_speed(value):
    return "%.0f" % value if value >= 100 else "%.1f" % value


def round_ratio(speeds, tool, ours="quarndel"):
    """Our throughput over the tool's, the median of the ratios within each round: the two ran
    next to each other there, so a drift of the machine's speed largely cancels."""
    if tool not in speeds:
        return None
    return statistics.median(q / t for q, t in zip(speeds[ours], speeds[tool]))


def largest_input_peak(quarndel, work, source_name, copies):
    """Peak memory of quarndel printing `copies` copies of an input in a row from a pipe, to
    /dev/null: a gigabyte of input needs no gigabyte of disk."""
    memory_file = os.path.join(work, "time.out")
    path = os.path.join(work, source_name)
    feeder = subprocess.Popen(["sh", "-c", 'i=0; while [ $i -lt %d ]; do cat "$0" || exit 1; i=$((i+1)); done' % copies,
                               path], stdout=subprocess.PIPE)
    result = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", memory_file, quarndel, "-p/dev/null", "-"],
                            stdin=feeder.stdout, cwd=work, env=dict(os.environ, **QUARNDEL_ENV),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    feeder.stdout.close()
    feeder.wait()
    if result.returncode != 0 or feeder.returncode != 0 or b"ERROR" in result.stdout:
        sys.exit("measure.py: the %d MB run failed:\n%s" % (copies * os.path.getsize(path) // MB,
                                                          result.stdout.decode("latin-1")))
    with open(memory_file) as f:
        return int(f.read().split()[-1])


def fmt_range(values):
    return "%s–%s" % (fmt_speed(min(values)), fmt_speed(max(values)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--revision", default="unknown")
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--results")
    args = parser.parse_args()

    build = os.path.abspath(args.build)
    work = os.path.abspath(args.work)
    source = os.path.abspath(args.source)
    quarndel = os.path.join(build, "src", "quarndel")
    bench_binary = os.path.join(build, "bench", "interp_bench")
    with open(os.path.join(work, "inputs.json")) as f:
        input_facts = json.load(f)["files"]

    small = ["c10.c", "tabs10.c", "esc10.c", "long10.c", "utf10.c"]
    large = [] if args.quick else ["c100.c", "tabs100.c", "esc100.c", "long100.c", "utf100.c"]
    inputs = large + small
    headline = "c10.c" if args.quick else "c100.c"
    memory_inputs = ["c10.c"] if args.quick else ["c10.c", "c100.c"]
    for name in inputs:
        if name not in input_facts:
            sys.exit("measure.py: %s is missing: run bench/inputs.py first" % name)

    tools = make_tools(quarndel)
    started = time.monotonic()
    load_at_start = load_average()

    def step(text):
        print("[%4.0f s] %s" % (time.monotonic() - started, text), file=sys.stderr, flush=True)

    speeds = {}
    output_bytes = {}
    for name in inputs:
        step("timing %s (%d runs of %d tools)" % (name, args.runs, len(tools)))
        size = input_facts[name]["bytes"]
        times, output_bytes[name] = time_input(tools, work, name, args.runs)
        speeds[name] = {tool: [size / MB / seconds for seconds in values] for tool, values in times.items()}

    step("peak memory")
    peaks = {}
    for name in inputs:
        for tool in tools:
            if tool.name == "quarndel" or (name in memory_inputs and tool.name != QUARNDEL_NULL):
                peaks[(name, tool.name)] = tool.run(work, name, measure_memory=True)[1]
    largest_peak = None
    if not args.quick:
        step("peak memory on %d MB" % LARGEST_MB)
        copies = max(1, round(LARGEST_MB * MB / input_facts["c100.c"]["bytes"]))
        largest_peak = largest_input_peak(quarndel, work, "c100.c", copies)

    step("callgrind")
    empty_total, _ = callgrind_total(quarndel, work, "empty.c")
    instructions = {}
    profiles = {}
    for name in small:
        total, out_file = callgrind_total(quarndel, work, name)
        instructions[name] = (total - empty_total) / input_facts[name]["bytes"]
        if name in PROFILED:
            profiles[name] = (profile(out_file), hot_lines(out_file, source))
    utf8_options = ("--encoding=utf-8",)
    utf8_empty, _ = callgrind_total(quarndel, work, "empty.c", utf8_options)
    utf8_instructions = {}
    for name in ("c10.c", "utf10.c"):
        total, _ = callgrind_total(quarndel, work, name, utf8_options)
        utf8_instructions[name] = (total - utf8_empty) / input_facts[name]["bytes"]

    step("interp_bench")
    in_process = interp_bench(bench_binary, work, small)

    import roads  # it imports this module for its helpers

    road_facts, roads_left_out = roads.measure_roads(quarndel, work, args.runs, args.quick, step=step)
    step("done")

    # The table.
    lines = []
    description = machine_description(build, args.revision, work, load_at_start)
    lines.append("# Benchmark results")
    lines.append("")
    lines.append("Written by `bench/run.sh%s` (%d timed runs per tool and input)." %
                 (" --quick" if args.quick else "", args.runs))
    lines.append("")
    for key, value in description:
        lines.append("- %s: %s" % (key, value))
    lines.append("")
    lines.append("Inputs (built by `bench/inputs.py`):")
    lines.append("")
    lines.append("| input | bytes | lines | mean line | tabs | ESC | sha256 (first 16) |")
    lines.append("|---|--:|--:|--:|--:|--:|---|")
    road_inputs = sorted({f["input"] for f in road_facts} - set(inputs))
    for name in inputs + road_inputs:
        facts = input_facts[name]
        lines.append("| %s | %d | %d | %.1f | %d | %d | %s |" % (name, facts["bytes"], facts["lines"],
                                                              facts["mean_line"], facts["tabs"],
                                                              facts["escapes"], facts["sha256"]))
    lines.append("")
    lines.append("MB/s of input (decimal MB), median and min–max of the timed runs; quarndel / tool is "
                 "the median of quarndel's throughput over the tool's within each round (the tools of a "
                 "round run one after the other). Peak memory: maximum resident set, /usr/bin/time -f %M. "
                 "Instructions per input byte: callgrind, less an empty-file run, both printing to /dev/null "
                 "(written in line, so that the count holds no thread's waiting). The in-process row is "
                 "`bench/interp_bench` (print_buffer: interpret_char and print_page, output to /dev/null), "
                 "5 repetitions; the `quarndel -p/dev/null` row is the same program as the first row without "
                 "the kernel's work of writing the file (and without the thread that writes a file behind), "
                 "and `cat >/dev/null` its measure: its quarndel / tool "
                 "column is quarndel -p/dev/null's throughput over cat's. output/input: bytes written per "
                 "input byte.")
    lines.append("")
    lines.append("| input | tool | MB/s median | MB/s min–max | quarndel / tool | output/input | peak KB | "
                 "instructions/byte |")
    lines.append("|---|---|--:|--:|--:|--:|--:|--:|")
    for name in inputs:
        quarndel_speed = statistics.median(speeds[name]["quarndel"])
        rows = [(tool.name, speeds[name][tool.name]) for tool in tools]
        if name in in_process:
            rows.append(("quarndel in-process", in_process[name]))
        for tool_name, values in rows:
            median = statistics.median(values)
            peak = peaks.get((name, tool_name))
            instr = None
            if tool_name == "quarndel":
                instr = instructions.get(name)
            elif tool_name == QUARNDEL_UTF8:
                instr = utf8_instructions.get(name)
            written = output_bytes[name].get(tool_name)
            lines.append("| %s | %s | %s | %s | %s | %s | %s | %s |" % (
                name, tool_name, fmt_speed(median), fmt_range(values),
                "1" if tool_name == "quarndel" else "%.2f" % (
                    round_ratio(speeds[name], tool_name, QUARNDEL_NULL if tool_name == CAT_NULL else "quarndel")
                    or quarndel_speed / median),
                "%.2f" % (written / input_facts[name]["bytes"]) if written else "",
                peak if peak is not None else "", "%.1f" % instr if instr is not None else ""))
    lines.append("")
    lines.append("A 10 MB run lasts a fraction of a second and its time varies more on a busy machine; "
                 "the instructions per byte do not drift. They are counted on the 10 MB inputs only.")
    if not shutil.which("enscript"):
        lines.append("enscript is not installed: its rows are left out.")

    lines.append("")
    lines.append("## Roads")
    lines.append("")
    lines += roads.table(road_facts, roads_left_out, args.runs)

    # How far the current code is from the targets.
    lines.append("")
    lines.append("## Targets")
    lines.append("")
    lines.append("| target | measured | status |")
    lines.append("|---|--:|---|")

    def gap(ok, text):
        return "met" if ok else text

    q_speed = statistics.median(speeds[headline]["quarndel"])
    q_best = max(speeds[headline]["quarndel"])
    pr_speed = statistics.median(speeds[headline]["pr -2"])
    ratio = round_ratio(speeds[headline], "pr -2")
    lines.append("| quarndel / pr -2 on %s ≥ %.0f | %.2f | %s |" % (
        headline, TARGET_PR_RATIO, ratio,
        gap(ratio >= TARGET_PR_RATIO, "%.2f× short (needs %s MB/s beside this pr -2)" % (
            TARGET_PR_RATIO / ratio, fmt_speed(TARGET_PR_RATIO * pr_speed)))))
    lines.append("| quarndel on %s ≥ %.0f MB/s | %.1f MB/s (best run %.1f) | %s |" % (
        headline, TARGET_MBPS, q_speed, q_best, gap(q_speed >= TARGET_MBPS, "%.2f× short" % (TARGET_MBPS / q_speed))))
    cat_share = round_ratio(speeds[headline], CAT_NULL, QUARNDEL_NULL)
    lines.append("| quarndel -p/dev/null / cat >/dev/null on %s ≥ %.1f | %.2f | %s |" % (
        headline, TARGET_CAT_SHARE, cat_share,
        gap(cat_share >= TARGET_CAT_SHARE, "%.2f× short" % (TARGET_CAT_SHARE / cat_share))))
    counted = [("c10.c", "", instructions["c10.c"], TARGET_INSTR_C),
               ("c10.c", " with --encoding=utf-8", utf8_instructions["c10.c"], TARGET_INSTR_C),
               ("tabs10.c", "", instructions["tabs10.c"], TARGET_INSTR_TABS),
               ("esc10.c", "", instructions["esc10.c"], TARGET_INSTR_ESC),
               ("utf10.c", " with --encoding=utf-8", utf8_instructions["utf10.c"], TARGET_INSTR_UTF8_TEXT)]
    for name, how, value, target in counted:
        lines.append("| instructions/byte on %s%s ≤ %.0f | %.1f | %s |" % (
            name, how, target, value, gap(value <= target, "%.2f× over" % (value / target))))
    growth_c = utf8_instructions["c10.c"] / instructions["c10.c"] - 1
    lines.append("| instructions/byte on c10.c with --encoding=utf-8 within %.0f%% of raw | %.1f (%+.1f%%) | %s |" % (
        100 * TARGET_UTF8_C_GROWTH, utf8_instructions["c10.c"], 100 * growth_c,
        gap(growth_c <= TARGET_UTF8_C_GROWTH, "%.1f points over" % (100 * (growth_c - TARGET_UTF8_C_GROWTH)))))
    utf8_input = "utf10.c" if args.quick else "utf100.c"
    share = statistics.median(speeds[utf8_input][QUARNDEL_UTF8]) / q_speed
    lines.append("| %s with --encoding=utf-8 at ≥ 1/3 of quarndel's speed on %s | %.2f | %s |" % (
        utf8_input, headline, share, gap(share >= TARGET_UTF8_SPEED_SHARE, "short")))
    memory_values = [peaks[(name, "quarndel")] for name in memory_inputs]
    lines.append("| peak memory < %d KB on %s | %s KB | %s |" % (
        TARGET_PEAK_KB, " and ".join(memory_inputs), " / ".join(str(v) for v in memory_values),
        gap(max(memory_values) < TARGET_PEAK_KB, "%d KB over" % (max(memory_values) - TARGET_PEAK_KB + 1))))
    if len(memory_values) > 1:
        growth = memory_values[1] - memory_values[0]
        lines.append("| peak memory flat from 10 MB to 100 MB (within %d KB) | %+d KB | %s |" % (
            FLAT_TOLERANCE_KB, growth, gap(abs(growth) <= FLAT_TOLERANCE_KB, "grows")))
    if largest_peak is not None:
        growth = largest_peak - memory_values[0]
        lines.append("| peak memory under %d KB and flat from 10 MB to %d MB (within %d KB) | %d KB (%+d KB) | %s |" % (
            TARGET_PEAK_KB, LARGEST_MB, FLAT_TOLERANCE_KB, largest_peak, growth,
            gap(largest_peak < TARGET_PEAK_KB and abs(growth) <= FLAT_TOLERANCE_KB, "grows")))
    if args.quick:
        lines.append("")
        lines.append("Quick mode: the throughput targets are read on the 10 MB input here; they are set for the 100 MB one.")

    lines.append("")
    lines.append("## Where the instructions go")
    lines.append("")
    lines.append("callgrind on the Release binary: a function the compiler inlined counts in its caller, "
                 "a source line counts the code inlined from it. Self: instructions in the function or line "
                 "itself; inclusive: with what it calls. The profiles stay in the work directory "
                 "(`callgrind_annotate --auto=yes bench/runs/callgrind.c10.out`; the sources they were "
                 "built from are in bench/runs/source).")
    for name in PROFILED:
        lines.append("")
        lines.append("%s (%.1f instructions/byte):" % (name, instructions[name]))
        lines.append("")
        lines.append("| function | self | inclusive |")
        lines.append("|---|--:|--:|")
        functions, source_lines = profiles[name]
        for function, self_share, inclusive_share in functions:
            lines.append("| `%s` | %.1f%% | %s |" % (function, self_share,
                                                   "%.1f%%" % inclusive_share if inclusive_share is not None else ""))
        lines.append("")
        lines.append("| source line (commit above) | self | code |")
        lines.append("|---|--:|---|")
        for share, place, code in source_lines:
            lines.append("| %s | %.1f%% | `%s` |" % (place, share, code.replace("|", "\\|")))

    text = "\n".join(lines) + "\n"
    print(text)
    if args.results:
        with open(args.results, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
