"""kestrin.dask on a LocalCluster of worker processes: 100,000 labels to PNG
files while one worker is killed, PNG bytes from a bag and a dataframe
column, and a partition that runs again after a killed attempt."""

import os
import signal
import time
from pathlib import Path

import dask
import dask.bag as db
import dask.dataframe as dd
import pandas
import pytest
from distributed import Client, LocalCluster, wait

import kestrin
import kestrin.dask
from conftest import decode_png

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"
PNG_END = b"\x00\x00\x00\x00IEND\xaeB`\x82"


def label(i):
    return f"TICKET {i:06d} ROW {i % 40} SEAT {i % 97}"


@pytest.fixture(scope="module")
def client():
    with LocalCluster(n_workers=4, threads_per_worker=1, processes=True, dashboard_address=None,
                      silence_logs=40) as cluster, Client(cluster) as c:
        yield c


def complete_png(data):
    return data.startswith(PNG_SIGNATURE) and data.endswith(PNG_END)


def test_100000_labels_to_files_with_a_worker_killed_midway(client, tmp_path):
    n = 100_000
    bag = db.from_sequence([(i, label(i)) for i in range(n)], npartitions=40)
    tasks = kestrin.dask.write_png(bag, tmp_path, pattern="label-{key:06d}.png", module=2, quiet_zone=1,
                                   compute=False)
    futures = client.compute(tasks)

    # Once a quarter of the files are there, kill a worker that is busy.
    deadline = time.monotonic() + 240
    while sum(1 for _ in os.scandir(tmp_path)) < n // 4:
        assert time.monotonic() < deadline, "the labels do not come"
        time.sleep(0.05)
    busy = [w for w, keys in client.processing().items() if keys]
    assert busy
    pid = client.run(os.getpid, workers=[busy[0]])[busy[0]]
    os.kill(pid, signal.SIGKILL)

    wait(futures, timeout=300)
    reports = client.gather(futures)
    assert sorted(r["partition"] for r in reports) == list(range(40))
    assert sum(r["written"] for r in reports) == n and not any(r["failed"] for r in reports)

    # Every file once, nothing else left behind, each one complete.
    names = sorted(os.listdir(tmp_path))
    assert names == [f"label-{i:06d}.png" for i in range(n)]
    for name in names:
        assert complete_png((tmp_path / name).read_bytes()), name
    for i in range(0, n, 4999):
        assert decode_png((tmp_path / f"label-{i:06d}.png").read_bytes()).text == label(i)


def test_png_bytes_from_a_bag_and_a_dataframe_column(client):
    messages = [label(i) for i in range(3000)]
    bag = db.from_sequence(messages, npartitions=6)
    pngs = kestrin.dask.to_png_bytes(bag, ecc=40, module=3).compute()
    assert pngs == [kestrin.encode(m, ecc=40).to_png(module=3) for m in messages]

    frame = pandas.DataFrame({"ticket": messages}, index=pandas.RangeIndex(5000, 8000))
    column = dd.from_pandas(frame, npartitions=5)["ticket"]
    series = kestrin.dask.to_png_bytes(column).compute()
    assert list(series.index) == list(range(5000, 8000))
    assert decode_png(series[5123]).text == messages[123]


def test_dataframe_column_to_files_named_by_the_index(client, tmp_path):
    frame = pandas.DataFrame({"ticket": [label(i) for i in range(500)] + [""]},
                             index=pandas.Index([f"order-{i}" for i in range(501)]))
    column = dd.from_pandas(frame, npartitions=3)["ticket"]
    report = kestrin.dask.write_png(column, tmp_path)
    assert report["written"] == 500 and report["partitions"] == 3
    assert [(key, "empty message" in error) for key, error in report["failed"]] == [("order-500", True)]
    assert sorted(os.listdir(tmp_path)) == sorted(f"order-{i}.png" for i in range(500))
    assert decode_png((tmp_path / "order-77.png").read_bytes()).text == label(77)


def test_a_partition_run_again_clears_its_killed_attempt(tmp_path):
    messages = [(i, label(i)) for i in range(50)]
    # What a killed attempt of partition 3 leaves: files already in place,
    # and temporary files.
    kestrin.dask.write_partition(messages[:10], 3, str(tmp_path), "l{key}.png")
    (tmp_path / ".kestrin-p000003-999-0.tmp").write_bytes(b"half")
    (tmp_path / ".kestrin-p000003-999-1.tmp").write_bytes(b"")
    other = tmp_path / ".kestrin-p000004-999-0.tmp"
    other.write_bytes(b"another partition's")

    report = kestrin.dask.write_partition(messages, 3, str(tmp_path), "l{key}.png")
    assert report["stale_removed"] == 2 and report["written"] == 50
    assert sorted(p.name for p in tmp_path.iterdir()) == sorted([f"l{i}.png" for i in range(50)] + [other.name])
    for i, message in messages:
        assert (tmp_path / f"l{i}.png").read_bytes() == kestrin.encode(message).to_png()

    # Started again with skip_existing, it writes nothing new.
    again = kestrin.dask.write_partition(messages, 3, str(tmp_path), "l{key}.png", skip_existing=True)
    assert (again["written"], again["skipped"]) == (0, 50)


@pytest.mark.parametrize("pattern,words", [
    ("../{key}.png", "not a plain file name"),
    ("sub/{key}.png", "not a plain file name"),
    ("same.png", "two messages"),
], ids=["parent", "subfolder", "duplicate"])
def test_bad_file_names_are_refused_before_anything_is_written(tmp_path, pattern, words):
    with pytest.raises(kestrin.InvalidArgument, match=words):
        kestrin.dask.write_partition(["A", "B"], 0, str(tmp_path), pattern)
    assert list(tmp_path.iterdir()) == []


def test_runs_without_a_cluster_on_the_local_scheduler(tmp_path):
    bag = db.from_sequence([label(i) for i in range(40)], npartitions=2)
    with dask.config.set(scheduler="synchronous"):
        report = kestrin.dask.write_png(bag, tmp_path / "out")
    assert report["written"] == 40
    assert sorted(os.listdir(tmp_path / "out")) == [f"{p:05d}-{i:06d}.png" for p in range(2) for i in range(20)]
