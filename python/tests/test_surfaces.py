"""One table of requests through the three surfaces: the command line (the
built binary), the service (kestrin serve on a loopback port) and the
Python module.  Every valid request gives the same symbol on each: the
same bytes, or for a format that embeds varying metadata the same module
matrix.  Every bad one gives the same fault on each, worded with that
surface's own name of the setting: the flag, the key, the keyword."""

import base64
import json
import os
import re
import signal
import subprocess
import tempfile
import urllib.error
import urllib.parse
import urllib.request

import pytest

import kestrin

from conftest import CLI

# A request: (key, value) pairs in the service's keys; a flag's value is
# "true".  The command line gives each as --flag=value (a flag alone), the
# service as the query, Python as keyword arguments (None: Python has no
# such keyword, and the request is not made there).
VALID = [
    ("plain", [("data", "HELLO WORLD")]),
    ("ecc", [("data", "HELLO"), ("ecc", "50")]),
    ("ecc-zero", [("data", "HELLO"), ("ecc", "0")]),
    ("size", [("data", "HELLO"), ("size", "31x31")]),
    ("size-compact", [("data", "HI"), ("size", "19x19c"), ("fixed-size", "true")]),
    ("size-row", [("data", "HI"), ("size", "row:7")]),
    ("compact", [("data", "HELLO"), ("compact", "true")]),
    ("full", [("data", "HELLO"), ("full", "true")]),
    ("full-shared-side", [("data", "HELLO"), ("size", "23"), ("full", "true")]),
    ("compaction-exact", [("data", "Hello, World 123"), ("compaction", "exact")]),
    ("tilde", [("data", "A~d066~~C"), ("tilde", "true")]),
    ("tilde-literal", [("data", "http://example.com/~bob")]),
    ("eci", [("data", "Grüße"), ("eci", "3")]),
    ("charset", [("data", "Привет мир"), ("charset", "iso-8859-5")]),
    ("charset-utf8", [("data", "Привет"), ("charset", "utf-8")]),
    ("unicode", [("data", "日本語 Ωmega")]),
    ("structured-append", [("data", "PART"), ("structapp", "2,3,FILE1")]),
    ("reader-init", [("data", "SETUP"), ("reader-init", "true")]),
    ("gs1", [("data", "(01)09501101530003(17)250101(10)ABC123"), ("gs1", "true")]),
    ("gs1-raw", [("data", "0109501101530003\x1d10ABC123"), ("gs1-raw", "true")]),
    ("module", [("data", "HELLO"), ("module", "7")]),
    ("quiet-zone", [("data", "HELLO"), ("quiet-zone", "0")]),
    ("colours", [("data", "HELLO"), ("fg", "#102030"), ("bg", "#F0E0D0")]),
    ("margin-px", [("data", "HELLO"), ("margin", "13")]),
    ("rotate", [("data", "HELLO"), ("rotate", "90")]),
    ("dpi", [("data", "HELLO"), ("dpi", "300")]),
    ("dpi-fractional", [("data", "HELLO"), ("dpi", "58.42")]),
    ("width-png", [("data", "HELLO"), ("width", "10mm"), ("dpi", "300")]),
    ("width-px", [("data", "HELLO"), ("width", "100px")]),
    ("module-size-nearest", [("data", "HELLO"), ("module-size", "0.33mm"), ("dpi", "203"), ("fit", "nearest")]),
    ("width-svg", [("data", "HELLO"), ("width", "0.5in"), ("format", "svg"), ("rotate", "180")]),
    ("module-size-pdf", [("data", "HELLO"), ("module-size", "0.5mm"), ("quiet-zone", "3"), ("format", "pdf")]),
    ("width-eps", [("data", "HELLO"), ("width", "12mm"), ("format", "eps")]),
    ("transparent", [("data", "HELLO"), ("bg", "none")]),
    ("svg", [("data", "HELLO"), ("format", "svg")]),
    ("bmp", [("data", "HELLO"), ("format", "bmp")]),
    ("eps", [("data", "HELLO"), ("format", "eps")]),
    ("pdf", [("data", "HELLO"), ("format", "pdf")]),
    ("txt", [("data", "HELLO"), ("format", "txt")]),
    ("svg-styled", [("data", "HELLO"), ("format", "svg"), ("module", "3"), ("quiet-zone", "4"), ("fg", "#800000")]),
    ("rune", [("rune", "77")]),
    ("binary", [("data", "BINARY 1"), ("binary", "true")]),
]

# (name, request, fault, name of the setting on the command line, the
# service and Python; None where the surface cannot make that request).
BAD = [
    ("ecc-range", [("data", "A"), ("ecc", "150")], "out_of_range", "--ecc", "ecc", "ecc"),
    ("ecc-negative", [("data", "A"), ("ecc", "-1")], "out_of_range", "--ecc", "ecc", "ecc"),
    ("module-range", [("data", "A"), ("module", "0")], "out_of_range", "--module", "module", "module"),
    ("quiet-zone-range", [("data", "A"), ("quiet-zone", "1001")], "out_of_range", "--quiet-zone", "quiet-zone",
     "quiet_zone"),
    ("eci-range", [("data", "A"), ("eci", "1000000")], "out_of_range", "--eci", "eci", "eci"),
    ("rune-range", [("rune", "256")], "out_of_range", "--rune", "rune", "rune"),
    ("ecc-word", [("data", "A"), ("ecc", "high")], "not_a_number", "--ecc", "ecc", None),
    ("colour", [("data", "A"), ("fg", "red")], "bad_colour", "--fg", "fg", "fg"),
    ("colour-short", [("data", "A"), ("bg", "#12345")], "bad_colour", "--bg", "bg", "bg"),
    ("size-none", [("data", "A"), ("size", "99x99")], "bad_size", "--size", "size", "size"),
    ("size-shared-side", [("data", "A"), ("size", "19")], "bad_size", "--size", "size", "size"),
    ("size-against-compact", [("data", "A"), ("size", "31x31"), ("compact", "true")], "contradiction", "--size",
     "size", "size"),
    ("fixed-without-size", [("data", "A"), ("fixed-size", "true")], "missing", "--fixed-size", "fixed-size",
     "fixed_size"),
    ("compaction", [("data", "A"), ("compaction", "best")], "bad_value", "--compaction", "compaction", "compaction"),
    ("charset", [("data", "Привет"), ("charset", "klingon")], "bad_value", "--charset", "charset", "charset"),
    ("structapp", [("data", "A"), ("structapp", "5,3")], "bad_value", "--structapp", "structapp",
     "structured_append"),
    ("rotate", [("data", "A"), ("rotate", "45")], "bad_value", "--rotate", "rotate", None),
    ("escape", [("data", "A~XB"), ("tilde", "true")], "bad_escape", "--tilde", "tilde", "tilde"),
    ("escape-end", [("data", "AB~"), ("tilde", "true")], "bad_escape", "--tilde", "tilde", "tilde"),
    ("compact-full", [("data", "A"), ("compact", "true"), ("full", "true")], "contradiction", "--compact",
     "compact", None),
    ("charset-bytes", [("data", "A"), ("bytes", "true"), ("charset", "utf-8")], "contradiction", "--charset",
     "charset", None),
    ("gs1-eci", [("data", "(10)A"), ("gs1", "true"), ("eci", "3")], "contradiction", "--eci", "eci", "eci"),
    ("unknown", [("data", "A"), ("modul", "3")], "unknown_setting", "--modul", "modul", "modul"),
    ("twice", [("data", "A"), ("ecc", "3"), ("ecc", "5")], "given_twice", "--ecc", "ecc", None),
    ("data-twice", [("data", "A"), ("data", "B")], "given_twice", "--data", "data", None),
    ("width-and-module-size", [("data", "A"), ("width", "10mm"), ("module-size", "1mm")], "contradiction",
     "--width", "width", "width"),
    ("width-needs-dpi", [("data", "A"), ("width", "10mm")], "missing", "--width", "width", "width"),
    ("width-too-small", [("data", "A"), ("width", "1mm"), ("dpi", "300")], "bad_value", "--width", "width",
     "width"),
    ("module-size-too-small", [("data", "A"), ("module-size", "0.05mm"), ("dpi", "300")], "bad_value",
     "--module-size", "module-size", "module_size"),
    ("width-beside-module", [("data", "A"), ("width", "10mm"), ("dpi", "300"), ("module", "3")], "contradiction",
     "--width", "width", "width"),
    ("width-beside-margin", [("data", "A"), ("width", "10mm"), ("dpi", "300"), ("margin", "3")], "contradiction",
     "--width", "width", None),
    ("width-unit", [("data", "A"), ("width", "10cm")], "bad_value", "--width", "width", "width"),
    ("width-bmp", [("data", "A"), ("width", "10mm"), ("format", "bmp")], "contradiction", "--width", "width",
     "width"),
    ("fit-alone", [("data", "A"), ("fit", "nearest")], "missing", "--fit", "fit", "fit"),
    ("dpi-word", [("data", "A"), ("dpi", "high")], "bad_value", "--dpi", "dpi", None),
    ("too-long", [("data", "A" * 3068)], "message_too_long", None, None, None),
    ("too-long-fixed", [("data", "Z" * 26), ("size", "15x15c"), ("fixed-size", "true")], "message_too_long", None,
     None, None),
]

FLAGS = {"fixed-size", "compact", "full", "tilde", "reader-init", "gs1", "gs1-raw", "binary"}


# ---- the command line ------------------------------------------------------

def cli_run(request):
    argv = [CLI, "-o", "-"]
    if not any(key == "format" for key, _ in request):
        argv += ["--format", "png"]
    for key, value in request:
        argv += [f"--{key}"] if key in FLAGS else [f"--{key}={value}"]
    return subprocess.run(argv, capture_output=True, check=False, timeout=60)


# ---- the service -----------------------------------------------------------

@pytest.fixture(scope="module")
def service():
    process = subprocess.Popen([CLI, "serve", "--listen", "127.0.0.1:0", "--threads", "2"],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        url = None
        for line in process.stdout:
            found = re.search(r"http://127\.0\.0\.1:\d+/", line)
            if found:
                url = found.group(0)
                break
        assert url, "the service did not start"
        yield url
    finally:
        process.send_signal(signal.SIGTERM)
        process.wait(timeout=30)


def service_get(url, request):
    query = urllib.parse.urlencode(request)
    try:
        with urllib.request.urlopen(f"{url}aztec?{query}", timeout=60) as answer:
            return answer.status, answer.read()
    except urllib.error.HTTPError as refused:
        return refused.code, refused.read()


# ---- Python ----------------------------------------------------------------

PICTURE_KEYS = {"module": "module", "quiet-zone": "quiet_zone", "fg": "fg", "bg": "bg"}


def python_call(request):
    """The symbol's bytes from the module, or None when Python has no
    keyword for a setting of the request (errors propagate)."""
    encode, style, fmt, rune = {}, {}, "png", None
    for key, value in request:
        if key == "data":
            encode["data"] = value
        elif key == "ecc":
            encode["ecc"] = int(value)
        elif key == "eci":
            encode["eci"] = int(value)
        elif key == "size":
            encode["size"] = value
        elif key == "fixed-size":
            encode["fixed_size"] = True
        elif key == "compact":
            encode["compact"] = True
        elif key == "full":
            encode["compact"] = False
        elif key in ("compaction", "charset"):
            encode[key] = value
        elif key == "tilde":
            encode["tilde"] = True
        elif key == "reader-init":
            encode["reader_init"] = True
        elif key == "gs1":
            encode["gs1"] = True
        elif key == "gs1-raw":
            encode["gs1"] = "raw"
        elif key == "structapp":
            parts = value.split(",")
            encode["structured_append"] = (int(parts[0]), int(parts[1]), *parts[2:])
        elif key == "rune":
            rune = int(value)
        elif key in ("module", "quiet-zone"):
            style[PICTURE_KEYS[key]] = int(value)
        elif key in ("fg", "bg") and value != "none":  # Python draws no transparency
            style[key] = value
        elif key in ("dpi", "rotate"):
            style[key] = float(value) if key == "dpi" else int(value)
        elif key in ("width", "module-size", "fit"):
            style[key.replace("-", "_")] = value
        elif key == "format":
            fmt = value
        elif key == "modul":
            encode["modul"] = int(value)
        else:
            return None
    symbol = kestrin.rune(rune) if rune is not None else kestrin.encode(**encode)
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "symbol")
        symbol.save(path, format=fmt, **style)
        with open(path, "rb") as f:
            return f.read()


# ---- comparison -------------------------------------------------------------

def same_symbol(fmt, a, b):
    """Equal bytes; for PDF, whose file carries a creation date, equal
    drawings (the content stream of the page)."""
    if fmt != "pdf":
        return a == b
    strip = re.compile(rb"/CreationDate \([^)]*\)|/ModDate \([^)]*\)|/ID \[[^\]]*\]")
    return strip.sub(b"", a) == strip.sub(b"", b)


@pytest.mark.parametrize("name,request_", VALID, ids=[v[0] for v in VALID])
def test_valid_requests_give_the_same_symbol(service, name, request_):
    fmt = dict(request_).get("format", "png")
    cli = cli_run(request_)
    assert cli.returncode == 0, cli.stderr.decode(errors="replace")
    status, served = service_get(service, request_)
    assert status == 200, served[:300]
    assert same_symbol(fmt, cli.stdout, served), f"{name}: the service's {fmt} differs from the command line's"
    made = python_call(request_)
    if made is not None:
        assert same_symbol(fmt, cli.stdout, made), f"{name}: Python's {fmt} differs from the command line's"


@pytest.mark.parametrize("name,request_,fault,flag,key,kwarg", BAD, ids=[b[0] for b in BAD])
def test_bad_requests_give_the_same_fault(service, name, request_, fault, flag, key, kwarg):
    cli = cli_run(request_)
    said = cli.stderr.decode(errors="replace")
    status, served = service_get(service, request_)
    answer = json.loads(served)
    if fault == "message_too_long":
        assert cli.returncode != 0 and "message too long" in said
        assert status == 413 and answer["error"] == "message_too_long"
        with pytest.raises(kestrin.MessageTooLong) as raised:
            python_call(request_)
        # The same figures on every surface.
        e = raised.value
        assert (e.needed_bits, e.capacity_bits, e.fitting) == (answer["needed_bits"], answer["capacity_bits"],
                                                                answer["fitting"])
        assert f"{answer['needed_bits']} data bits need more than the {answer['capacity_bits']}-bit capacity" in said
        return
    # The command line: a usage error naming its flag, in its words.
    assert cli.returncode == 2, said
    assert flag in said, said
    # The service: the fault and the key, and no flag in its words.
    assert status == 400 and answer["error"] == "bad_setting", served
    assert answer["fault"] == fault, answer
    assert answer["setting"] == key, answer
    assert key in answer["message"] and "--" not in answer["message"], answer["message"]
    if kwarg is None:
        return
    if fault == "unknown_setting":
        with pytest.raises(TypeError) as raised:
            python_call(request_)
        assert kwarg in str(raised.value)
        return
    with pytest.raises(kestrin.InvalidArgument) as raised:
        python_call(request_)
    e = raised.value
    assert e.fault == fault, str(e)
    assert e.setting == kwarg and kwarg in str(e), str(e)
    assert "--" not in str(e), str(e)
