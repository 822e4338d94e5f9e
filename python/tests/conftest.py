"""Helpers shared by the Python tests: the built command-line tool as the
reference for matrices and figures, and zxing-cpp as the reader."""

import io
import os
import re
import subprocess
import tempfile

import numpy as np
import pytest
import zxingcpp
from PIL import Image

import kestrin

CLI = os.environ.get("KESTRIN_CLI", "kestrin")


def run_cli(args, message):
    """The command line's --dump output for a message (bytes, given as a
    file so that any byte can be in it), as text."""
    with tempfile.NamedTemporaryFile(prefix="kestrin-message-") as f:
        argv = [CLI, *args]
        if message is not None:
            f.write(message)
            f.flush()
            argv += ["-i", f.name]
        done = subprocess.run(argv, capture_output=True, check=False)
    if done.returncode != 0:
        raise AssertionError(f"{argv!r} failed: {done.stderr.decode(errors='replace')}")
    return done.stdout.decode()


def cli_matrix(args, message):
    """The command line's matrix (--dump matrix) as a uint8 array."""
    text = run_cli([*args, "--dump", "matrix"], message)
    rows = text.split("matrix:\n", 1)[1].split()
    return np.array([[int(c) for c in row] for row in rows], dtype=np.uint8)


def cli_config(args, message):
    """The command line's --dump config as a dict of its lines."""
    text = run_cli([*args, "--dump", "config"], message)
    body = text.split("config:\n", 1)[1]
    return dict(line.split(" ", 1) for line in body.splitlines() if line)


def decode_image(image):
    """zxing-cpp's reading of a picture (PIL image or grey numpy array)."""
    result = zxingcpp.read_barcode(image, formats=zxingcpp.BarcodeFormat.Aztec)
    assert result is not None and result.valid, "zxing-cpp found no Aztec symbol"
    return result


def decode_png(png):
    return decode_image(Image.open(io.BytesIO(png)).convert("L"))


_RUN = re.compile(r"M(\d+) (\d+)h(\d+)v1h-\d+z")


def rasterise_svg(svg):
    """The dark modules of one of kestrin's SVG pictures, read from its path
    of horizontal runs, and the quiet zone from its viewBox."""
    viewbox = re.search(r'viewBox="(-?[\d.]+) (-?[\d.]+) ([\d.]+) ([\d.]+)"', svg)
    margin = -float(viewbox.group(1))
    side = float(viewbox.group(3))
    size = round(side - 2 * margin)
    grid = np.zeros((size, size), dtype=np.uint8)
    path = re.search(r'<path fill="[^"]*" d="([^"]*)"', svg).group(1)
    for x, y, run in _RUN.findall(path):
        grid[int(y), int(x):int(x) + int(run)] = 1
    assert _RUN.sub("", path) == "", "the path holds something else than runs"
    return grid, round(margin)


def picture_of(grid, module=4, quiet_zone=2):
    """A grey picture of a module grid, for the reader."""
    padded = np.pad(1 - grid, quiet_zone, constant_values=1) * 255
    return np.kron(padded, np.ones((module, module))).astype(np.uint8)


@pytest.fixture
def aztec_test():
    return kestrin.encode("AZTEC TEST")


def pytest_configure(config):
    config.addinivalue_line("markers", "cluster: starts a LocalCluster of worker processes (left out under the "
                                       "sanitizers)")
