"""kestrin.encode and kestrin.rune: messages, options and their figures,
against the command-line tool built from the same tree."""

import numpy as np
import pytest

import kestrin
from conftest import cli_config, cli_matrix

# (id, message, encode options, command-line options).  Both take tildes as
# typed unless asked for escapes (tilde=True, --tilde); --no-tilde is the
# command line's older spelling of the default.
CASES = [
    ("ascii", "AZTEC TEST", {}, []),
    ("latin1-str", "Grüße aus Köln", {}, []),
    ("beyond-latin1-str-eci26", "Grüße, Ωmega ☃", {}, []),
    ("bytes", b"\x00\x01\xfe\xff binary \x80", {}, ["--bytes"]),
    ("crlf-and-modes", "Line 1\r\nline two: 12345 $%&", {}, []),
    ("tilde-literal-by-default", "http://example.com/~bob 50~ off", {}, []),
    ("tilde-literal-old-spelling", "50~ off", {}, ["--no-tilde"]),
    ("tilde-escapes-on", "~F1ABC~~D", {"tilde": True}, ["--tilde"]),
    ("ecc", "PARCEL 4711-0815", {"ecc": 50}, ["--ecc", "50"]),
    ("ecc-zero", "PARCEL 4711-0815", {"ecc": 0}, ["--ecc", "0"]),
    ("size-full", "HI", {"size": "31x31"}, ["--size", "31x31"]),
    ("size-compact", "HI", {"size": "19x19c"}, ["--size", "19x19c"]),
    ("size-bare-side", "HI", {"size": 37}, ["--size", "37"]),
    ("size-shared-side-compact", "HI", {"size": 19, "compact": True}, ["--size", "19", "--compact"]),
    ("size-shared-side-full", "HI", {"size": "23", "compact": False}, ["--size", "23", "--full"]),
    ("size-row", "HI", {"size": "row:9"}, ["--size", "row:9"]),
    ("size-fixed", "HI", {"size": "23x23", "fixed_size": True}, ["--size", "23x23", "--fixed-size"]),
    ("compact-only", "A" * 60, {"compact": True}, ["--compact"]),
    ("full-only", "HI", {"compact": False}, ["--full"]),
    ("eci-str", "Ωmega", {"eci": 9}, ["--eci", "9"]),
    ("eci-bytes", b"\xd9mega", {"eci": 9}, ["--bytes", "--eci", "9"]),
    ("eci-latin1-str", "Grüße", {"eci": 3}, ["--eci", "3"]),
    ("eci-largest", b"TOP", {"eci": 999999}, ["--bytes", "--eci", "999999"]),
    ("structured-append", "PART", {"structured_append": (2, 3)}, ["--structapp", "2,3"]),
    ("structured-append-id", "PART", {"structured_append": (1, 2, "LOT7")},
     ["--structapp", "1,2,LOT7"]),
    ("reader-init", "INIT", {"reader_init": True}, ["--reader-init"]),
    ("gs1-bracketed", "(01)09501101530003(17)250101(10)ABC123", {"gs1": True}, ["--gs1"]),
    ("gs1-bracketed-by-name", "(01)09501101530003(10)AB-12", {"gs1": "bracketed"}, ["--gs1"]),
    ("gs1-raw", "0109501101530003" "10ABC\x1d" "17250101", {"gs1": "raw"}, ["--gs1-raw"]),
]


def cli_message(message):
    return message if isinstance(message, bytes) else message.encode()


@pytest.mark.parametrize("compaction", ["optimal", "exact"])
@pytest.mark.parametrize("message,options,cli", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_matrix_and_figures_match_the_command_line(message, options, cli, compaction):
    symbol = kestrin.encode(message, compaction=compaction, **options)
    cli = [*cli, "--compaction", compaction]
    expected = cli_matrix(cli, cli_message(message))
    assert symbol.matrix.shape == expected.shape
    np.testing.assert_array_equal(symbol.matrix, expected)

    config = cli_config(cli, cli_message(message))
    assert symbol.size == int(config["size"])
    assert symbol.compact == (config["compact"] == "yes")
    assert symbol.layers == int(config["layers"])
    assert symbol.data_codewords == int(config["data-codewords"])
    c = symbol.config
    assert (c["row"], c["name"], c["codeword_bits"], c["codewords"], c["check_codewords"], c["data_bits"]) == (
        int(config["row"]), config["name"], int(config["codeword-bits"]), int(config["codewords"]),
        int(config["check-codewords"]), int(config["data-bits"]))
    assert c["ecc"] == options.get("ecc", 23)


SEGMENTS = [
    ("latin1-and-greek", [(3, "Grüße "), (9, "Ωmega")], ["--seg", "3,Grüße ", "--seg", "9,Ωmega"]),
    ("utf8-and-cyrillic", [(26, "☃ "), (7, "Привет")], ["--seg", "26,☃ ", "--seg", "7,Привет"]),
]


@pytest.mark.parametrize("segments,cli", [c[1:] for c in SEGMENTS], ids=[c[0] for c in SEGMENTS])
def test_segments_match_the_command_line(segments, cli):
    symbol = kestrin.encode(segments=segments)
    np.testing.assert_array_equal(symbol.matrix, cli_matrix(cli, None))
    # bytes already in the ECI's character set are taken as they are.
    charsets = {3: "latin-1", 9: "iso-8859-7", 26: "utf-8", 7: "iso-8859-5"}
    as_bytes = [(eci, text.encode(charsets[eci])) for eci, text in segments]
    assert kestrin.encode(segments=as_bytes).matrix.tobytes() == symbol.matrix.tobytes()


@pytest.mark.parametrize("n", [0, 1, 127, 255])
def test_rune_matches_the_command_line(n):
    symbol = kestrin.rune(n)
    np.testing.assert_array_equal(symbol.matrix, cli_matrix(["--rune", str(n)], None))
    assert (symbol.rune, symbol.layers, symbol.compact) == (n, 0, True)
    assert symbol.config == {"rune": n, "size": symbol.size, "compact": True, "layers": 0}


MIXED = ["AZTEC TEST", "Grüße, Ωmega ☃", "lower UPPER 0123456789 .,:;!?" * 5, bytes(range(256))]


@pytest.mark.parametrize("message", MIXED, ids=["upper", "eci26", "modes", "all-bytes"])
def test_optimal_compaction_is_never_longer_than_exact(message):
    optimal = kestrin.encode(message)
    exact = kestrin.encode(message, compaction="exact")
    assert optimal.config["data_bits"] <= exact.config["data_bits"]
    assert kestrin.encode(message, compaction="optimal").matrix.tobytes() == optimal.matrix.tobytes()


def test_str_in_latin1_is_its_bytes_and_charset_utf8_is_utf8_behind_eci_26():
    assert kestrin.encode("Grüße").matrix.tobytes() == kestrin.encode("Grüße".encode("latin-1")).matrix.tobytes()
    text = "Grüße, Ωmega ☃"
    behind_eci = kestrin.encode(b"~E000026" + text.encode().replace(b"~", b"~~"), tilde=True)
    assert kestrin.encode(text, charset="utf-8").matrix.tobytes() == behind_eci.matrix.tobytes()
    # A tilde in such text stays a tilde.
    tilde_text = "~E000003 Ω"
    escaped = kestrin.encode(b"~E000026" + tilde_text.encode().replace(b"~", b"~~"), tilde=True)
    assert kestrin.encode(tilde_text, charset="utf-8").matrix.tobytes() == escaped.matrix.tobytes()


def test_str_beyond_latin1_takes_the_sets_of_the_shortest_stream():
    russian = "Привет, мир! Как дела?"
    in_iso_8859_5 = kestrin.encode(b"~E000007" + russian.encode("iso-8859-5"), tilde=True)
    assert kestrin.encode(russian).matrix.tobytes() == in_iso_8859_5.matrix.tobytes()
    assert kestrin.encode(russian).config["data_bits"] < kestrin.encode(russian, charset="utf-8").config["data_bits"]
    # Kept to the sets named.
    in_cp1251 = kestrin.encode(b"~E000022" + russian.encode("cp1251"), tilde=True)
    assert kestrin.encode(russian, charset="windows-1251").matrix.tobytes() == in_cp1251.matrix.tobytes()
    with pytest.raises(kestrin.InvalidArgument):
        kestrin.encode(russian, charset="no-such-set")
    with pytest.raises(kestrin.InvalidArgument):
        kestrin.encode(russian, charset="utf-8", eci=7)


@pytest.mark.parametrize("size", [15, 31, 151])
def test_an_int_size_is_read_as_its_text(size):
    assert kestrin.encode("HI", size=size).matrix.tobytes() == kestrin.encode("HI", size=str(size)).matrix.tobytes()


def test_bytearray_is_bytes():
    data = b"\x01\x02\xffXYZ"
    assert kestrin.encode(bytearray(data)).matrix.tobytes() == kestrin.encode(data).matrix.tobytes()


def test_matrix_is_a_read_only_view_of_the_symbol():
    symbol = kestrin.encode("PARCEL 4711-0815")
    m = symbol.matrix
    assert m.dtype == np.uint8 and m.shape == (symbol.size, symbol.size)
    assert not m.flags.writeable
    with pytest.raises(ValueError):
        m[0, 0] = 1
    # Two views, one memory: nothing was copied.
    assert m.ctypes.data == symbol.matrix.ctypes.data
    assert memoryview(symbol).readonly and memoryview(symbol).obj is symbol
    assert set(np.unique(m)) <= {0, 1}
    # The view keeps the symbol alive.
    expected = m.copy()
    del symbol
    np.testing.assert_array_equal(m, expected)


def test_getitem_is_x_then_y():
    symbol = kestrin.encode("ROW AND COLUMN 42")
    m = symbol.matrix
    assert all(symbol[x, y] == bool(m[y, x]) for y in range(symbol.size) for x in range(symbol.size))
    assert isinstance(symbol[0, 0], bool)


def test_repr_names_size_and_layers(aztec_test):
    s = aztec_test
    assert repr(s) == f"<kestrin.Symbol {s.size}x{s.size} compact, 1 layer, {s.data_codewords} data codewords>"
    assert repr(kestrin.rune(7)) == f"<kestrin.Symbol rune 7, {kestrin.rune(7).size}x{kestrin.rune(7).size}>"
