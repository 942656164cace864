#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The roads a user takes through the text path, measured side by side.

    roads.py --build BUILD_DIR --work WORK_DIR [--quick] [--runs N] [--only KEY,...] [--results FILE]

Run by bench/run.sh (which builds BUILD_DIR and the inputs first), alone with `bench/run.sh --roads`,
or by measure.py as a section of the full results.

Every road is one row of ROADS below: a way of printing (an encoding, a table, line numbers,
counting, highlighting) on an input of bench/inputs.py. A new road is a new row. For each road:

- instructions per input byte: callgrind on the 10 MB input, less a run on an empty file with the
  same options, both printing to /dev/null (so the count holds the text path's work and no
  thread's waiting for a writer); the program alone, not the lexer's python3;
- time: every road, and `cat` copying each road's input to a file, in one alternating run of
  rounds: each round runs every command once, in an order turned by one place from round to
  round, after one untimed round that fills the page cache and checks every command. A road
  prints to a file unless its row says /dev/null. "time × plain" is the median over the rounds
  of the road's seconds per input byte over the plain road's in the same round, "/ cat" the
  median of the road's throughput over that of cat copying the same input to a file, and
  CPU / wall the median of the road's user and system time over its wall-clock time;
- peak memory: the program's own peak resident set (VmHWM, read every millisecond while it runs;
  the exact maximum from wait4 when it starts no other program), and its lexer's where it has
  one.

A row's figures are the targets it is held to; a target not met is named in the table below it.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

import measure
from inputs import input_name


class Road:
    """One way through the text path.

    key        short name, for --only
    label      what the table calls it
    variant    the input, a variant of bench/inputs.py
    options    quarndel's options besides the output
    output     "file" or "null" (/dev/null)
    size       the input's size in MB for the timed runs; None: 100 (10 with --quick)
    reference  a command of REFERENCES that does the same work by other means, timed beside it
    Targets: max_instr (instructions per byte), min_cat (throughput over cat's to a file),
    max_peak_kb (the program's peak memory), max_reference (time over the reference's).
    """

    def __init__(self, key, label, variant, options, output="file", size=None, reference=None,
                 max_instr=None, min_cat=None, max_peak_kb=None, max_reference=None):
        self.key, self.label, self.variant, self.options = key, label, variant, options
        self.output, self.size, self.reference = output, size, reference
        self.max_instr, self.min_cat, self.max_peak_kb, self.max_reference = (max_instr, min_cat, max_peak_kb,
                                                                             max_reference)


# The plain road, which every other is compared with, is the first row.
ROADS = [
    Road("plain", "plain C to a file", "c", [], max_instr=6, min_cat=0.5),
    Road("plain-null", "plain C to /dev/null", "c", [], output="null"),
    Road("utf-437", "UTF-8 corpus in PC437", "utf", ["--encoding=utf-8"], max_instr=12),
    Road("utf-auto", "UTF-8 corpus, --charset=auto", "utf", ["--encoding=utf-8", "--charset=auto"]),
    Road("ru-437", "Russian UTF-8 in PC437", "ru", ["--encoding=utf-8"], max_instr=25),
    Road("ru-866", "Russian UTF-8 in PC866", "ru", ["--encoding=utf-8", "--charset=PC866"], max_instr=15),
    Road("cp1251-ascii", "--encoding=cp1251 on ASCII (C)", "c", ["--encoding=cp1251"], max_instr=6),
    Road("cp1251-ru", "--encoding=cp1251 on Russian, PC866", "cyr", ["--encoding=cp1251", "--charset=PC866"],
         max_instr=15),
    Road("line-numbers", "--line-numbers", "c", ["--line-numbers"], max_instr=8),
    Road("count", "--count", "c", ["--count"], output="null", max_instr=2),
    Road("highlight", "--highlight, 10 MB of C", "c", ["--highlight"], size=10, reference="pygments",
         max_peak_kb=50 * 1024, max_reference=1.10),
    Road("text", "plain text to a file", "text", []),
]

# Commands that do a road's work by other means; `{input}` is the input's path.
REFERENCES = {
    # Pygments' own C lexer over the same text, every token taken: what highlighting cannot do
    # without. Run isolated (-I), as the program runs its lexer.
    "pygments": ("Pygments' C lexer alone", [
        "python3", "-I", "-c",
        "import sys\n"
        "from pygments.lexers import get_lexer_by_name\n"
        "text = open(sys.argv[1], encoding='utf-8', errors='replace').read()\n"
        "lexer = get_lexer_by_name('c', stripnl=False, stripall=False, ensurenl=False)\n"
        "for _ in lexer.get_tokens_unprocessed(text): pass\n",
        "{input}"]),
}

ENV = dict(measure.QUARNDEL_ENV)
PLAIN = ROADS[0].key
PROFILE_FUNCTIONS = 3
POLL_SECONDS = 0.001


def python_and_pygments():
    """"python3 3.11.2, Pygments 2.14.0": the python3 on PATH, which the program's lexer runs too,
    and its Pygments."""
    found = subprocess.run(["python3", "-I", "-c", "import sys, pygments; print(sys.version.split()[0], "
                            "pygments.__version__)"], stdout=subprocess.PIPE, text=True)
    version, pygments = found.stdout.split()
    return "python3 %s, Pygments %s" % (version, pygments)


def has_pygments():
    return subprocess.run(["python3", "-I", "-c", "import pygments"], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


class Command:
    """A command of the alternating run: a road, a cat, or a reference."""

    def __init__(self, name, argv, output, check=None, env=None, stdout_to_output=False):
        self.name, self.argv, self.output, self.check = name, argv, output, check
        self.env = dict(os.environ, **env) if env else None
        self.stdout_to_output = stdout_to_output

    def run(self, work):
        """Runs once; returns (wall seconds, CPU seconds). Exits the benchmark when the run fails."""
        if self.output != os.devnull and os.path.exists(self.output):
            os.remove(self.output)
        messages_path = os.path.join(work, "messages.out")
        errors_path = os.path.join(work, "errors.out")
        with open(messages_path, "wb") as messages, open(errors_path, "wb") as errors:
            stdout = open(self.output, "wb") if self.stdout_to_output else messages
            try:
                start = time.perf_counter()
                status, usage = spawn_and_reap(self.argv, work, self.env, stdout, errors)
                seconds = time.perf_counter() - start
            finally:
                if self.stdout_to_output:
                    stdout.close()
        with open(messages_path, "rb") as f:
            messages = f.read()
        with open(errors_path, "rb") as f:
            errors = f.read()
        problem = None
        if status != 0:
            problem = "exit status %d" % status
        elif self.check:
            problem = self.check(messages, errors, self.output)
        if problem:
            sys.exit("roads.py: %s failed: %s\n%s%s" % (self.name, problem, messages.decode("latin-1"),
                                                       errors.decode("latin-1")))
        if self.output != os.devnull and os.path.exists(self.output):
            os.remove(self.output)
        return seconds, usage.ru_utime + usage.ru_stime


def spawn_and_reap(argv, work, env, stdout, stderr, while_running=None):
    """Runs a command to its end; returns its exit status and its resource usage (wait4's: CPU time,
    and the peak resident set of it and the children it waited for). `while_running` is called with
    the process id every POLL_SECONDS until it ends."""
    process = subprocess.Popen(argv, cwd=work, env=env, stdout=stdout, stderr=stderr)
    while True:
        pid, status, usage = os.wait4(process.pid, os.WNOHANG if while_running else 0)
        if pid == process.pid:
            break
        while_running(process.pid)
        time.sleep(POLL_SECONDS)
    process.returncode = os.waitstatus_to_exitcode(status)  # reaped here, not by Popen
    return process.returncode, usage


def quarndel_check(road):
    def check(messages, errors, output):
        text = (messages + errors).decode("latin-1")
        if "ERROR" in text:
            return "error message: " + text.strip()
        if road.output == "file" and "--count" not in road.options:
            if not os.path.exists(output) or os.path.getsize(output) == 0:
                return "no output"
        if "--count" in road.options and "Total: " not in text:
            return "no total"
        return None
    return check


def output_check(messages, errors, output):
    return None if os.path.exists(output) and os.path.getsize(output) > 0 else "no output"


def road_command(quarndel, work, road, input_path):
    output = os.path.join(work, "road-%s.prn" % road.key) if road.output == "file" else os.devnull
    return Command(road.key, [quarndel] + road.options + ["-p" + output, input_path], output, quarndel_check(road),
                   ENV)


def peak_memory(argv, work, env):
    """The peak resident set of the program and of the programs it starts, in KB: (program, children
    or None). GNU time reports the program's exactly when it starts none (a child's maximum counts
    in its parent's); else the program's own is the last VmHWM read while it ran."""
    memory_file = os.path.join(work, "time.out")
    own = [0]
    children = {}

    def sample(time_pid):
        for program in child_pids(time_pid):
            own[0] = max(own[0], vm_hwm(program))
            for child in child_pids(program):
                children[child] = max(children.get(child, 0), vm_hwm(child))

    status, _ = spawn_and_reap(["/usr/bin/time", "-f", "%M", "-o", memory_file] + argv, work,
                               dict(os.environ, **env), subprocess.DEVNULL, subprocess.DEVNULL, sample)
    if status != 0:
        sys.exit("roads.py: %s failed with status %d" % (" ".join(argv), status))
    with open(memory_file) as f:
        whole = int(f.read().split()[-1])
    if not children:
        return whole, None
    return own[0], max(children.values())


def vm_hwm(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def child_pids(pid):
    found = []
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                found += [int(p) for p in f.read().split()]
    except OSError:
        pass
    return found


def callgrind(quarndel, work, road, input_path, empty_path):
    """Instructions per byte of the road's options on the input, and the profile's first functions."""
    totals = []
    out_file = None
    for path in (empty_path, input_path):
        out_file = os.path.join(work, "callgrind.road-%s.%s.out" % (road.key, os.path.basename(path)))
        result = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out_file, quarndel]
                                + road.options + ["-p/dev/null", path], cwd=work, env=dict(os.environ, **ENV),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if result.returncode != 0 or b"ERROR" in result.stdout:
            sys.exit("roads.py: callgrind of %s on %s failed:\n%s%s" % (road.key, path, result.stdout.decode("latin-1"),
                                                                        result.stderr.decode("latin-1")))
        with open(out_file) as f:
            totals.append(next(int(line.split()[1]) for line in f
                               if line.startswith("totals:") or line.startswith("summary:")))
    functions = measure.profile(out_file)[:PROFILE_FUNCTIONS]
    return (totals[1] - totals[0]) / os.path.getsize(input_path), functions


def measure_roads(quarndel, work, runs, quick, only=None, step=None):
    """Measures the roads (those whose keys are in `only`, when given); returns the facts."""
    step = step or (lambda text: print(text, file=sys.stderr, flush=True))
    roads = [road for road in ROADS if only is None or road.key in only or road.key == PLAIN]
    left_out = []
    if not has_pygments():
        left_out += [road for road in roads if any(o.startswith("--highlight") for o in road.options)]
        roads = [road for road in roads if road not in left_out]
    default_size = 10 if quick else 100

    def path_of(variant, size):
        path = os.path.join(work, input_name(variant, size))
        if not os.path.exists(path):
            sys.exit("roads.py: %s is missing: run bench/inputs.py first" % path)
        return path

    timed_input = {road.key: path_of(road.variant, road.size or default_size) for road in roads}
    counted_input = {road.key: path_of(road.variant, 10) for road in roads}

    commands = [road_command(quarndel, work, road, timed_input[road.key]) for road in roads]
    cats = {}
    references = {}
    for road in roads:
        path = timed_input[road.key]
        if path not in cats:
            output = os.path.join(work, "cat-%s.out" % os.path.basename(path))
            cats[path] = Command("cat " + os.path.basename(path), ["cat", path], output, output_check,
                                 stdout_to_output=True)
        if road.reference and (road.reference, path) not in references:
            label, argv = REFERENCES[road.reference]
            references[(road.reference, path)] = Command(label, [a.replace("{input}", path) for a in argv],
                                                         os.devnull)
    everything = commands + list(cats.values()) + list(references.values())

    step("roads: one untimed round of %d commands" % len(everything))
    for command in everything:
        command.run(work)
    wall = {command.name: [] for command in everything}
    cpu = {command.name: [] for command in everything}
    for number in range(runs):
        step("roads: round %d of %d" % (number + 1, runs))
        turn = number % len(everything)
        for command in everything[turn:] + everything[:turn]:
            seconds, used = command.run(work)
            wall[command.name].append(seconds)
            cpu[command.name].append(used)

    step("roads: peak memory")
    peaks = {}
    for road, command in zip(roads, commands):
        peaks[road.key] = peak_memory(command.argv, work, ENV)
        if road.output == "file" and os.path.exists(command.output):
            os.remove(command.output)

    step("roads: callgrind")
    empty = os.path.join(work, "empty.c")
    counted = {road.key: callgrind(quarndel, work, road, counted_input[road.key], empty) for road in roads}

    facts = []
    plain = roads[0]
    for road, command in zip(roads, commands):
        size = os.path.getsize(timed_input[road.key])
        plain_size = os.path.getsize(timed_input[plain.key])
        cat = cats[timed_input[road.key]]
        per_byte = [w / size for w in wall[road.key]]
        plain_per_byte = [w / plain_size for w in wall[plain.key]]
        reference = references.get((road.reference, timed_input[road.key])) if road.reference else None
        instructions, functions = counted[road.key]
        facts.append({
            "road": road,
            "input": os.path.basename(timed_input[road.key]),
            "mbps": statistics.median(size / measure.MB / w for w in wall[road.key]),
            "time_vs_plain": statistics.median(a / b for a, b in zip(per_byte, plain_per_byte)),
            "vs_cat": statistics.median(c / w for w, c in zip(wall[road.key], wall[cat.name])),
            "cpu_per_wall": statistics.median(c / w for c, w in zip(cpu[road.key], wall[road.key])),
            "vs_reference": (statistics.median(w / r for w, r in zip(wall[road.key], wall[reference.name]))
                             if reference else None),
            "reference": REFERENCES[road.reference][0] if reference else None,
            "reference_seconds": statistics.median(wall[reference.name]) if reference else None,
            "seconds": statistics.median(wall[road.key]),
            "instructions": instructions,
            "functions": functions,
            "peak_kb": peaks[road.key][0],
            "children_peak_kb": peaks[road.key][1],
        })
    return facts, left_out


def fmt_speed(value):
    return measure.fmt_speed(value)


def short_name(function):
    """One of the program's functions without its return type and namespace: `store_lines<false,
    false>`; a library's as callgrind names it."""
    if "quarndel::" not in function:
        return function
    head, bracket, rest = function.replace("quarndel::", "").partition("<")
    return head.split()[-1] + bracket + rest


def fmt_ratio(value):
    return "%.2f" % value if value >= 0.1 else "%.2g" % value


def table(facts, left_out, runs):
    """The roads' tables, as lines of Markdown."""
    plain_instructions = facts[0]["instructions"]
    lines = [
        "Every road of the text path, each timed on its input beside the plain road and beside `cat` "
        "copying the same input to a file, in one alternating run (%d rounds; `bench/roads.py` says how, "
        "and holds the table of roads). Instructions per byte: callgrind on the 10 MB input, to /dev/null, "
        "less an empty file with the same options. × plain: the road's figure over the plain road's. "
        "/ cat: the road's throughput over cat's to a file. Peak KB: the program's own (its lexer's in "
        "brackets)." % runs,
        "",
        "| road | input | options | instr/B | instr × plain | MB/s | time × plain | / cat to a file | "
        "CPU / wall | peak KB | where the instructions go (callgrind, self) |",
        "|---|---|---|--:|--:|--:|--:|--:|--:|--:|---|",
    ]
    for f in facts:
        road = f["road"]
        shown = road.options + (["-p/dev/null"] if road.output == "null" and "--count" not in road.options else [])
        options = " ".join(shown)
        peak = "%d" % f["peak_kb"] + (" (%d)" % f["children_peak_kb"] if f["children_peak_kb"] else "")
        where = ", ".join("`%s` %.0f%%" % (short_name(name), share) for name, share, _ in f["functions"])
        lines.append("| %s | %s | %s | %.1f | %.2f | %s | %.2f | %s | %.2f | %s | %s |" % (
            road.label, f["input"], "`%s`" % options if options else "", f["instructions"],
            f["instructions"] / plain_instructions, fmt_speed(f["mbps"]), f["time_vs_plain"], fmt_ratio(f["vs_cat"]),
            f["cpu_per_wall"], peak, where))
    references = [f for f in facts if f["reference"]]
    if references:
        lines.append("")
        for f in references:
            lines.append("%s: %.2f s for the input of \"%s\" (%.2f s), which takes %.2f times as long." % (
                f["reference"], f["reference_seconds"], f["road"].label, f["seconds"], f["vs_reference"]))
        lines.append("Both with %s." % python_and_pygments())
    for road in left_out:
        lines.append("")
        lines.append("\"%s\" is left out: python3 cannot import Pygments." % road.label)

    lines += ["", "Targets of the roads:", "", "| road | target | measured | status |", "|---|---|--:|---|"]
    for f in facts:
        road = f["road"]
        checks = []
        if road.max_instr is not None:
            checks.append(("≤ %g instructions/byte" % road.max_instr, "%.1f" % f["instructions"],
                           f["instructions"] <= road.max_instr, "%.2f× over" % (f["instructions"] / road.max_instr)))
        if road.min_cat is not None:
            checks.append(("≥ %g × cat to a file" % road.min_cat, "%.2f" % f["vs_cat"], f["vs_cat"] >= road.min_cat,
                           "%.2f× short" % (road.min_cat / f["vs_cat"])))
        if road.max_peak_kb is not None:
            checks.append(("peak memory ≤ %d KB" % road.max_peak_kb, "%d KB" % f["peak_kb"],
                           f["peak_kb"] <= road.max_peak_kb, "%.2f× over" % (f["peak_kb"] / road.max_peak_kb)))
        if road.max_reference is not None and f["vs_reference"] is not None:
            checks.append(("time ≤ %.2f × %s" % (road.max_reference, f["reference"]), "%.2f" % f["vs_reference"],
                           f["vs_reference"] <= road.max_reference,
                           "%.2f× over" % (f["vs_reference"] / road.max_reference)))
        for target, measured, met, short in checks:
            lines.append("| %s | %s | %s | %s |" % (road.label, target, measured, "met" if met else short))
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--only", help="the keys of the roads to measure, with commas (the plain road always)")
    parser.add_argument("--revision", default="unknown")
    parser.add_argument("--source")
    parser.add_argument("--results")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    work = os.path.abspath(args.work)
    only = set(args.only.split(",")) if args.only else None
    unknown = (only or set()) - {road.key for road in ROADS}
    if unknown:
        sys.exit("roads.py: no road %s (the roads: %s)" % (", ".join(sorted(unknown)),
                                                           ", ".join(road.key for road in ROADS)))
    load_at_start = measure.load_average()
    facts, left_out = measure_roads(os.path.join(build, "src", "quarndel"), work, args.runs, args.quick, only)
    lines = ["# Roads of the text path", "", "Written by `bench/run.sh --roads%s`." % (" --quick" if args.quick else ""), ""]
    for key, value in measure.machine_description(build, args.revision, work, load_at_start):
        lines.append("- %s: %s" % (key, value))
    lines.append("")
    lines += table(facts, left_out, args.runs)
    text = "\n".join(lines) + "\n"
    print(text)
    if args.results:
        with open(args.results, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
