"""kestrin.encode_series: the series the command line's --split makes from
the same message and options, symbol for symbol, and its refusals."""

import numpy as np
import pytest

import kestrin
from conftest import run_cli


def cli_series(args, message):
    """The matrices of the command line's --split series (--dump matrix)."""
    text = run_cli([*args, "--dump", "matrix"], message)
    matrices = []
    for section in text.split("matrix:\n")[1:]:
        rows = [row for row in section.split() if set(row) <= {"0", "1"}]
        matrices.append(np.array([[int(c) for c in row] for row in rows], dtype=np.uint8))
    return matrices


CASES = [
    ("short-in-3", "HELLO SERIES", {"count": 3, "file_id": "PY"}, ["--split", "3", "--series-id", "PY"]),
    ("too-long-for-one", "Ticket 12 row B seat 7, gate 4. " * 150, {}, ["--split"]),
    ("beyond-latin1-in-4", "Привет, мир! 日本語 😀 " * 4, {"count": 4}, ["--split", "4"]),
    ("bytes", bytes(range(256)) * 10, {"file_id": "B"}, ["--bytes", "--split", "--series-id", "B"]),
    ("fixed-size", "1234567890" * 20, {"size": "31x31", "fixed_size": True},
     ["--split", "--size", "31x31", "--fixed-size"]),
]


@pytest.mark.parametrize("name,message,options,args", CASES, ids=[c[0] for c in CASES])
def test_series_is_the_command_lines(name, message, options, args):
    symbols = kestrin.encode_series(message, **options)
    data = message.encode() if isinstance(message, str) else message
    expected = cli_series(args, data)
    assert len(symbols) == len(expected) >= 2
    assert len({s.size for s in symbols}) == 1, "one size for the series"
    for symbol, matrix in zip(symbols, expected):
        np.testing.assert_array_equal(symbol.matrix, matrix)


@pytest.mark.parametrize(
    "message,options,error,text",
    [
        ("A" * 400, {"size": "15x15c", "fixed_size": True}, kestrin.MessageTooLong, "more than 26 symbols"),
        ("AB", {"count": 27}, kestrin.InvalidArgument, "a series of 27 symbols"),
        ("AB", {"count": 3}, kestrin.InvalidArgument, "cannot fill a series of 3"),
        ("AB", {"structured_append": (1, 2)}, kestrin.InvalidArgument, "drop structured_append"),
        ("AB", {"file_id": "A B"}, kestrin.InvalidArgument, "no space"),
    ],
)
def test_refusals(message, options, error, text):
    with pytest.raises(error, match=text):
        kestrin.encode_series(message, **options)
