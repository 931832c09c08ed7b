#!/usr/bin/env python3
"""Two or more builds of the peer benchmark compared by counts that do not
depend on the machine's load: instructions, cache misses and mispredicted
branches under Valgrind's callgrind, function by function.

    bench/peers/cachesim.py BENCH_A BENCH_B [...] -- [BENCH OPTIONS]

Each BENCH is a polycompar_peer_bench binary (a build of one commit; the
library is linked into it). The options after "--" go to every one, with
--out set to a scratch folder. Its last cache level is modelled as 1 MiB,
the size of a core's own L2 on the machines we measure on, so that its
misses stand for the reads that leave the core.

Printed per build: instructions, L1 misses, L2 misses and mispredicted
conditional branches, all and in the distance search alone (the hierarchy,
the ring walk, the kernels, the task loop), and an estimate in cycles (1 per
instruction, 12 per L1 miss the L2 holds, 60 per L2 miss, 15 per
misprediction); then each build's ratios to the first (above 1: it does
less). The estimate is a rough model, only fit to compare two builds of the
same code on the same inputs. Wall times on a shared host can swing by half
between runs of one binary; these counts vary far less.

They do vary with the way each far point took: the engine times its two
ways (the hierarchy and the ring walk) and takes the quicker, so two runs,
even of one binary, may send different numbers of points each way. So the
calls of each way are printed too, and a comparison whose ways differ by
more than 1 % says so: its counts then weigh the choice as well as the code.
"""


import os
import re
import subprocess
import sys
import tempfile

LAST_LEVEL = "--LL=1048576,16,64"
SEARCH = re.compile(r"Hierarchy|VoxelSearch|SearchClosest|PolyComparPointTriangle::|GetTrianglePositions|"
                    r"GetVertexPosition|OrderedTasks")
# The two ways a far point takes, by the functions that each call starts.
WAYS = (("hierarchy searches", re.compile(r"VoxelHierarchy::Find<")),
        ("ring walks", re.compile(r"VoxelSearch<.*>::Walk\(")))
L1_MISS_CYCLES, L2_MISS_CYCLES, MISPREDICTION_CYCLES = 12, 60, 15
WAYS_TOLERANCE = 0.01


def simulate(bench, options, folder, index):
    """The self counts of one run of bench, by function, the event names and
    the calls of each function."""
    out_file = os.path.join(folder, "callgrind.%d" % index)
    command = ["valgrind", "--tool=callgrind", "--cache-sim=yes", "--branch-sim=yes", LAST_LEVEL,
               "--compress-strings=no", "--compress-pos=no", "--callgrind-out-file=" + out_file, bench,
               "--out", os.path.join(folder, "out%d" % index)]
    done = subprocess.run(command + options, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        sys.exit("%s failed:\n%s" % (bench, done.stderr[-2000:]))
    events, functions, calls = [], {}, {}
    current, callee, call_cost = None, None, False
    with open(out_file) as counts:
        for line in counts:
            if line.startswith("events:"):
                events = line.split()[1:]
            elif line.startswith("fn="):
                current = functions.setdefault(line[3:].strip(), [0] * len(events))
            elif line.startswith("cfn="):
                callee = line[4:].strip()
            elif line.startswith("calls="):
                calls[callee] = calls.get(callee, 0) + int(line[6:].split()[0])
                # The next line is the call's inclusive cost, not the caller's own.
                call_cost = True
            elif line[:1].isdigit() and current is not None:
                if call_cost:
                    call_cost = False
                    continue
                for i, value in enumerate(line.split()[1:]):
                    current[i] += int(value)
    return events, functions, calls


def measures(events, counts):
    """Instructions, L1 misses, L2 misses, mispredictions and the cycle
    estimate of counts."""
    by = dict(zip(events, counts))
    l1 = by.get("D1mr", 0) + by.get("D1mw", 0)
    l2 = by.get("DLmr", 0) + by.get("DLmw", 0)
    mispredicted = by.get("Bcm", 0)
    instructions = by.get("Ir", 0)
    return [instructions, l1, l2, mispredicted,
            instructions + L1_MISS_CYCLES * (l1 - l2) + L2_MISS_CYCLES * l2 + MISPREDICTION_CYCLES * mispredicted]


def ways(calls):
    """The calls of each way a far point takes."""
    return [sum(n for name, n in calls.items() if pattern.search(name)) for _, pattern in WAYS]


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
            events, functions, calls = simulate(bench, options, folder, index)
            rows.append((bench, summed(events, functions, lambda name: True),
                         summed(events, functions, lambda name: SEARCH.search(name) is not None), ways(calls)))
    names = ["instructions", "L1 misses", "L2 misses", "mispredicted", "estimate"]
    for bench, whole, search, taken in rows:
        print(bench)
        for label, values in (("  all   ", whole), ("  search", search)):
            print(label + "  " + "  ".join("%s %.4g" % (n, v) for n, v in zip(names, values)))
        print("  ways    " + "  ".join("%s %d" % (w[0], n) for w, n in zip(WAYS, taken)))
    first = rows[0]
    for bench, whole, search, taken in rows[1:]:
        print("%s against %s (above 1: fewer)" % (bench, first[0]))
        for label, mine, theirs in (("  all   ", whole, first[1]), ("  search", search, first[2])):
            print(label + "  " + "  ".join("%s %.3f" % (n, t / m if m else float("nan"))
                                           for n, t, m in zip(names, theirs, mine)))
        differing = [w[0] for w, n, m in zip(WAYS, first[3], taken) if abs(m - n) > WAYS_TOLERANCE * max(n, 1)]
        if differing:
            print("  the runs took the ways differently (%s): the counts weigh that choice too" %
                  ", ".join(differing))

if __name__ == "__main__":
    main(sys.argv[1:])
