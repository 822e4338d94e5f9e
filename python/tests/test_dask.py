"""kestrin.dask on a LocalCluster of worker processes: 100,000 labels to PNG
files while one worker is killed, PNG bytes from a bag and a dataframe
column, and a partition that runs again after a killed attempt; file names
and the file rules of the command line."""

import json
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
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


@pytest.mark.cluster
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


@pytest.mark.cluster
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


@pytest.mark.cluster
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


@pytest.mark.parametrize("pattern,keys,refused,written", [
    ("{key}", ["a", "..", ".", "", "sub/x", "c\0d", ".kestrin-p000000-1-0.tmp", "e", "f"],
     ["..", ".", "", "sub/x", "c\0d", ".kestrin-p000000-1-0.tmp"], ["a", "e"]),
    ("label-{key:03d}.png", [1, "two", 3, 4], ["two"], ["label-001.png", "label-003.png"]),
], ids=["not-plain", "format"])
def test_a_key_without_a_plain_file_name_fails_alone_and_is_listed(tmp_path, pattern, keys, refused, written):
    # The last key's message is empty: an encoding failure, listed in its place.
    messages = [(k, f"LABEL {k!r}") for k in keys[:-1]] + [(keys[-1], "")]
    report = kestrin.dask.write_partition(messages, 0, str(tmp_path), pattern)
    assert report["written"] == len(written)
    assert [key for key, _ in report["failed"]] == refused + [keys[-1]]
    assert all("invalid argument" in error for _, error in report["failed"][:-1])
    assert "empty message" in report["failed"][-1][1]
    assert sorted(p.name for p in tmp_path.iterdir()) == written


def test_a_name_two_keys_share_is_refused_before_anything_is_written(tmp_path):
    with pytest.raises(kestrin.InvalidArgument, match="two messages of partition 0 have the file name 'same.png'"):
        kestrin.dask.write_partition(["A", "B"], 0, str(tmp_path), "same.png")
    assert list(tmp_path.iterdir()) == []


def test_runs_without_a_cluster_on_the_local_scheduler(tmp_path):
    bag = db.from_sequence([label(i) for i in range(40)], npartitions=2)
    with dask.config.set(scheduler="synchronous"):
        report = kestrin.dask.write_png(bag, tmp_path / "out")
    assert report["written"] == 40
    assert sorted(os.listdir(tmp_path / "out")) == [f"{p:05d}-{i:06d}.png" for p in range(2) for i in range(20)]


@pytest.mark.parametrize("make", [
    lambda: db.from_sequence([(1, "A"), (2, "B"), (3, "C"), (1, "D")], npartitions=2),
    lambda: dd.from_pandas(pandas.Series(["A", "B", "C", "D"], index=["k1", "k2", "k3", "k1"], name="m"),
                           npartitions=2, sort=False),
], ids=["bag", "series"])
def test_a_key_in_two_partitions_is_refused_before_anything_is_written(tmp_path, make):
    messages = make()
    assert messages.npartitions == 2
    with dask.config.set(scheduler="synchronous"):
        with pytest.raises(kestrin.InvalidArgument, match=r"partitions 0 and 1 both have the file name '(1|k1)\.png'"):
            kestrin.dask.write_png(messages, tmp_path)
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("bad,reason", [
    ("x" * 300, "File name too long"),
    ("folder", "Is a directory"),
], ids=["too-long", "a-folder"])
def test_a_file_that_cannot_be_written_fails_alone_and_is_listed(tmp_path, bad, reason):
    (tmp_path / "folder.png").mkdir()
    messages = [("a", "LABEL A"), (bad, "LABEL BAD"), ("c", "LABEL C")]
    report = kestrin.dask.write_partition(messages, 0, str(tmp_path), "{key}.png")
    assert report["written"] == 2
    assert [key for key, _ in report["failed"]] == [bad]
    assert reason in report["failed"][0][1] and "cannot write" in report["failed"][0][1]
    for key in "ac":
        assert decode_png((tmp_path / f"{key}.png").read_bytes()).text == f"LABEL {key.upper()}"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["a.png", "c.png", "folder.png"]
    assert list((tmp_path / "folder.png").iterdir()) == []


def test_a_replaced_file_keeps_its_mode_and_a_link_stays_a_link(tmp_path):
    private = tmp_path / "private.png"
    private.write_bytes(b"old")
    private.chmod(0o600)
    (tmp_path / "real").mkdir()
    target = tmp_path / "real" / "target.png"
    target.write_bytes(b"old")
    target.chmod(0o640)
    link = tmp_path / "link.png"
    link.symlink_to(Path("real") / "target.png")
    report = kestrin.dask.write_partition([("private", "PRIVATE"), ("link", "LINKED")], 0, str(tmp_path), "{key}.png")
    assert (report["written"], report["failed"]) == (2, [])
    assert stat.S_IMODE(private.stat().st_mode) == 0o600
    assert decode_png(private.read_bytes()).text == "PRIVATE"
    assert link.is_symlink() and os.readlink(link) == str(Path("real") / "target.png")
    assert stat.S_IMODE(target.stat().st_mode) == 0o640
    assert decode_png(target.read_bytes()).text == "LINKED"


NOBODY = 65534


def test_a_read_only_file_is_refused_not_replaced(tmp_path):
    # Root may write any file, so the writer runs as nobody, in a folder of
    # nobody's (entered before the privileges are dropped).
    folder = tmp_path / "labels"
    folder.mkdir()
    locked = folder / "locked.png"
    locked.write_bytes(b"keep me")
    locked.chmod(0o444)
    for path in (folder, locked):
        os.chown(path, NOBODY, NOBODY)
    child = ("import json, kestrin.dask\n"
             "r = kestrin.dask.write_partition([('locked', 'LOCKED'), ('open', 'OPEN')], 0, '.', '{key}.png')\n"
             "print(json.dumps(r))\n")
    # The build folder may lie inside one only its owner may enter (a clone
    # in root's home): the child imports a copy of the package nobody may read.
    reachable = Path(tempfile.mkdtemp(prefix="kestrin-python-"))
    try:
        shutil.copytree(Path(kestrin.__file__).parent, reachable / "kestrin")
        for path in [reachable, *reachable.rglob("*")]:
            path.chmod(0o755 if path.is_dir() else 0o644)
        done = subprocess.run([sys.executable, "-c", child], cwd=folder, user=NOBODY, group=NOBODY, extra_groups=[],
                              env={**os.environ, "PYTHONPATH": str(reachable)},
                              capture_output=True, check=False, timeout=120)
    finally:
        shutil.rmtree(reachable)
    assert done.returncode == 0, done.stderr.decode()
    report = json.loads(done.stdout)
    assert report["written"] == 1
    assert [key for key, _ in report["failed"]] == ["locked"]
    assert "cannot write" in report["failed"][0][1] and "Permission denied" in report["failed"][0][1]
    assert locked.read_bytes() == b"keep me" and stat.S_IMODE(locked.stat().st_mode) == 0o444
    assert decode_png((folder / "open.png").read_bytes()).text == "OPEN"
