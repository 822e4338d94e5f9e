"""libkestrin.so through ctypes, as a program in another language would use
it: encodes bytes and text, reads the modules and the figures, checks an
error, and has zxing-wasm read the PNG and SVG pictures back (read_back).

    python3 ctypes_test.py LIBRARY READ_BACK WORK_DIR
"""

import ctypes
import io
import os
import shutil
import subprocess
import sys

from PIL import Image

OK = 0
INVALID_ARGUMENT = 1
MESSAGE_TOO_LONG = 2


class Options(ctypes.Structure):
    _fields_ = [
        ("struct_size", ctypes.c_size_t),
        ("ecc", ctypes.c_int),
        ("size", ctypes.c_int),
        ("type", ctypes.c_int),
        ("fixed_size", ctypes.c_int),
        ("compaction", ctypes.c_int),
        ("tilde", ctypes.c_int),
        ("reader_init", ctypes.c_int),
        ("structured_append_index", ctypes.c_int),
        ("structured_append_count", ctypes.c_int),
        ("structured_append_file_id", ctypes.c_char_p),
    ]


class PictureOptions(ctypes.Structure):
    _fields_ = [
        ("struct_size", ctypes.c_size_t),
        ("module", ctypes.c_int),
        ("quiet_zone", ctypes.c_int),
        ("dark", ctypes.c_uint32),
        ("light", ctypes.c_uint32),
    ]


class Info(ctypes.Structure):
    _fields_ = [
        ("struct_size", ctypes.c_size_t),
        ("size", ctypes.c_int),
        ("configuration", ctypes.c_int),
        ("compact", ctypes.c_int),
        ("layers", ctypes.c_int),
        ("codeword_bits", ctypes.c_int),
        ("data_codewords", ctypes.c_int),
    ]


def load(path):
    lib = ctypes.CDLL(path)
    P = ctypes.c_void_p
    lib.kestrin_version.restype = ctypes.c_char_p
    lib.kestrin_options_init.argtypes = [ctypes.POINTER(Options)]
    lib.kestrin_picture_options_init.argtypes = [ctypes.POINTER(PictureOptions)]
    for name in ("kestrin_encode", "kestrin_encode_text"):
        f = getattr(lib, name)
        f.argtypes = [ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(Options), ctypes.POINTER(P),
                      ctypes.POINTER(P)]
        f.restype = ctypes.c_int
    lib.kestrin_symbol_free.argtypes = [P]
    for name in ("kestrin_symbol_size", "kestrin_symbol_compact", "kestrin_symbol_layers"):
        getattr(lib, name).argtypes = [P]
        getattr(lib, name).restype = ctypes.c_int
    lib.kestrin_symbol_get_info.argtypes = [P, ctypes.POINTER(Info), ctypes.POINTER(P)]
    lib.kestrin_symbol_is_dark.argtypes = [P, ctypes.c_int, ctypes.c_int]
    lib.kestrin_symbol_is_dark.restype = ctypes.c_int
    lib.kestrin_symbol_modules.argtypes = [P, ctypes.POINTER(ctypes.c_uint8), ctypes.c_size_t, ctypes.POINTER(P)]
    for name in ("kestrin_symbol_png", "kestrin_symbol_svg"):
        f = getattr(lib, name)
        f.argtypes = [P, ctypes.POINTER(PictureOptions), ctypes.POINTER(P), ctypes.POINTER(ctypes.c_size_t),
                      ctypes.POINTER(P)]
        f.restype = ctypes.c_int
    lib.kestrin_free.argtypes = [P]
    lib.kestrin_error_status.argtypes = [P]
    lib.kestrin_error_status.restype = ctypes.c_int
    lib.kestrin_error_message.argtypes = [P]
    lib.kestrin_error_message.restype = ctypes.c_char_p
    lib.kestrin_error_free.argtypes = [P]
    return lib


class KestrinError(Exception):
    def __init__(self, status, message):
        super().__init__(message)
        self.status = status


def call(lib, f, *args):
    """Calls a function whose last argument is the error pointer; raises
    KestrinError with the error's status and message."""
    error = ctypes.c_void_p()
    status = f(*args, ctypes.byref(error))
    if status != OK:
        assert error.value, "a failure without an error object"
        assert lib.kestrin_error_status(error) == status
        message = lib.kestrin_error_message(error).decode()
        lib.kestrin_error_free(error)
        raise KestrinError(status, message)
    assert not error.value
    return status


def encode(lib, data, text=False, options=None):
    symbol = ctypes.c_void_p()
    f = lib.kestrin_encode_text if text else lib.kestrin_encode
    call(lib, f, data, len(data), ctypes.byref(options) if options else None, ctypes.byref(symbol))
    return symbol


def picture(lib, symbol, kind, options=None):
    buffer = ctypes.c_void_p()
    length = ctypes.c_size_t()
    f = lib.kestrin_symbol_png if kind == "png" else lib.kestrin_symbol_svg
    call(lib, f, symbol, ctypes.byref(options) if options else None, ctypes.byref(buffer), ctypes.byref(length))
    try:
        return ctypes.string_at(buffer, length.value)
    finally:
        lib.kestrin_free(buffer)


def main():
    library, read_back, work = sys.argv[1:4]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    lib = load(library)
    assert lib.kestrin_version().decode().count(".") == 2
    manifest = []

    # Bytes, every value once.
    payload = bytes(range(256))
    symbol = encode(lib, payload)
    n = lib.kestrin_symbol_size(symbol)
    info = Info(struct_size=ctypes.sizeof(Info))
    call(lib, lib.kestrin_symbol_get_info, symbol, ctypes.byref(info))
    assert (info.size, info.compact, info.layers) == (n, lib.kestrin_symbol_compact(symbol),
                                                     lib.kestrin_symbol_layers(symbol)), (info.size, n)
    assert info.compact == 0 and info.codeword_bits in (8, 10) and info.data_codewords > 0
    modules = (ctypes.c_uint8 * (n * n))()
    call(lib, lib.kestrin_symbol_modules, symbol, modules, n * n)
    assert all(modules[y * n + x] == lib.kestrin_symbol_is_dark(symbol, x, y) for y in range(n) for x in range(n))
    style = PictureOptions()
    lib.kestrin_picture_options_init(ctypes.byref(style))
    style.module, style.quiet_zone = 2, 3
    png = picture(lib, symbol, "png", style)
    assert Image.open(io.BytesIO(png)).size == ((n + 6) * 2, (n + 6) * 2)
    with open(os.path.join(work, "bytes.png"), "wb") as f:
        f.write(png)
    manifest.append(("bytes.png", "bytes", payload))
    lib.kestrin_symbol_free(symbol)

    # Text beyond ISO-8859-1: read back as written.
    text = "Grüße, Привет, 東京 ~"
    symbol = encode(lib, text.encode(), text=True)
    svg = picture(lib, symbol, "svg")
    assert svg.startswith(b"<") and b"<svg" in svg
    with open(os.path.join(work, "text.svg"), "wb") as f:
        f.write(svg)
    manifest.append(("text.svg", "text", text.encode()))
    with open(os.path.join(work, "text.png"), "wb") as f:
        f.write(picture(lib, symbol, "png"))
    manifest.append(("text.png", "text", text.encode()))
    lib.kestrin_symbol_free(symbol)

    # The defaults are the Python module's: the same symbol and pictures
    # (when the module is built; KESTRIN_PYTHON_PATH names its folder).
    if os.environ.get("KESTRIN_PYTHON_PATH"):
        sys.path.insert(0, os.environ["KESTRIN_PYTHON_PATH"])
        import kestrin

        for message in (text, "AZTEC TEST", payload):
            raw = message.encode() if isinstance(message, str) else message
            symbol = encode(lib, raw, text=isinstance(message, str))
            reference = kestrin.encode(message)
            n = lib.kestrin_symbol_size(symbol)
            modules = (ctypes.c_uint8 * (n * n))()
            call(lib, lib.kestrin_symbol_modules, symbol, modules, n * n)
            assert bytes(modules) == reference.matrix.tobytes(), message
            assert picture(lib, symbol, "png") == reference.to_png(), message
            assert picture(lib, symbol, "svg").decode() == reference.to_svg(), message
            lib.kestrin_symbol_free(symbol)

    # Errors come back as a status with a message.
    options = Options()
    lib.kestrin_options_init(ctypes.byref(options))
    options.size, options.fixed_size = 15, 1
    try:
        encode(lib, payload, options=options)
        raise AssertionError("256 bytes fit a 15x15 symbol")
    except KestrinError as e:
        assert e.status == MESSAGE_TOO_LONG and str(e), (e.status, str(e))
    options.struct_size = 3
    try:
        encode(lib, b"A", options=options)
        raise AssertionError("struct_size 3 was accepted")
    except KestrinError as e:
        assert e.status == INVALID_ARGUMENT and "struct_size" in str(e), str(e)

    with open(os.path.join(work, "manifest.txt"), "w") as f:
        for name, kind, content in manifest:
            f.write(f"{os.path.join(work, name)} {kind} {content.hex()}\n")
    done = subprocess.run([read_back, os.path.join(work, "manifest.txt")], check=False)
    if done.returncode != 0:
        raise AssertionError(f"the pictures do not read back ({done.returncode})")
    print("ctypes: ok")


if __name__ == "__main__":
    main()
