"""kestrin.encode_many and kestrin.png_many against one call per message."""

import random

import pytest

import kestrin


def corpus(n):
    rng = random.Random(14)
    alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ abcdefghijklmnopqrstuvwxyz 0123456789 .,:;!?~-/\r\n äöüß Ω☃"
    out = []
    for i in range(n):
        length = rng.choice([1, 5, 20, 70, 200, 600])
        text = "".join(rng.choice(alphabet) for _ in range(length))
        out.append(text.encode("utf-8") if i % 7 == 3 else text)
    return out


MESSAGES = corpus(10_000)


@pytest.mark.parametrize("threads", [None, 1, 3], ids=["all-cores", "one-thread", "three-threads"])
def test_encode_many_matches_encode_on_10000_messages(threads):
    options = {"ecc": 30, "compact": None}
    many = kestrin.encode_many(MESSAGES, threads=threads, **options)
    assert len(many) == len(MESSAGES)
    for message, symbol in zip(MESSAGES, many):
        one = kestrin.encode(message, **options)
        assert symbol.matrix.tobytes() == one.matrix.tobytes()
        assert symbol.config == one.config


@pytest.mark.parametrize("options", [
    {"size": "31x31", "compaction": "exact"},
    {"tilde": True, "reader_init": True},
    {"eci": 26, "structured_append": (1, 4, "BATCH")},
], ids=["size-exact", "tilde-reader-init", "eci-structured-append"])
def test_options_reach_every_message(options):
    sample = [m for m in MESSAGES[:300] if len(m) < 150]
    if options.get("tilde"):
        # Escapes are read strictly: the corpus's tildes written as ~~, and a byte escape in front.
        sample = [("~d065" + m.replace("~", "~~")) if isinstance(m, str) else (b"~d065" + m.replace(b"~", b"~~"))
                  for m in sample]
    many = kestrin.encode_many(sample, **options)
    assert [s.matrix.tobytes() for s in many] == [kestrin.encode(m, **options).matrix.tobytes() for m in sample]


def test_gs1_reaches_every_message():
    sample = [f"(01)09501101530003(21)SN{i:05d}" for i in range(200)]
    many = kestrin.encode_many(sample, gs1=True)
    assert [s.matrix.tobytes() for s in many] == [kestrin.encode(m, gs1=True).matrix.tobytes() for m in sample]


def test_any_iterable_and_an_empty_batch():
    generated = kestrin.encode_many(f"LABEL {i}" for i in range(100))
    assert [s.matrix.tobytes() for s in generated] == [kestrin.encode(f"LABEL {i}").matrix.tobytes() for i in range(100)]
    assert kestrin.encode_many([]) == []


FAILING = ["OK 1", "", "OK 2", "A" * 4000, "OK 3"]


def test_errors_raise_names_the_first_failing_message():
    with pytest.raises(kestrin.EmptyMessage) as caught:
        kestrin.encode_many(FAILING)
    assert str(caught.value).startswith("message 1: ")
    assert "nothing to encode" in str(caught.value)


def test_errors_return_puts_each_error_in_its_place():
    got = kestrin.encode_many(FAILING, errors="return")
    assert [type(g) for g in got] == [kestrin.Symbol, kestrin.EmptyMessage, kestrin.Symbol, kestrin.MessageTooLong,
                                      kestrin.Symbol]
    with pytest.raises(kestrin.MessageTooLong) as one:
        kestrin.encode(FAILING[3])
    assert str(got[3]) == str(one.value)


def test_png_many_matches_to_png():
    symbols = kestrin.encode_many(MESSAGES[:500])
    style = {"module": 3, "quiet_zone": 1, "fg": "#003366", "bg": (250, 250, 240)}
    assert kestrin.png_many(symbols, **style) == [s.to_png(**style) for s in symbols]
    assert kestrin.png_many(symbols[:50], threads=2) == [s.to_png() for s in symbols[:50]]
    with pytest.raises(TypeError):
        kestrin.png_many(["not a symbol"])
