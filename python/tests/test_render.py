"""PNG and SVG pictures: what a reader reads from them, their geometry and
colours, and the files save writes."""

import io
import subprocess

import numpy as np
import pytest
import zxingcpp
from PIL import Image

import kestrin
from conftest import CLI, decode_image, decode_png, picture_of, rasterise_svg

# (id, message, encode options, what the reader must give back as bytes)
MESSAGES = [
    ("ascii", "AZTEC TEST", {}, b"AZTEC TEST"),
    ("latin1", "Grüße aus Köln", {}, "Grüße aus Köln".encode("latin-1")),
    ("binary", bytes(range(1, 200)), {}, bytes(range(1, 200))),
    ("crlf", "ORDER 1\r\nORDER 2\r\n", {}, b"ORDER 1\r\nORDER 2\r\n"),
    ("ecc-and-size", "TICKET 42 ROW 7 SEAT 12", {"ecc": 40, "size": "37x37"}, b"TICKET 42 ROW 7 SEAT 12"),
    ("long", "The quick brown fox jumps over the lazy dog. " * 12, {},
     ("The quick brown fox jumps over the lazy dog. " * 12).encode()),
]


@pytest.mark.parametrize("message,options,expected", [m[1:] for m in MESSAGES], ids=[m[0] for m in MESSAGES])
def test_png_and_svg_read_back(message, options, expected):
    symbol = kestrin.encode(message, **options)
    assert decode_png(symbol.to_png()).bytes == expected
    grid, margin = rasterise_svg(symbol.to_svg())
    np.testing.assert_array_equal(grid, symbol.matrix)
    assert margin == 2
    assert decode_image(picture_of(grid)).bytes == expected


def test_text_beyond_latin1_reads_back_as_typed():
    text = "Grüße, Ωmega ☃"
    symbol = kestrin.encode(text)
    assert decode_png(symbol.to_png()).text == text
    grid, _ = rasterise_svg(symbol.to_svg())
    assert decode_image(picture_of(grid)).text == text


def test_gs1_reads_back_as_gs1():
    result = decode_png(kestrin.encode("(01)09501101530003(17)250101(10)ABC123", gs1=True).to_png())
    assert result.content_type == zxingcpp.ContentType.GS1
    assert result.text.replace("\x1d", "") == "01095011015300031725010110ABC123"


def test_segments_read_back_as_typed():
    assert decode_png(kestrin.encode(segments=[(3, "Grüße "), (9, "Ωmega")]).to_png()).text == "Grüße Ωmega"


@pytest.mark.parametrize("module,quiet_zone", [(1, 0), (4, 2), (6, 5)])
def test_png_geometry_follows_module_and_quiet_zone(module, quiet_zone):
    symbol = kestrin.encode("PARCEL 4711-0815")
    image = Image.open(io.BytesIO(symbol.to_png(module=module, quiet_zone=quiet_zone))).convert("L")
    side = (symbol.size + 2 * quiet_zone) * module
    assert image.size == (side, side)
    pixels = np.asarray(image)
    # Sampling the middle of every module gives the matrix back.
    centres = quiet_zone * module + module // 2 + module * np.arange(symbol.size)
    np.testing.assert_array_equal(pixels[np.ix_(centres, centres)] == 0, symbol.matrix == 1)
    if quiet_zone:
        assert (pixels[: quiet_zone * module] == 255).all()
    svg = symbol.to_svg(module=module, quiet_zone=quiet_zone)
    assert f'width="{side}" height="{side}"' in svg


# (style keywords, the command line's options): the same picture, byte for
# byte, or the same refusal; the first is both defaults.
SAME_PICTURE = [
    ({}, []),
    ({"module": 6}, ["--module", "6"]),
    ({"quiet_zone": 5}, ["--quiet-zone", "5"]),
    ({"module": 1, "quiet_zone": 1000}, ["--module", "1", "--quiet-zone", "1000"]),
    ({"module": 1, "quiet_zone": 1001}, ["--module", "1", "--quiet-zone", "1001"]),
    ({"quiet_zone": -1}, ["--quiet-zone", "-1"]),
]


@pytest.mark.parametrize("style,cli", SAME_PICTURE, ids=["defaults", "module", "quiet-zone", "largest-quiet-zone",
                                                          "quiet-zone-past-the-range", "negative-quiet-zone"])
def test_the_picture_and_its_range_are_the_command_lines(tmp_path, style, cli):
    out = tmp_path / "cli.png"
    done = subprocess.run([CLI, *cli, "-o", str(out), "--data", "PARCEL 4711-0815"], capture_output=True, check=False)
    symbol = kestrin.encode("PARCEL 4711-0815")
    if done.returncode == 0:
        assert symbol.to_png(**style) == out.read_bytes()
    else:
        assert done.returncode == 2 and b"0 to 1000 modules" in done.stderr, done.stderr
        with pytest.raises(kestrin.InvalidArgument, match="0 to 1000 modules"):
            symbol.to_png(**style)


@pytest.mark.parametrize("fg,bg,dark,light", [
    ("#003366", "#FFFFEE", (0x00, 0x33, 0x66), (0xFF, 0xFF, 0xEE)),
    ((200, 0, 0), [255, 255, 255], (200, 0, 0), (255, 255, 255)),
    ("FFFFFF", "000000", (255, 255, 255), (0, 0, 0)),
], ids=["hex", "tuples", "inverted"])
def test_colours(fg, bg, dark, light):
    symbol = kestrin.encode("COLOUR")
    image = Image.open(io.BytesIO(symbol.to_png(module=1, quiet_zone=1, fg=fg, bg=bg))).convert("RGB")
    pixels = np.asarray(image)
    inner = pixels[1:-1, 1:-1]
    np.testing.assert_array_equal(inner[symbol.matrix == 1], np.tile(dark, (int(symbol.matrix.sum()), 1)))
    assert tuple(pixels[0, 0]) == light
    svg = symbol.to_svg(fg=fg, bg=bg)
    assert 'fill="#%02X%02X%02X"' % dark in svg and 'fill="#%02X%02X%02X"' % light in svg


@pytest.mark.parametrize("name,fmt,kind", [
    ("label.png", None, "png"), ("LABEL.PNG", None, "png"), ("label.svg", None, "svg"),
    ("label.bin", "png", "png"), ("label", "svg", "svg"),
], ids=["png", "upper-case", "svg", "format-png", "format-svg"])
def test_save_by_extension_or_format(tmp_path, name, fmt, kind):
    symbol = kestrin.encode("SAVED")
    path = tmp_path / name
    symbol.save(path, format=fmt, module=3, quiet_zone=1)
    expected = symbol.to_png(module=3, quiet_zone=1) if kind == "png" else symbol.to_svg(module=3, quiet_zone=1).encode()
    assert path.read_bytes() == expected
    assert [p.name for p in tmp_path.iterdir()] == [name]


def test_save_writes_every_format_of_the_table_as_the_command_line_does(tmp_path):
    # FORMATS is the command line's table: each name saves, and gives the
    # bytes the command line writes for it with the same picture.
    assert {"png", "svg"} <= set(kestrin.FORMATS)
    for name in kestrin.FORMATS:
        ours = tmp_path / f"ours-{name}"
        kestrin.encode("EVERY FORMAT").save(ours, format=name, module=3, quiet_zone=1)
        theirs = tmp_path / f"cli-{name}"
        done = subprocess.run([CLI, "--format", name, "-o", str(theirs), "--module", "3", "--quiet-zone", "1",
                               "EVERY FORMAT"], capture_output=True, check=False)
        assert done.returncode == 0, done.stderr
        assert ours.read_bytes() == theirs.read_bytes(), name


def test_save_replaces_a_file_whole(tmp_path):
    path = tmp_path / "label.png"
    path.write_bytes(b"old")
    kestrin.encode("NEW").save(str(path))
    assert decode_png(path.read_bytes()).bytes == b"NEW"
    assert [p.name for p in tmp_path.iterdir()] == ["label.png"]


def test_pil_and_notebook_pictures():
    symbol = kestrin.encode("NOTEBOOK")
    image = symbol.to_pil(module=2)
    assert image.size == ((symbol.size + 4) * 2,) * 2
    assert decode_image(image).bytes == b"NOTEBOOK"
    assert symbol._repr_png_() == symbol.to_png()
    assert symbol._repr_svg_() == symbol.to_svg()

