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

Files are written by the command line's own file writer, with its rules:
each file is whole or not there at all (an unnamed temporary file, linked or
renamed into place), a replaced file keeps its permission bits, a read-only
file is refused rather than replaced, and a symbolic link keeps pointing at
the file it names, which is the one written.  The files of a partition are
synced to disk together at its end.  A file that cannot be written fails
alone and is listed in the report; the others are written.  A partition that
runs again (its worker was killed, or the job was started again) writes the
same files with the same bytes, so every file ends up there exactly once.
Before anything is written, write_png works out the file names of every
partition and refuses a name that two messages would share.  Two jobs must
not write into one folder at the same time.
"""

from __future__ import annotations

import os
from typing import Any, Iterable, Sequence

import kestrin
from kestrin._kestrin import _write_files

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


def _name_fault(name: str) -> str | None:
    """Why a name the pattern gave is not a plain file name, or None."""
    if not name or name in (".", "..") or "/" in name or "\0" in name or name.startswith(".kestrin-p"):
        return f"invalid argument: the pattern gives the file name {name!r}, which is not a plain file name"
    return None


def _names(keys: list[Any], partition: int, pattern: str) -> list[tuple[str | None, str | None]]:
    """(name, fault) for each of one partition's keys: the file name the
    pattern gives, or None and the reason when it gives no plain file name
    for that key.  Refuses a name that two keys share."""
    out: list[tuple[str | None, str | None]] = []
    seen: set[str] = set()
    for i, key in enumerate(keys):
        try:
            name = pattern.format(key=key, partition=partition, position=i)
        except (KeyError, IndexError, ValueError, TypeError, AttributeError) as e:
            out.append((None, f"invalid argument: the pattern {pattern!r} cannot name key {key!r}: {e}"))
            continue
        fault = _name_fault(name)
        if fault is not None:
            out.append((None, fault))
            continue
        if name in seen:
            raise kestrin.InvalidArgument(
                f"invalid argument: two messages of partition {partition} have the file name {name!r}")
        seen.add(name)
        out.append((name, None))
    return out


def _plain_names(named: list[tuple[str | None, str | None]]) -> list[str]:
    return [name for name, _ in named if name is not None]


def _partition_names(part: Any, partition: int, pattern: str) -> list[str]:
    return _plain_names(_names(_keyed(part, partition)[0], partition, pattern))


def _index_names(index: Any, partition: int, pattern: str) -> list[str]:
    return _plain_names(_names(list(index.tolist()), partition, pattern))


def _refuse_shared_names(name_lists: Sequence[list[str]]) -> None:
    owner: dict[str, int] = {}
    for partition, names in enumerate(name_lists):
        for name in names:
            first = owner.setdefault(name, partition)
            if first != partition:
                raise kestrin.InvalidArgument(
                    f"invalid argument: partitions {first} and {partition} both have the file name {name!r}; "
                    "nothing was written")


def _temp_prefix(partition: int) -> str:
    return f".kestrin-p{partition:06d}-"


def _remove_stale(directory: str, partition: int) -> int:
    """Removes the temporary files that a killed attempt of this partition
    left under earlier versions of write_partition, which wrote through
    named temporaries of their own.  (The file writer used now leaves none
    behind, or clears its own on the next write of the same file.)"""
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


def write_partition(part: Any, partition: int, directory: str, pattern: str = "{key}.png",
                    skip_existing: bool = False, **options: Any) -> dict[str, Any]:
    """Writes the PNG files of one partition; what write_png runs on each
    worker, usable on its own.  Returns {"partition", "written", "skipped",
    "failed": [(key, message)], "stale_removed"}: a message that cannot be
    encoded, or whose file cannot be written, is listed in "failed" with
    the error's text, and the others are written; so is a key for which the
    pattern gives no plain file name (a "/", "..", a NUL, or a format the
    key does not take).  A name that two keys share is refused before
    anything is written."""
    encode_options, png_options = _split_options(dict(options))
    keys, messages = _keyed(part, partition)
    named = _names(keys, partition, pattern)

    stale = _remove_stale(directory, partition)
    report: dict[str, Any] = {"partition": partition, "written": 0, "skipped": 0, "failed": [],
                              "stale_removed": stale}
    todo = [i for i, (name, _) in enumerate(named) if name is not None]
    if skip_existing:
        left = [i for i in todo if not os.path.exists(os.path.join(directory, named[i][0]))]
        report["skipped"] = len(todo) - len(left)
        todo = left

    threads = _worker_threads()
    symbols = kestrin.encode_many([messages[i] for i in todo], threads=threads, errors="return", **encode_options)
    good = [(i, s) for i, s in zip(todo, symbols) if isinstance(s, kestrin.Symbol)]
    failed = {i: str(s) for i, s in zip(todo, symbols) if not isinstance(s, kestrin.Symbol)}
    failed.update({i: fault for i, (_, fault) in enumerate(named) if fault is not None})
    pngs = kestrin.png_many([s for _, s in good], threads=threads, **png_options)
    outcomes = _write_files([(os.path.join(directory, named[i][0]), png) for (i, _), png in zip(good, pngs)],
                            threads=threads)
    failed.update({i: error for (i, _), error in zip(good, outcomes) if error is not None})
    report["failed"] = [(keys[i], failed[i]) for i in sorted(failed)]
    report["written"] = sum(1 for error in outcomes if error is None)
    return report


def _delayed_parts(collection: Any) -> list[Any]:
    parts = collection.to_delayed()
    return list(parts.ravel()) if hasattr(parts, "ravel") else list(parts)


def write_png(messages: Any, directory: str | os.PathLike[str], *, pattern: str = "{key}.png",
              skip_existing: bool = False, compute: bool = True, **options: Any) -> Any:
    """Writes one PNG file per message into `directory`, one task per
    partition.

    messages: a Dask bag (of messages, or of (key, message) pairs) or a Dask
      Series (keys from its index).  Plain messages in a bag get the key
      "PPPPP-NNNNNN" (partition and position).
    pattern: the file name, formatted with key, partition and position
      (e.g. "label-{key:08d}.png" for whole-number keys).  A key for which
      it gives no plain file name fails alone and is listed in "failed".
      Names must be unique: they are worked out and checked for
      every partition before anything is written (a pass over the keys, so
      the input is read once more), and a name that two messages share, in
      one partition or in two, fails the job with nothing written.
    skip_existing: leave files that exist (a job started again after a crash).
    compute: run now and return the summary; False returns the list of
      dask.delayed tasks (one report each) to compute later.
    options: those of kestrin.encode and of Symbol.to_png.

    The summary: {"written", "skipped", "failed": [(key, message)],
    "partitions", "stale_removed"}; messages that cannot be encoded, and
    files that cannot be written, are listed in "failed", the others are
    written.
    """
    import dask

    directory = os.fspath(directory)
    os.makedirs(directory, exist_ok=True)
    parts = _delayed_parts(messages)
    if len(parts) > 1:
        # A series' names come from its index alone; a bag's partitions are
        # read for their keys.
        if hasattr(messages, "to_frame"):
            naming, sources = dask.delayed(_index_names, pure=True), _delayed_parts(messages.index)
        else:
            naming, sources = dask.delayed(_partition_names, pure=True), parts
        _refuse_shared_names(dask.compute(*[naming(p, i, pattern) for i, p in enumerate(sources)]))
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
