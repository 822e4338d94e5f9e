#!/usr/bin/python3
"""Speed of the Python module, one run, side by side (not run by the tests).

  1. kestrin.encode from Python against kestrin::encode called in C++ on the
     benchmark corpus, in one process, interleaved, median of 5 rounds: the
     per-call overhead, which is to stay at most 1 us.
  2. encode_many (and png_many, and PNG files) against `kestrin --batch` on
     the same 20,000 labels.
  3. kestrin.dask.write_png on a LocalCluster of 1, 2 and 4 worker processes.

    bench/python_bench.py [--build build] [--labels 20000] [--dask-labels 100000] [--skip-dask]

The build needs -DKESTRIN_BENCH=ON (the corpus module _kestrin_bench).
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


def parse():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--build", default=str(ROOT / "build"))
    p.add_argument("--labels", type=int, default=20_000)
    p.add_argument("--dask-labels", type=int, default=100_000)
    p.add_argument("--skip-dask", action="store_true")
    p.add_argument("--disk", default=None, help="folder on a real disk for file output (default: under --build)")
    return p.parse_args()


def overhead():
    import kestrin
    import _kestrin_bench

    encode = kestrin.encode
    print("1. kestrin.encode from Python against the C++ call (us per call, median of 5 interleaved rounds)")
    print(f"   {'message':<12} {'bytes':>6} {'C++':>9} {'Python':>9} {'overhead':>9}  <= 1 us")
    worst = 0.0
    for name, message in _kestrin_bench.corpus():
        # About 0.1 s per round and side.
        probe = _kestrin_bench.cpp_encode_seconds(message, 200) / 200
        n = max(200, int(0.1 / probe))
        cpp, py = [], []
        for _ in range(5):
            cpp.append(_kestrin_bench.cpp_encode_seconds(message, n) / n)
            start = time.perf_counter()
            for _ in range(n):
                encode(message)
            py.append((time.perf_counter() - start) / n)
        c, p = statistics.median(cpp) * 1e6, statistics.median(py) * 1e6
        worst = max(worst, p - c)
        print(f"   {name:<12} {len(message):>6} {c:>9.3f} {p:>9.3f} {p - c:>9.3f}  {'yes' if p - c <= 1 else 'NO'}")
    print(f"   largest overhead: {worst:.3f} us")
    return worst


def labels(n):
    # 70 characters, as the README's batch figures.
    return [f"https://tickets.example/check?order={i:08d}&seat={i % 977:04d}&row={i % 41:02d}&k=AZ"[:70]
            for i in range(n)]


def timed(fn):
    start = time.perf_counter()
    fn()
    return time.perf_counter() - start


def batch(build, n, disk):
    import kestrin
    import kestrin.dask

    cli = Path(build) / "apps" / "kestrin"
    messages = labels(n)
    print(f"\n2. {n} labels of 70 characters: encode_many against kestrin --batch (labels/s, all cores)")
    rows = []
    rows.append(("encode_many (Symbols in memory)", timed(lambda: kestrin.encode_many(messages))))
    rows.append(("encode_many + png_many (PNG bytes)",
                 timed(lambda: kestrin.png_many(kestrin.encode_many(messages)))))
    for where, folder in (("tmpfs", Path("/dev/shm")), ("disk", Path(disk))):
        if not folder.is_dir():
            continue
        with tempfile.TemporaryDirectory(dir=folder) as out:
            source = Path(out) / "labels.txt"
            source.write_text("\n".join(messages) + "\n")
            os.makedirs(Path(out) / "cli")
            argv = [str(cli), "--batch", "--no-progress", "--no-tilde", "-i", str(source),
                    "-o", str(Path(out) / "cli" / "label-%05d.png")]
            rows.append((f"kestrin --batch, PNG files on {where}",
                         timed(lambda: subprocess.run(argv, check=True, capture_output=True))))
            os.makedirs(Path(out) / "py")
            pairs = list(enumerate(messages, start=1))
            rows.append((f"kestrin.dask.write_partition, PNG files on {where}",
                         timed(lambda: kestrin.dask.write_partition(pairs, 0, str(Path(out) / "py"),
                                                                    "label-{key:05d}.png"))))
    for label, seconds in rows:
        print(f"   {label:<48} {n / seconds:>10,.0f}/s  ({seconds:.2f} s)")


def dask_run(n, disk):
    import dask.bag as db
    from distributed import Client, LocalCluster

    import kestrin.dask

    print(f"\n3. kestrin.dask.write_png, {n} labels to PNG files, LocalCluster of worker processes "
          "with one thread each (labels/s)")
    messages = list(enumerate(labels(n)))
    places = [("disk", disk)] + ([("tmpfs", "/dev/shm")] if os.path.isdir("/dev/shm") else [])
    print("   workers " + "".join(f"{where:>12}" for where, _ in places))
    for workers in (1, 2, 4):
        rates = []
        with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=None,
                          silence_logs=40) as cluster, Client(cluster):
            bag = db.from_sequence(messages, npartitions=40)
            for _, folder in places:
                with tempfile.TemporaryDirectory(dir=folder) as out:
                    seconds = timed(lambda: kestrin.dask.write_png(bag, out, pattern="label-{key:06d}.png"))
                rates.append(n / seconds)
        print(f"   {workers:>7} " + "".join(f"{r:>12,.0f}" for r in rates))


def main():
    args = parse()
    sys.path[:0] = [str(Path(args.build) / "python"), str(Path(args.build) / "bench")]
    disk = args.disk or str(Path(args.build))
    print(f"{os.cpu_count()} processors; Python {sys.version.split()[0]}")
    overhead()
    batch(args.build, args.labels, disk)
    if not args.skip_dask:
        dask_run(args.dask_labels, disk)


if __name__ == "__main__":
    main()
