"""What the Python benchmarks share: best-of timings and generated pages."""
import os
import subprocess
import time

RUNS = int(os.environ.get("RUNS", "3"))


def best(call, runs=RUNS):
    times = []
    for _ in range(runs):
        t0 = time.perf_counter()
        call()
        times.append(time.perf_counter() - t0)
    return min(times)


def turns(calls, runs=RUNS):
    """The best time of each call, the calls taken in turns: each meets the
    machine as the others do, whatever else it runs meanwhile."""
    times = [float("inf")] * len(calls)
    for _ in range(runs):
        for i, call in enumerate(calls):
            t0 = time.perf_counter()
            call()
            times[i] = min(times[i], time.perf_counter() - t0)
    return times


def genpage(gen, kind, mib, path):
    """The page at path, made by the generator unless made already."""
    if not os.path.exists(path):
        # Made under another name first, so that a generator that fails
        # leaves no empty page for the next run to take as made.
        with open(path + ".part", "wb") as out:
            subprocess.run([gen, kind, str(mib)], stdout=out, check=True)
        os.replace(path + ".part", path)
    return path
