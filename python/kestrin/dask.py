"""Aztec Code labels at cluster scale on Dask.

A Dask bag of messages (str or bytes, or (key, message) pairs) or a Dask
dataframe column (a Series; its index gives the keys) becomes PNG bytes or
PNG files, partition by partition.  Each partition is encoded on the worker
with kestrin.encode_many and rendered with kestrin.png_many, both in C++ on
the worker's threads.

    import dask.bag as db
    from distributed import Client
    import kestrin.dask

    client = Client()                       # a LocalCluster, or Client("tcp://scheduler:8786")
    bag = db.read_text("orders.txt").map(str.rstrip)
    report = kestrin.dask.write_png(bag, "/data/labels", pattern="label-{key}.png", module=6)

Files are written as the command line's batch writes them: whole or not at
all.  Each file goes to a temporary name in the target folder; at the end of
the partition every temporary file is synced to disk, renamed over its
target, and the folder is synced.  A partition that runs again (its worker
was killed, or the job was started again) first removes the temporary files
an earlier attempt of it left behind, and writes the same files with the same
bytes, so every file ends up there exactly once.  Two jobs must not write into
one folder at the same time.
"""

from __future__ import annotations

import os
from typing import Any, Iterable, Sequence

import kestrin

__all__ = ["to_png_bytes", "write_png", "write_partition"]

_PNG_OPTIONS = ("module", "quiet_zone", "fg", "bg")


def _split_options(options: dict[str, Any]) -> tuple[dict[str, Any], dict[str, Any]]:
    png = {k: options.pop(k) for k in _PNG_OPTIONS if k in options}
    return options, png


def _worker_threads() -> int | None:
    """The threads of the Dask worker running this task (None outside one)."""
    try:
        from distributed import get_worker

        worker = get_worker()
    except (ImportError, ValueError):
        return None
    state = getattr(worker, "state", None)
    n = getattr(state, "nthreads", None) or getattr(worker, "nthreads", None)
    return int(n) if n else None


def _are_pairs(items: list[Any]) -> bool:
    """Whether a partition holds (key, message) pairs rather than messages."""
    return bool(items) and all(isinstance(item, tuple) and len(item) == 2 for item in items)


def _keyed(part: Any, partition: int) -> tuple[list[Any], list[Any]]:
    """Keys and messages of one partition: a pandas Series (keys from its
    index), a sequence of (key, message) pairs, or a sequence of messages
    (keys "PPPPP-NNNNNN" from the partition and the position in it)."""
    if hasattr(part, "index") and hasattr(part, "tolist"):
        return list(part.index.tolist()), list(part.tolist())
    items = list(part)
    if _are_pairs(items):
        return [k for k, _ in items], [m for _, m in items]
    return [f"{partition:05d}-{i:06d}" for i in range(len(items))], items


def _png_partition(part: Iterable[Any], encode_options: dict[str, Any], png_options: dict[str, Any]) -> list[Any]:
    items = list(part)
    pairs = _are_pairs(items)
    messages = [m for _, m in items] if pairs else items
    threads = _worker_threads()
    symbols = kestrin.encode_many(messages, threads=threads, **encode_options)
    pngs = kestrin.png_many(symbols, threads=threads, **png_options)
    return [(k, p) for (k, _), p in zip(items, pngs)] if pairs else pngs


def _png_series(part: Any, encode_options: dict[str, Any], png_options: dict[str, Any]) -> Any:
    import pandas

    threads = _worker_threads()
    symbols = kestrin.encode_many(part.tolist(), threads=threads, **encode_options)
    return pandas.Series(kestrin.png_many(symbols, threads=threads, **png_options), index=part.index,
                         name=part.name, dtype=object)


def to_png_bytes(messages: Any, **options: Any) -> Any:
    """PNG bytes of every message, lazily: a Dask bag gives a bag (of bytes,
    or of (key, bytes) for (key, message) pairs), a Dask Series a Series of
    bytes with the same index.  Options: those of kestrin.encode and of
    Symbol.to_png (module, quiet_zone, fg, bg).  A message that cannot be
    encoded fails the computation with its error."""
    encode_options, png_options = _split_options(dict(options))
    if hasattr(messages, "to_frame"):  # a Dask Series
        return messages.map_partitions(_png_series, encode_options, png_options,
                                       meta=(messages.name, object))
    return messages.map_partitions(_png_partition, encode_options, png_options)


def _check_name(name: str) -> None:
    if not name or name in (".", "..") or "/" in name or "\0" in name or name.startswith(".kestrin-p"):
        raise kestrin.InvalidArgument(
            f"invalid argument: the pattern gives the file name {name!r}, which is not a plain file name")


def _temp_prefix(partition: int) -> str:
    return f".kestrin-p{partition:06d}-"


def _remove_stale(directory: str, partition: int) -> int:
    prefix = _temp_prefix(partition)
    removed = 0
    with os.scandir(directory) as entries:
        for entry in entries:
            if entry.name.startswith(prefix) and entry.name.endswith(".tmp"):
                try:
                    os.unlink(entry.path)
                    removed += 1
                except FileNotFoundError:
                    pass
    return removed


def _fsync_path(path: str, flags: int = os.O_RDONLY) -> None:
    fd = os.open(path, flags)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)


def write_partition(part: Any, partition: int, directory: str, pattern: str = "{key}.png",
                    skip_existing: bool = False, **options: Any) -> dict[str, Any]:
    """Writes the PNG files of one partition; what write_png runs on each
    worker, usable on its own.  Returns {"partition", "written", "skipped",
    "failed": [(key, message)], "stale_removed"}."""
    encode_options, png_options = _split_options(dict(options))
    keys, messages = _keyed(part, partition)
    names = [pattern.format(key=k, partition=partition, position=i) for i, k in enumerate(keys)]
    seen: set[str] = set()
    for name in names:
        _check_name(name)
        if name in seen:
            raise kestrin.InvalidArgument(
                f"invalid argument: two messages of partition {partition} have the file name {name!r}")
        seen.add(name)

    stale = _remove_stale(directory, partition)
    report: dict[str, Any] = {"partition": partition, "written": 0, "skipped": 0, "failed": [],
                              "stale_removed": stale}
    todo = list(range(len(names)))
    if skip_existing:
        todo = [i for i in todo if not os.path.exists(os.path.join(directory, names[i]))]
        report["skipped"] = len(names) - len(todo)

    threads = _worker_threads()
    symbols = kestrin.encode_many([messages[i] for i in todo], threads=threads, errors="return", **encode_options)
    good = [(i, s) for i, s in zip(todo, symbols) if isinstance(s, kestrin.Symbol)]
    report["failed"] = [(keys[i], str(s)) for i, s in zip(todo, symbols) if not isinstance(s, kestrin.Symbol)]
    pngs = kestrin.png_many([s for _, s in good], threads=threads, **png_options)

    prefix = os.path.join(directory, _temp_prefix(partition) + f"{os.getpid()}-")
    temps: list[tuple[str, str]] = []
    try:
        for n, ((i, _), png) in enumerate(zip(good, pngs)):
            temp = f"{prefix}{n}.tmp"
            fd = os.open(temp, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o666)
            temps.append((temp, os.path.join(directory, names[i])))
            try:
                view = memoryview(png)
                while view:
                    view = view[os.write(fd, view):]
            finally:
                os.close(fd)
        # The data reaches the disk before any name points at it.
        for temp, _ in temps:
            _fsync_path(temp)
        for temp, target in temps:
            os.replace(temp, target)
        temps = []
        _fsync_path(directory)
    finally:
        for temp, _ in temps:
            try:
                os.unlink(temp)
            except FileNotFoundError:
                pass
    report["written"] = len(good)
    return report


def write_png(messages: Any, directory: str | os.PathLike[str], *, pattern: str = "{key}.png",
              skip_existing: bool = False, compute: bool = True, **options: Any) -> Any:
    """Writes one PNG file per message into `directory`, one task per
    partition.

    messages: a Dask bag (of messages, or of (key, message) pairs) or a Dask
      Series (keys from its index).  Plain messages in a bag get the key
      "PPPPP-NNNNNN" (partition and position).
    pattern: the file name, formatted with key, partition and position
      (e.g. "label-{key:08d}.png" for whole-number keys); names must be
      plain file names and unique.
    skip_existing: leave files that exist (a job started again after a crash).
    compute: run now and return the summary; False returns the list of
      dask.delayed tasks (one report each) to compute later.
    options: those of kestrin.encode and of Symbol.to_png.

    The summary: {"written", "skipped", "failed": [(key, message)],
    "partitions", "stale_removed"}; messages that cannot be encoded are
    listed in "failed", the others are written.
    """
    import dask

    directory = os.fspath(directory)
    os.makedirs(directory, exist_ok=True)
    parts = messages.to_delayed()
    if hasattr(parts, "ravel"):
        parts = list(parts.ravel())
    task = dask.delayed(write_partition, pure=True)
    tasks = [task(part, i, directory, pattern, skip_existing, **options) for i, part in enumerate(parts)]
    if not compute:
        return tasks
    reports: Sequence[dict[str, Any]] = dask.compute(*tasks)
    return {
        "written": sum(r["written"] for r in reports),
        "skipped": sum(r["skipped"] for r in reports),
        "failed": [f for r in reports for f in r["failed"]],
        "partitions": len(reports),
        "stale_removed": sum(r["stale_removed"] for r in reports),
    }
