"""Every error kind reaches Python as its own ValueError subclass, with the
library's message and its figures."""

import pytest

import kestrin


def symbol():
    return kestrin.encode("AZTEC TEST")


# (id, call, exception class, words the message must hold)
CASES = [
    ("empty", lambda: kestrin.encode(""), kestrin.EmptyMessage, ["nothing to encode"]),
    ("empty-bytes", lambda: kestrin.encode(b""), kestrin.EmptyMessage, ["nothing to encode"]),
    ("too-long", lambda: kestrin.encode("A" * 4000), kestrin.MessageTooLong, ["151x151", "bits"]),
    ("too-long-fixed", lambda: kestrin.encode("A" * 100, size="15x15c", fixed_size=True),
     kestrin.MessageTooLong, ["15x15"]),
    ("ecc-100", lambda: kestrin.encode("A", ecc=100), kestrin.InvalidArgument, ["ErrorCorrectionLevel 100"]),
    ("ecc-negative", lambda: kestrin.encode("A", ecc=-1), kestrin.InvalidArgument, ["ErrorCorrectionLevel -1"]),
    ("ecc-overflow", lambda: kestrin.encode("A", ecc=40000), kestrin.Overflow, ["ecc 40000"]),
    ("size-unknown", lambda: kestrin.encode("A", size="20x20"), kestrin.InvalidArgument, ["20x20"]),
    ("size-word", lambda: kestrin.encode("A", size="huge"), kestrin.InvalidArgument, ["huge"]),
    ("fixed-without-size", lambda: kestrin.encode("A", fixed_size=True), kestrin.InvalidArgument, ["size="]),
    ("compact-full-size", lambda: kestrin.encode("A", size="19x19", compact=True), kestrin.InvalidArgument,
     ["19x19", "compact"]),
    ("full-compact-size", lambda: kestrin.encode("A", size="19x19c", compact=False), kestrin.InvalidArgument,
     ["19x19c", "full-range"]),
    ("size-shared-side", lambda: kestrin.encode("A", size=23), kestrin.InvalidArgument, ["'23x23c' or '23x23'"]),
    ("compaction", lambda: kestrin.encode("A", compaction="fast"), kestrin.InvalidArgument, ["fast"]),
    ("eci-range", lambda: kestrin.encode("A", eci=1000000), kestrin.InvalidArgument, ["1000000"]),
    ("eci-charset", lambda: kestrin.encode("Ω", eci=3), kestrin.TypeMismatch, ["U+03A9"]),
    ("sa-index-above-count", lambda: kestrin.encode("A", structured_append=(3, 2)), kestrin.InvalidArgument,
     ["index 3"]),
    ("sa-count", lambda: kestrin.encode("A", structured_append=(1, 27)), kestrin.InvalidArgument, ["27"]),
    ("sa-id-space", lambda: kestrin.encode("A", structured_append=(1, 2, "A B")), kestrin.InvalidArgument,
     ["A B"]),
    ("rune-above", lambda: kestrin.rune(256), kestrin.InvalidArgument, ["rune 256"]),
    ("rune-negative", lambda: kestrin.rune(-1), kestrin.InvalidArgument, ["rune -1"]),
    ("subscript", lambda: symbol()[15, 0], kestrin.Subscript, ["(15, 0)", "15x15"]),
    ("subscript-negative", lambda: symbol()[0, -1], kestrin.Subscript, ["(0, -1)"]),
    ("module", lambda: symbol().to_png(module=0), kestrin.InvalidArgument, ["module 0"]),
    ("quiet-zone", lambda: symbol().to_svg(quiet_zone=-1), kestrin.InvalidArgument, ["quiet_zone -1"]),
    ("picture-too-large", lambda: symbol().to_png(module=200, quiet_zone=1000), kestrin.InvalidArgument,
     ["too large"]),
    ("colour-text", lambda: symbol().to_png(fg="blue"), kestrin.InvalidArgument, ["blue"]),
    ("colour-tuple", lambda: symbol().to_png(bg=(0, 0, 256)), kestrin.InvalidArgument, ["0 to 255"]),
    ("save-format", lambda: symbol().save("label.gif"), kestrin.InvalidArgument, ["label.gif"]),
    ("gs1-check-digit", lambda: kestrin.encode("(01)09501101530004", gs1=True), kestrin.InvalidArgument, ["(01)"]),
    ("gs1-unknown-ai", lambda: kestrin.encode("(99999)1", gs1=True), kestrin.InvalidArgument, ["99999"]),
    ("gs1-and-eci", lambda: kestrin.encode("(01)09501101530003", gs1=True, eci=3), kestrin.InvalidArgument,
     ["gs1 and eci"]),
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


def test_a_str_with_a_lone_surrogate_is_a_unicode_error():
    with pytest.raises(UnicodeEncodeError):
        kestrin.encode("A\ud800B")


def test_every_error_kind_has_a_class():
    kinds = {cls.kind for cls in (kestrin.Overflow, kestrin.Subscript, kestrin.TypeMismatch, kestrin.InvalidArgument,
                                  kestrin.MessageTooLong, kestrin.EmptyMessage, kestrin.IoError)}
    assert len(kinds) == 7
