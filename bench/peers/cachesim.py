#!/usr/bin/env python3
"""Two or more builds of the peer benchmark compared by counts that do not
depend on the machine's load: instructions and cache misses under Valgrind's
cachegrind, function by function.

    bench/peers/cachesim.py BENCH_A BENCH_B [...] -- [BENCH OPTIONS]

Each BENCH is a polycompar_peer_bench binary (a build of one commit; the
library is linked into it). The options after "--" go to every one, with
--out set to a scratch folder. Its last cache level is modelled as 1 MiB,
the size of a core's own L2 on the machines we measure on, so that its
misses stand for the reads that leave the core.

Printed per build: instructions, L1 misses and L2 misses, all and in the
distance search alone (the hierarchy, the ring walk, the kernels, the task
loop), and an estimate in cycles (1 per instruction, 12 per L1 miss the L2
holds, 60 per L2 miss); then each build's ratios to the first (above 1: it
does less). The estimate is a rough model, only fit to compare two builds of
the same code on the same inputs. Wall times on a shared host can swing by
half between runs of one binary; these counts vary far less. They still vary
a little, as the engine times its two ways for far points and takes the
quicker: under 1 % on runs of 5e4 points or more, several per cent on small
ones. Give a build twice to see its spread.
"""

import os
import re
import subprocess
import sys
import tempfile

LAST_LEVEL = "--LL=1048576,16,64"
SEARCH = re.compile(r"Hierarchy|VoxelSearch|SearchClosest|PolyComparPointTriangle::|GetTrianglePositions|"
                    r"GetVertexPosition|OrderedTasks")
L1_MISS_CYCLES, L2_MISS_CYCLES = 12, 60


def simulate(bench, options, folder, index):
    """The per-function counts of one run of bench, by event name."""
    out_file = os.path.join(folder, "cachegrind.%d" % index)
    command = ["valgrind", "--tool=cachegrind", "--cache-sim=yes", LAST_LEVEL,
               "--cachegrind-out-file=" + out_file, bench, "--out", os.path.join(folder, "out%d" % index)]
    done = subprocess.run(command + options, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit("%s failed:\n%s" % (bench, done.stderr[-2000:]))
    events, functions, current = [], {}, None
    with open(out_file) as counts:
        for line in counts:
            if line.startswith("events:"):
                events = line.split()[1:]
            elif line.startswith("fn="):
                current = functions.setdefault(line[3:].strip(), [0] * len(events))
            elif line[:1].isdigit() and current is not None:
                for i, value in enumerate(line.split()[1:]):
                    current[i] += int(value)
    return events, functions


def measures(events, counts):
    """Instructions, L1 misses, L2 misses and the cycle estimate of counts."""
    by = dict(zip(events, counts))
    l1 = by.get("D1mr", 0) + by.get("D1mw", 0)
    l2 = by.get("DLmr", 0) + by.get("DLmw", 0)
    instructions = by.get("Ir", 0)
    return [instructions, l1, l2, instructions + L1_MISS_CYCLES * (l1 - l2) + L2_MISS_CYCLES * l2]


def summed(events, functions, keep):
    total = [0] * len(events)
    for name, counts in functions.items():
        if keep(name):
            total = [a + b for a, b in zip(total, counts)]
    return measures(events, total)


def main(argv):
    if "--" not in argv or argv.index("--") < 2:
        sys.exit(__doc__)
    split = argv.index("--")
    benches, options = argv[:split], argv[split + 1:]
    rows = []
    with tempfile.TemporaryDirectory() as folder:
        for index, bench in enumerate(benches):
            events, functions = simulate(bench, options, folder, index)
            rows.append((bench, summed(events, functions, lambda name: True),
                         summed(events, functions, lambda name: SEARCH.search(name) is not None)))
    names = ["instructions", "L1 misses", "L2 misses", "estimate"]
    for bench, whole, search in rows:
        print(bench)
        for label, values in (("  all   ", whole), ("  search", search)):
            print(label + "  " + "  ".join("%s %.4g" % (n, v) for n, v in zip(names, values)))
    first = rows[0]
    for bench, whole, search in rows[1:]:
        print("%s against %s (above 1: fewer)" % (bench, first[0]))
        for label, mine, theirs in (("  all   ", whole, first[1]), ("  search", search, first[2])):
            print(label + "  " + "  ".join("%s %.3f" % (n, t / m if m else float("nan"))
                                           for n, t, m in zip(names, theirs, mine)))


if __name__ == "__main__":
    main(sys.argv[1:])
