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
