"""Physical sizes: --width and --module-size at a dpi.  Raster pictures are
measured from the decoded PNG (its side in pixels, its pHYs, the module
found by matching the picture to the symbol's matrix), vector ones from
the size they state (SVG width, PDF MediaBox, EPS HiResBoundingBox); the
achieved size the command line reports is checked against the file.  And
Python's save() in every format of the table, with the same settings."""

import io
import re
import shutil
import struct
import subprocess

import numpy as np
import pytest
from PIL import Image

import kestrin

from conftest import CLI, decode_image, decode_png, picture_of, rasterise_svg

MESSAGE = "LABEL 0042 10MM"
MM_PER_INCH = 25.4
POINTS_PER_MM = 72 / MM_PER_INCH


def cli(*args):
    done = subprocess.run([CLI, *args, MESSAGE], capture_output=True, check=False, timeout=60)
    return done.returncode, done.stderr.decode(errors="replace")


def png_chunk(png, name):
    at = png.index(name.encode()) - 4
    (length,) = struct.unpack(">I", png[at:at + 4])
    return png[at + 8:at + 8 + length]


def measured_module(png, matrix):
    """The module side in pixels and the margin of a PNG picture of
    `matrix`: the dark pixels' box divided by the dark modules' box, and
    the picture checked to be exactly the matrix at that module."""
    grey = np.asarray(Image.open(io.BytesIO(png)).convert("L"))
    dark_px = np.argwhere(grey < 128)
    dark_mod = np.argwhere(matrix == 1)
    span_px = dark_px.max(0) - dark_px.min(0) + 1
    span_mod = dark_mod.max(0) - dark_mod.min(0) + 1
    module = span_px[1] // span_mod[1]
    assert (span_px == span_mod * module).all(), "the module is not a whole number of pixels"
    offset = dark_px.min(0) - dark_mod.min(0) * module
    assert offset[0] == offset[1]
    margin = int(offset[0])
    side = matrix.shape[0] * module
    drawn = grey[margin:margin + side, margin:margin + side] < 128
    assert (drawn == np.kron(matrix, np.ones((module, module), dtype=np.uint8)).astype(bool)).all()
    assert grey.shape[0] - side - margin in (margin, margin + 1, margin - 1)
    return int(module), margin, grey.shape[1]


REPORT = re.compile(r"kestrin: ([\d.]+) mm wide at ([\d.]+) dpi, (\d+) dots? a module \(asked ([\d.]+) mm( a module)?\)")


@pytest.mark.parametrize("dpi", [203, 300, 600])
@pytest.mark.parametrize("fit", ["within", "nearest"])
def test_a_10mm_png_has_whole_dot_modules_and_comes_within_a_dot(tmp_path, dpi, fit):
    out = tmp_path / "label.png"
    status, said = cli("-o", str(out), "--width", "10mm", "--dpi", str(dpi), "--fit", fit)
    assert status == 0, said
    png = out.read_bytes()
    matrix = kestrin.encode(MESSAGE).matrix
    module, margin, side = measured_module(png, matrix)
    x, y, unit = struct.unpack(">IIB", png_chunk(png, "pHYs"))
    assert unit == 1 and x == y == round(dpi / 0.0254)
    asked_dots = 10 / MM_PER_INCH * dpi
    report = REPORT.search(said)
    assert report, said
    width_mm, at_dpi, dots, asked, _ = report.groups()
    assert (float(at_dpi), int(dots), float(asked)) == (dpi, module, 10)
    assert float(width_mm) == pytest.approx(side * MM_PER_INCH / dpi, abs=0.005)
    if fit == "within":
        # The largest whole-dot module that fits; the rest widens the quiet zone.
        assert module == int(asked_dots // (matrix.shape[0] + 4))
        assert abs(side - asked_dots) <= 1, (side, asked_dots)
        assert margin >= 2 * module
    else:
        assert module == max(1, round(asked_dots / (matrix.shape[0] + 4)))
        assert margin == 2 * module
    assert decode_png(png).text == MESSAGE


def vector_side_mm(fmt, data):
    text = data.decode("latin-1")
    if fmt == "svg":
        width = re.search(r'<svg [^>]*width="([\d.]+)mm" height="([\d.]+)mm"', text)
        assert width.group(1) == width.group(2)
        return float(width.group(1))
    if fmt == "pdf":
        box = [float(v) for v in re.search(r"/MediaBox \[([^\]]*)\]", text).group(1).split()]
        assert box[:2] == [0, 0] and box[2] == box[3]
        return box[2] / POINTS_PER_MM
    hires = [float(v) for v in re.search(r"%%HiResBoundingBox: (.*)", text).group(1).split()]
    whole = [int(v) for v in re.search(r"%%BoundingBox: (.*)", text).group(1).split()]
    assert whole[2:] == [int(np.ceil(hires[2] - 1e-9))] * 2, "the whole-point box holds the exact one"
    return hires[2] / POINTS_PER_MM


@pytest.mark.parametrize("fmt", ["svg", "pdf", "eps"])
@pytest.mark.parametrize("asked,expected", [
    (["--width", "10mm"], lambda n: 10.0),
    (["--width", "0.5in", "--dpi", "300"], lambda n: 12.7),
    (["--module-size", "0.33mm", "--quiet-zone", "3"], lambda n: (n + 6) * 0.33),
])
def test_vector_output_is_exact(tmp_path, fmt, asked, expected):
    out = tmp_path / f"label.{fmt}"
    status, said = cli("-o", str(out), *asked)
    assert status == 0, said
    n = kestrin.encode(MESSAGE).size
    assert vector_side_mm(fmt, out.read_bytes()) == pytest.approx(expected(n), abs=0.005)
    assert f"{expected(n):.2f} mm wide" in said


def test_fractional_dpi_is_written_exactly(tmp_path):
    png, svg = tmp_path / "a.png", tmp_path / "a.svg"
    assert cli("-o", str(png), "--dpi", "58.42")[0] == 0
    assert struct.unpack(">IIB", png_chunk(png.read_bytes(), "pHYs")) == (2300, 2300, 1)
    assert cli("-o", str(svg), "--dpi", "58.42", "--module", "2")[0] == 0
    side_px = (kestrin.encode(MESSAGE).size + 4) * 2
    assert vector_side_mm("svg", svg.read_bytes()) == pytest.approx(side_px * MM_PER_INCH / 58.42, abs=0.0005)


def test_quiet_is_quiet(tmp_path):
    status, said = cli("-q", "-o", str(tmp_path / "a.png"), "--width", "10mm", "--dpi", "300")
    assert status == 0 and said == ""


def test_python_saves_every_format_as_the_command_line_writes_it(tmp_path):
    symbol = kestrin.encode(MESSAGE)
    settings = [
        ({"dpi": 300, "rotate": 90, "width": "10mm"}, ["--dpi", "300", "--rotate", "90", "--width", "10mm"]),
        ({"module_size": "0.4mm", "dpi": 203, "fit": "nearest"}, ["--module-size", "0.4mm", "--dpi", "203",
                                                                  "--fit", "nearest"]),
        ({"dpi": 58.42, "module": 3, "quiet_zone": 1}, ["--dpi", "58.42", "--module", "3", "--quiet-zone", "1"]),
        ({"rotate": 270}, ["--rotate", "270"]),
    ]
    strip = re.compile(rb"/CreationDate \([^)]*\)|/ModDate \([^)]*\)|/ID \[[^\]]*\]")
    for keywords, flags in settings:
        for row in kestrin.FORMATS:
            takes_dpi = row in ("png", "svg", "eps", "pdf")
            sized = "width" in keywords or "module_size" in keywords
            if ("dpi" in keywords and not takes_dpi) or (sized and row in ("txt", "term")):
                continue
            if sized and row == "bmp":
                continue  # millimetres need a resolution the format cannot state
            ours, theirs = tmp_path / f"py.{row}", tmp_path / f"cli.{row}"
            reported = symbol.save(ours, format=row, **keywords)
            status, said = cli("--format", row, "-o", str(theirs), *flags)
            assert status == 0, said
            assert strip.sub(b"", ours.read_bytes()) == strip.sub(b"", theirs.read_bytes()), (row, keywords)
            assert (reported is None) == (not sized)
            if reported is not None:
                assert f"kestrin: {reported}" in said
            data = ours.read_bytes()
            turned = np.rot90(symbol.matrix, -keywords.get("rotate", 0) // 90)
            if row in ("png", "bmp"):
                assert decode_image(Image.open(io.BytesIO(data)).convert("L")).text == MESSAGE
            elif row == "svg":
                grid, margin = rasterise_svg(data.decode())
                assert (grid == turned).all()
                assert decode_image(picture_of(grid, quiet_zone=margin)).text == MESSAGE
            elif row in ("eps", "pdf") and shutil.which("gs"):
                # Ghostscript (Debian's) rasterises the vector pictures for the reader.
                page = tmp_path / f"{row}.png"
                subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pnggray", "-r600",
                                *(["-dEPSCrop"] if row == "eps" else []), f"-sOutputFile={page}", str(ours)],
                               check=True, timeout=60)
                assert decode_png(page.read_bytes()).text == MESSAGE
            elif row == "txt":
                rows = data.decode().split()
                assert (np.array([[int(c) for c in r] for r in rows]) == turned).all()


@pytest.mark.parametrize("args,words", [
    (["--width", "100px"], "--width 100px applies to a picture written with --output"),
    (["-o", "a.png", "--width", "10mm", "--dpi", "300", "--save-settings", "s.json"], "a physical size"),
    (["-o", "a.png", "--width", "100in", "--dpi", "600"], "picture too large: 60000x60000 pixels is more than the "
                                                          "32767x32767 drawn here; lower --width"),
])
def test_command_line_refusals(tmp_path, args, words):
    done = subprocess.run([CLI, *args, MESSAGE], capture_output=True, check=False, timeout=60, cwd=tmp_path)
    assert done.returncode == 2 and words in done.stderr.decode(), done.stderr
    assert list(tmp_path.iterdir()) == []
