#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Measures quarndel --highlight against Pygments' own tokenising of the same text.

    measure.py QUARNDEL INPUT [--runs N] [--results FILE] [--baseline OLD_QUARNDEL --baseline-name REV]

In each round, taking turns: Pygments alone (python3 tokenises INPUT's characters with the lexer
its name chooses, the work the lexer cannot leave out), and quarndel --highlight -p/dev/null
INPUT in the C locale, where the text is read as its bytes, so that the lexer reads the same
characters. Each is timed by the wall clock and by the processor time of all its processes;
for quarndel the peak memory of the program itself and of its python3 (VmHWM, the resident
high-water mark, read from /proc until each ends) is taken too. The python3 is the one on PATH,
as quarndel finds it. A second table times a run over many small files, the first 100 headers of
/usr/include, where each python3 start counts. With --baseline, an older quarndel runs in the same
rounds. The tables show the medians; FILE gets them as Markdown.
"""

import argparse
import glob
import os
import shutil
import platform
import resource
import statistics
import subprocess
import sys
import tempfile
import time

TOKENISE = r"""
import sys, time
from pygments.lexers import guess_lexer_for_filename
text = open(sys.argv[1], "rb").read().decode("latin-1")
started = time.perf_counter()
lexer = guess_lexer_for_filename(sys.argv[1], text[:65536], stripnl=False, stripall=False, ensurenl=False)
chosen = time.perf_counter()
for _ in lexer.get_tokens_unprocessed(text):
    pass
done = time.perf_counter()
print("%.6f %.6f" % (chosen - started, done - chosen))
"""


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def high_water_marks(pid):
    """VmHWM in kB of the process and of each of its children."""
    marks = {}
    try:
        children = open(f"/proc/{pid}/task/{pid}/children").read().split()
    except OSError:
        return marks
    for number in [pid] + [int(child) for child in children]:
        try:
            with open(f"/proc/{number}/status") as f:
                for line in f:
                    if line.startswith("VmHWM:"):
                        marks[number] = int(line.split()[1])
        except OSError:
            pass
    return marks


def run_pygments(path):
    cpu = children_cpu()
    started = time.monotonic()
    out = subprocess.run(["python3", "-I", "-c", TOKENISE, path], check=True, stdout=subprocess.PIPE).stdout
    wall = time.monotonic() - started
    choose, tokenise = (float(x) for x in out.split())
    return {"wall": wall, "cpu": children_cpu() - cpu, "choose": choose, "tokenise": tokenise}


def run_quarndel(quarndel, path):
    cpu = children_cpu()
    started = time.monotonic()
    process = subprocess.Popen([quarndel, "--highlight", "-p/dev/null", path], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, env=dict(os.environ, LC_ALL="C"))
    program = lexer = 0
    while process.poll() is None:
        for number, mark in high_water_marks(process.pid).items():
            if number == process.pid:
                program = max(program, mark)
            else:
                lexer = max(lexer, mark)
        time.sleep(0.01)
    wall = time.monotonic() - started
    output = process.stdout.read()
    if process.returncode != 0 or b"Highlighting as " not in output:
        sys.exit("quarndel failed: " + output.decode("utf-8", "replace"))
    return {"wall": wall, "cpu": children_cpu() - cpu, "program_mb": program / 1024, "lexer_mb": lexer / 1024}


def run_many(quarndel, folder):
    started = time.monotonic()
    names = sorted(os.listdir(folder))
    subprocess.run([quarndel, "--highlight", "-p/dev/null"] + names, cwd=folder, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=dict(os.environ, LC_ALL="C"))
    return time.monotonic() - started


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("quarndel")
    parser.add_argument("input")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--results")
    parser.add_argument("--baseline")
    parser.add_argument("--baseline-name", default="baseline")
    options = parser.parse_args()
    programs = [("this tree", options.quarndel)]
    if options.baseline:
        programs.append((options.baseline_name, options.baseline))
    many = tempfile.mkdtemp(prefix="quarndel-highlight-many-")
    for path in sorted(glob.glob("/usr/include/*.h"))[:100]:
        shutil.copy(path, many)
    pygments_runs = []
    quarndel_runs = {label: [] for label, _ in programs}
    many_runs = {label: [] for label, _ in programs}
    for _ in range(options.runs):
        pygments_runs.append(run_pygments(options.input))
        for label, program in programs:
            quarndel_runs[label].append(run_quarndel(program, options.input))
            many_runs[label].append(run_many(program, many))
    shutil.rmtree(many, ignore_errors=True)

    def median(runs, key):
        return statistics.median(run[key] for run in runs)

    size_mb = os.path.getsize(options.input) / 1e6
    versions = subprocess.run(["python3", "-I", "-c", "import sys, pygments; print(sys.executable, "
                               "sys.version.split()[0], pygments.__version__)"],
                              check=True, stdout=subprocess.PIPE, text=True).stdout.split()
    tokenise = median(pygments_runs, "tokenise")
    lines = [
        "# quarndel --highlight benchmark",
        "",
        f"Written by `bench/highlight/run.sh` ({options.runs} rounds, taking turns; medians).",
        "",
        f"- Machine: {platform.machine()}, {os.cpu_count()} processors, load average "
        f"{os.getloadavg()[0]:.1f} at the end",
        f"- python3: {versions[0]} (Python {versions[1]}), Pygments {versions[2]}",
        f"- Input: `{os.path.basename(options.input)}`, {size_mb:.1f} MB of C (bench/inputs.py)",
        "",
        "| run | wall s | CPU s | program peak MB | python3 peak MB |",
        "|---|--:|--:|--:|--:|",
        f"| Pygments alone: tokenising | {tokenise:.2f} | | | |",
        f"| Pygments alone: the whole python3 (start, lexer by name, tokenising) | "
        f"{median(pygments_runs, 'wall'):.2f} | {median(pygments_runs, 'cpu'):.2f} | | |",
    ]
    for label, _ in programs:
        runs = quarndel_runs[label]
        lines.append(f"| quarndel --highlight -p/dev/null ({label}) | {median(runs, 'wall'):.2f} | "
                     f"{median(runs, 'cpu'):.2f} | {median(runs, 'program_mb'):.1f} | {median(runs, 'lexer_mb'):.1f} |")
    lines += ["", "| run over the first 100 headers of /usr/include | wall s |", "|---|--:|"]
    for label, _ in programs:
        lines.append(f"| quarndel --highlight -p/dev/null *.h ({label}) | {statistics.median(many_runs[label]):.2f} |")
    runs = quarndel_runs["this tree"]
    lines += [
        "",
        f"quarndel takes {median(runs, 'wall') / tokenise:.3f} times Pygments' tokenising time "
        f"({size_mb / median(runs, 'wall'):.2f} MB/s), and "
        f"{median(runs, 'wall') / median(pygments_runs, 'wall'):.3f} times the whole python3 of "
        f"Pygments alone; the program holds {median(runs, 'program_mb') / size_mb:.1f} bytes of "
        f"memory for each byte of input (peak over input).",
    ]
    text = "\n".join(lines) + "\n"
    print(text)
    if options.results:
        with open(options.results, "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
