"""Every error kind reaches Python as its own ValueError subclass, with the
library's message and its figures; an argument of the wrong type is a
TypeError (an int beyond 64 bits an OverflowError) naming it."""

import os
import subprocess

import pytest

import kestrin
from conftest import CLI


def symbol():
    return kestrin.encode("AZTEC TEST")


# (id, call, exception class, words the message must hold)
CASES = [
    ("empty", lambda: kestrin.encode(""), kestrin.EmptyMessage, ["nothing to encode"]),
    ("empty-bytes", lambda: kestrin.encode(b""), kestrin.EmptyMessage, ["nothing to encode"]),
    ("too-long", lambda: kestrin.encode("A" * 4000), kestrin.MessageTooLong, ["151x151", "bits"]),
    ("too-long-fixed", lambda: kestrin.encode("A" * 100, size="15x15c", fixed_size=True),
     kestrin.MessageTooLong, ["15x15"]),
    ("ecc-100", lambda: kestrin.encode("A", ecc=100), kestrin.InvalidArgument, ["ecc=100 is out of range 0..99"]),
    ("ecc-negative", lambda: kestrin.encode("A", ecc=-1), kestrin.InvalidArgument, ["ecc=-1 is out of range 0..99"]),
    ("ecc-overflow", lambda: kestrin.encode("A", ecc=40000), kestrin.Overflow, ["ecc 40000"]),
    ("size-unknown", lambda: kestrin.encode("A", size="20x20"), kestrin.InvalidArgument, ["20x20"]),
    ("size-word", lambda: kestrin.encode("A", size="huge"), kestrin.InvalidArgument, ["huge"]),
    ("fixed-without-size", lambda: kestrin.encode("A", fixed_size=True), kestrin.InvalidArgument, ["size="]),
    ("compact-full-size", lambda: kestrin.encode("A", size="19x19", compact=True), kestrin.InvalidArgument,
     ["19x19", "compact"]),
    ("full-compact-size", lambda: kestrin.encode("A", size="19x19c", compact=False), kestrin.InvalidArgument,
     ["19x19c", "full-range"]),
    ("size-shared-side", lambda: kestrin.encode("A", size=23), kestrin.InvalidArgument, ["size='23'", "23x23c or 23x23"]),
    ("compaction", lambda: kestrin.encode("A", compaction="fast"), kestrin.InvalidArgument, ["fast"]),
    ("eci-range", lambda: kestrin.encode("A", eci=1000000), kestrin.InvalidArgument, ["1000000"]),
    ("eci-charset", lambda: kestrin.encode("Ω", eci=3), kestrin.TypeMismatch, ["U+03A9"]),
    ("eci-unknown-charset", lambda: kestrin.encode("A", eci=999999), kestrin.TypeMismatch,
     ["eci 999999:", "give the message as bytes"]),
    ("sa-index-above-count", lambda: kestrin.encode("A", structured_append=(3, 2)), kestrin.InvalidArgument,
     ["the index must be 1 to 2 (the count), not 3"]),
    ("sa-count", lambda: kestrin.encode("A", structured_append=(1, 27)), kestrin.InvalidArgument, ["27"]),
    ("sa-id-space", lambda: kestrin.encode("A", structured_append=(1, 2, "A B")), kestrin.InvalidArgument,
     ["A B"]),
    ("rune-above", lambda: kestrin.rune(256), kestrin.InvalidArgument, ["rune=256 is out of range 0..255"]),
    ("rune-negative", lambda: kestrin.rune(-1), kestrin.InvalidArgument, ["rune=-1 is out of range 0..255"]),
    ("subscript", lambda: symbol()[15, 0], kestrin.Subscript, ["(15, 0)", "15x15"]),
    ("subscript-negative", lambda: symbol()[0, -1], kestrin.Subscript, ["(0, -1)"]),
    ("module", lambda: symbol().to_png(module=0), kestrin.InvalidArgument, ["module=0 is out of range 1..200"]),
    ("quiet-zone", lambda: symbol().to_svg(quiet_zone=-1), kestrin.InvalidArgument, ["quiet_zone=-1 is out of range 0..1000"]),
    ("picture-too-large", lambda: symbol().to_png(module=200, quiet_zone=1000), kestrin.InvalidArgument,
     ["too large"]),
    ("colour-text", lambda: symbol().to_png(fg="blue"), kestrin.InvalidArgument, ["blue"]),
    ("colour-tuple", lambda: symbol().to_png(bg=(0, 0, 256)), kestrin.InvalidArgument, ["0 to 255"]),
    ("save-format", lambda: symbol().save("label.gif"), kestrin.InvalidArgument, ["label.gif"]),
    ("gs1-check-digit", lambda: kestrin.encode("(01)09501101530004", gs1=True), kestrin.InvalidArgument, ["(01)"]),
    ("gs1-unknown-ai", lambda: kestrin.encode("(99999)1", gs1=True), kestrin.InvalidArgument, ["99999"]),
    ("gs1-and-eci", lambda: kestrin.encode("(01)09501101530003", gs1=True, eci=3), kestrin.InvalidArgument,
     ["eci=3 and gs1=True cannot be combined"]),
    ("gs1-mode", lambda: kestrin.encode("(01)09501101530003", gs1="xml"), kestrin.InvalidArgument, ["'xml'"]),
    ("segments-none", lambda: kestrin.encode(segments=[]), kestrin.InvalidArgument, ["no segments"]),
    ("segments-eci", lambda: kestrin.encode(segments=[(1000000, b"A")]), kestrin.InvalidArgument,
     ["segment 1", "1000000"]),
    ("segments-charset", lambda: kestrin.encode(segments=[(3, "A"), (7, "Ω")]), kestrin.TypeMismatch,
     ["segment 2", "U+03A9"]),
    ("segments-unknown-charset", lambda: kestrin.encode(segments=[(899, "A")]), kestrin.TypeMismatch,
     ["segment 1", "899"]),
    ("segments-and-gs1", lambda: kestrin.encode(segments=[(3, "A")], gs1=True), kestrin.InvalidArgument,
     ["gs1 and segments"]),
    ("many-errors-mode", lambda: kestrin.encode_many(["A"], errors="ignore"), kestrin.InvalidArgument,
     ["ignore"]),
    ("many-threads", lambda: kestrin.encode_many(["A"], threads=0), kestrin.InvalidArgument, ["threads 0"]),
    ("tilde-byte-above-255", lambda: kestrin.encode("A~d999", tilde=True), kestrin.InvalidArgument,
     ["'~d999' at character 2", "000 to 255", "tilde=False"]),
    ("tilde-no-such-escape", lambda: kestrin.encode("~X", tilde=True), kestrin.InvalidArgument,
     ["'~X' at character 1", "no such escape"]),
    ("tilde-at-the-end", lambda: kestrin.encode(b"A~", tilde=True), kestrin.InvalidArgument,
     ["'~' at character 2", "at the end"]),
    ("tilde-two-digits", lambda: kestrin.encode("~d25", tilde=True), kestrin.InvalidArgument,
     ["'~d25' at character 1"]),
    ("tilde-after-latin1", lambda: kestrin.encode("Grüße ~d256", eci=3, tilde=True), kestrin.InvalidArgument,
     ["'~d256' at character 7"]),
    ("tilde-in-many", lambda: kestrin.encode_many(["A~d065", "B~E12"], tilde=True), kestrin.InvalidArgument,
     ["message 1: ", "'~E12' at character 2", "six digits"]),
    ("save-nul", lambda: symbol().save("label.png\0.svg"), kestrin.InvalidArgument, ["NUL", "label.png\\x00.svg"]),
    ("save-nul-bytes", lambda: symbol().save(b"label.svg\0.png"), kestrin.InvalidArgument, ["NUL"]),
]


@pytest.mark.parametrize("call,cls,words", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_error_class_and_message(call, cls, words):
    with pytest.raises(cls) as caught:
        call()
    error = caught.value
    assert type(error) is cls
    assert isinstance(error, kestrin.KestrinError) and isinstance(error, ValueError)
    for word in words:
        assert word in str(error)


def test_io_error_is_an_os_error_and_leaves_nothing(tmp_path):
    target = tmp_path / "missing" / "label.png"
    with pytest.raises(kestrin.IoError) as caught:
        kestrin.encode("A").save(target)
    assert isinstance(caught.value, OSError) and isinstance(caught.value, ValueError)
    assert str(target) in str(caught.value)
    assert not (tmp_path / "missing").exists()


def test_a_path_with_nul_writes_nothing(tmp_path):
    # The system would read the name only up to the NUL: "a.png", in the
    # format the full name's ending chose.
    for path in (tmp_path / "a.png\0.svg", os.fsencode(tmp_path / "a.svg") + b"\0.png"):
        with pytest.raises(kestrin.InvalidArgument):
            kestrin.encode("A").save(path)
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("text", ["A~d999", "~X", "A~", "~d25", "~d256", "Grüße~E00002", "Ω~~~q", b"\xff~d", "~dé12"])
def test_tilde_true_refuses_what_the_command_line_refuses(tmp_path, text):
    message = text if isinstance(text, bytes) else text.encode()
    (tmp_path / "message").write_bytes(message)
    done = subprocess.run([CLI, "--tilde", *(["--bytes"] if isinstance(text, bytes) else []),
                           "-i", str(tmp_path / "message"), "-o", str(tmp_path / "out.png")],
                          capture_output=True, check=False)
    assert done.returncode == 2
    with pytest.raises(kestrin.InvalidArgument) as caught:
        kestrin.encode(text, tilde=True)
    # The same escape, position and rule; only the advice names Python's keyword.
    shown = str(caught.value).removeprefix("invalid argument: ").split("; write ~~")[0]
    assert shown.startswith("the escape '") and shown in done.stderr.decode()
    assert not (tmp_path / "out.png").exists()


def test_subscript_is_an_index_error():
    assert issubclass(kestrin.Subscript, IndexError)


@pytest.mark.parametrize("call", [
    lambda: kestrin.encode(42),
    lambda: kestrin.encode(["A"]),
    lambda: kestrin.encode("A", size=3.5),
    lambda: kestrin.encode("A", size=True),
    lambda: kestrin.encode("A", compact="yes"),
    lambda: kestrin.encode("A", eci="26"),
    lambda: kestrin.encode("A", structured_append=(1,)),
    lambda: kestrin.encode_many(["A", 7]),
    lambda: kestrin.encode("A").to_png(fg=None),
    lambda: kestrin.encode(),
    lambda: kestrin.encode("A", segments=[(3, "B")]),
    lambda: kestrin.encode(segments=[(3, "A", "B")]),
    lambda: kestrin.encode(segments=[(3, 4)]),
], ids=["int", "list", "float-size", "bool-size", "str-compact", "str-eci", "short-sa", "many-int", "none-colour",
        "no-message", "data-and-segments", "segment-triple", "segment-int"])
def test_wrong_types_are_type_errors(call):
    with pytest.raises(TypeError):
        call()


# (id, call, exception class, words naming the argument): never pybind11's
# "Unable to cast" RuntimeError.
ARGUMENT_CASES = [
    ("eci-huge", lambda: kestrin.encode("A", eci=10**30), OverflowError, ["eci 1000000"]),
    ("eci-float", lambda: kestrin.encode("A", eci=26.0), TypeError, ["eci must be an int", "float"]),
    ("charset-int", lambda: kestrin.encode("Ω", charset=5), TypeError, ["charset must be a str"]),
    ("ecc-float", lambda: kestrin.encode("A", ecc=2.5), TypeError, ["ecc must be an int", "float"]),
    ("ecc-huge", lambda: kestrin.encode("A", ecc=-10**30), OverflowError, ["ecc -1000000"]),
    ("ecc-str", lambda: kestrin.encode("A", ecc="33"), TypeError, ["ecc must be an int", "str"]),
    ("fixed-size-str", lambda: kestrin.encode("A", size=19, fixed_size="yes"), TypeError, ["fixed_size"]),
    ("tilde-str", lambda: kestrin.encode("A", tilde="yes"), TypeError, ["tilde must be True or False"]),
    ("reader-init-int", lambda: kestrin.encode("A", reader_init=2), TypeError, ["reader_init"]),
    ("sa-float", lambda: kestrin.encode("A", structured_append=(1.5, 2)), TypeError, ["structured_append index"]),
    ("sa-huge", lambda: kestrin.encode("A", structured_append=(1, 10**30)), OverflowError,
     ["structured_append count"]),
    ("sa-id-int", lambda: kestrin.encode("A", structured_append=(1, 2, 7)), TypeError,
     ["structured_append file_id must be a str"]),
    ("segment-eci-float", lambda: kestrin.encode(segments=[(3.0, "A")]), TypeError, ["segment 1 ECI"]),
    ("segment-eci-huge", lambda: kestrin.encode(segments=[(3, "A"), (10**30, "B")]), OverflowError,
     ["segment 2 ECI"]),
    ("threads-float", lambda: kestrin.encode_many(["A"], threads=2.5), TypeError, ["threads must be an int"]),
    ("threads-huge", lambda: kestrin.encode_many(["A"], threads=10**30), OverflowError, ["threads"]),
    ("errors-int", lambda: kestrin.encode_many(["A"], errors=1), TypeError, ["errors must be a str"]),
    ("png-many-threads", lambda: kestrin.png_many([symbol()], threads="4"), TypeError, ["threads"]),
    ("rune-float", lambda: kestrin.rune(2.5), TypeError, ["n must be an int"]),
    ("rune-huge", lambda: kestrin.rune(10**30), OverflowError, ["n 1000000"]),
    ("fg-float", lambda: symbol().to_png(fg=(1, 2, 3.5)), TypeError, ["fg blue must be an int"]),
    ("bg-huge", lambda: symbol().to_svg(bg=[10**30, 0, 0]), OverflowError, ["bg red"]),
    ("module-float", lambda: symbol().to_png(module=2.5), TypeError, ["module must be an int"]),
    ("quiet-zone-huge", lambda: symbol().to_png(quiet_zone=10**30), OverflowError, ["quiet_zone"]),
    ("format-int", lambda: symbol().save("label", format=5), TypeError, ["format must be a str"]),
    ("subscript-float", lambda: symbol()[1.5, 2], TypeError, ["x must be an int"]),
    ("subscript-huge", lambda: symbol()[0, 10**30], OverflowError, ["y 1000000"]),
    ("subscript-one", lambda: symbol()[3], TypeError, ["(x, y)"]),
]


@pytest.mark.parametrize("call,cls,words", [c[1:] for c in ARGUMENT_CASES], ids=[c[0] for c in ARGUMENT_CASES])
def test_argument_errors_name_the_argument(call, cls, words):
    with pytest.raises(cls) as caught:
        call()
    for word in words:
        assert word in str(caught.value)


def test_a_str_with_a_lone_surrogate_is_a_unicode_error():
    with pytest.raises(UnicodeEncodeError):
        kestrin.encode("A\ud800B")


def test_every_error_kind_has_a_class():
    kinds = {cls.kind for cls in (kestrin.Overflow, kestrin.Subscript, kestrin.TypeMismatch, kestrin.InvalidArgument,
                                  kestrin.MessageTooLong, kestrin.EmptyMessage, kestrin.IoError)}
    assert len(kinds) == 7


# (id, message, encode options, the command line's options, unit)
TOO_LONG = [
    ("letters", "A" * 3068, {}, [], "characters"),
    ("digits", "7" * 3900, {}, [], "characters"),
    ("bytes", b"\xff" * 2000, {}, ["--bytes"], "bytes"),
    ("cyrillic", "Привет" * 400, {}, [], "characters"),
    ("compact", "A" * 100, {"compact": True}, ["--compact"], "characters"),
    ("fixed", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", {"size": "15x15c", "fixed_size": True},
     ["--size", "15x15c", "--fixed-size"], "characters"),
]


@pytest.mark.parametrize("message,options,cli,unit", [t[1:] for t in TOO_LONG], ids=[t[0] for t in TOO_LONG])
def test_too_long_gives_the_command_lines_figures_and_how_much_fits(tmp_path, message, options, cli, unit):
    with pytest.raises(kestrin.MessageTooLong) as raised:
        kestrin.encode(message, **options)
    e = raised.value
    assert e.over_bits == e.needed_bits - e.capacity_bits > 0
    assert (e.length, e.unit, e.fitting_exact) == (len(message), unit, True)
    # The first `fitting` fit and one more does not.
    kestrin.encode(message[: e.fitting], **options)
    with pytest.raises(kestrin.MessageTooLong):
        kestrin.encode(message[: e.fitting + 1], **options)
    figures = (f"{e.needed_bits} data bits need more than the {e.capacity_bits}-bit capacity of {e.size} "
               f"at {e.ecc}% error correction")
    tail = f"; the first {e.fitting} of the {e.length} {unit} fit"
    assert str(e).startswith("message too long: " + figures) and str(e).endswith(tail)
    assert ("(fixed_size=True)" in str(e)) == ("fixed_size" in options)
    # The command line states the same figures, in its own words for its flags.
    data = tmp_path / "message"
    data.write_bytes(message if isinstance(message, bytes) else message.encode())
    done = subprocess.run([CLI, *cli, "-i", str(data), "-o", str(tmp_path / "x.png")], capture_output=True, text=True)
    assert done.returncode == 1
    assert figures in done.stderr and done.stderr.rstrip().endswith(tail), done.stderr
    # encode_many keeps the figures on the errors it returns.
    [kept] = kestrin.encode_many([message], errors="return", **options)
    assert (kept.needed_bits, kept.fitting, str(kept)) == (e.needed_bits, e.fitting, str(e))
