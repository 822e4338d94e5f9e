"""kestrin from many Python threads at once: the GIL is released while a
symbol is built, and every thread gets the symbols one thread gets."""

import random
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import pytest

import kestrin


def messages(seed, n):
    rng = random.Random(seed)
    alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 .,:-/\r\néüΩ☃"
    out = []
    for i in range(n):
        text = "".join(rng.choice(alphabet) for _ in range(rng.randint(1, 300)))
        out.append(text.encode() if i % 5 == 0 else text)
    return out


def picture_of(symbol):
    return symbol.matrix.tobytes(), symbol.config


def test_threads_give_the_results_of_one_thread():
    work = messages(1, 400)
    expected = [picture_of(kestrin.encode(m, ecc=33)) for m in work]
    pngs = [kestrin.encode(m, ecc=33).to_png() for m in work[:50]]

    def run(offset):
        order = work[offset:] + work[:offset]
        got = [picture_of(kestrin.encode(m, ecc=33)) for m in order]
        png = [kestrin.encode(m, ecc=33).to_png() for m in work[:50]]
        return offset, got, png

    with ThreadPoolExecutor(max_workers=8) as pool:
        for offset, got, png in pool.map(run, range(0, 400, 50)):
            assert got == expected[offset:] + expected[:offset]
            assert png == pngs


@pytest.mark.parametrize("call", [
    lambda: [kestrin.encode("X" * 3000) for _ in range(200)],
    lambda: kestrin.encode_many(["X" * 3000] * 400, threads=1),
    lambda: [kestrin.encode("X" * 3000).to_png(module=8) for _ in range(50)],
], ids=["encode", "encode_many", "to_png"])
def test_another_thread_runs_python_while_kestrin_works(call):
    # With the interpreter's forced switches pushed out of reach, another
    # thread can run Python code during the call only if kestrin lets go of
    # the GIL.
    stop = threading.Event()
    ticks = [0]

    def spin():
        while not stop.is_set():
            ticks[0] += 1
            if ticks[0] % 64 == 0:
                time.sleep(0)  # hands the GIL back between calls

    interval = sys.getswitchinterval()
    spinner = threading.Thread(target=spin)
    spinner.start()
    sys.setswitchinterval(100)
    try:
        time.sleep(0.01)
        before = ticks[0]
        call()
        during = ticks[0] - before
    finally:
        sys.setswitchinterval(interval)
        stop.set()
        spinner.join()
    assert during > 0


def resized_meanwhile(message_of, calls, seconds=20):
    """Runs calls(buffer) while another thread keeps resizing the bytearray
    between two contents; every result must be the symbol of one of them,
    whole (the call takes its own copy before it lets go of the GIL)."""
    long_text, short_text = b"RESIZED " * 300, b"SHORT"
    expected = {s.matrix.tobytes() for text in (long_text, short_text) for s in message_of(bytearray(text))}
    buffer = bytearray(long_text)
    stop = threading.Event()

    def resize():
        while not stop.is_set():
            buffer[:] = short_text
            buffer[:] = long_text

    resizer = threading.Thread(target=resize)
    resizer.start()
    deadline = time.monotonic() + seconds
    seen = []
    try:
        for _ in range(calls):
            for symbol in message_of(buffer):
                seen.append(symbol.matrix.tobytes())
            if time.monotonic() > deadline:
                break
    finally:
        stop.set()
        resizer.join()
    assert seen and set(seen) <= expected


@pytest.mark.parametrize("message_of", [
    lambda buffer: [kestrin.encode(buffer)],
    lambda buffer: [kestrin.encode(buffer, eci=899)],
    lambda buffer: kestrin.encode_many([buffer, buffer, buffer, buffer], threads=2),
], ids=["encode", "encode-eci", "encode_many"])
def test_a_bytearray_resized_during_the_call(message_of):
    resized_meanwhile(message_of, calls=300)


def test_symbols_drawn_from_many_threads_at_once():
    # png_many makes the modules of fresh Symbols on its threads while other
    # threads draw the same Symbols (indexing, .matrix, to_png), each of
    # which makes the modules on first use: they must be made once, and
    # every picture must come out whole.
    messages = [f"{i:02d}" + "GRID" * (200 + 40 * i) for i in range(8)]
    expected = [kestrin.encode(m).to_png(module=1) for m in messages]
    matrices = [kestrin.encode(m).matrix.tobytes() for m in messages]
    deadline = time.monotonic() + 30
    for round in range(400):
        symbols = kestrin.encode_many(messages, threads=4)
        start = threading.Barrier(3)
        drawn = {}

        def draw(n):
            start.wait()
            order = list(range(8)) if n else list(range(7, -1, -1))
            drawn[n] = [(i, symbols[i][0, 0], symbols[i].matrix.tobytes(),
                         symbols[i].to_png(module=1) if round % 8 == 0 else None) for i in order]

        threads = [threading.Thread(target=draw, args=(n,)) for n in range(2)]
        for t in threads:
            t.start()
        start.wait()
        pngs = kestrin.png_many(symbols, threads=8, module=1)
        for t in threads:
            t.join()
        assert pngs == expected
        for n in range(2):
            assert [(m, p in (None, expected[i])) for i, _, m, p in drawn[n]] == [(matrices[i], True)
                                                                                 for i, *_ in drawn[n]]
        if time.monotonic() > deadline:
            break
