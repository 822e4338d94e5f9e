"""Aztec Code symbols from Python.

    import kestrin
    symbol = kestrin.encode("PARCEL 4711-0815", ecc=33)
    symbol.save("label.png", module=6)
    symbol.matrix          # read-only numpy uint8 array, 1 = dark

Errors are kestrin.KestrinError subclasses (all ValueError): MessageTooLong,
InvalidArgument, EmptyMessage, TypeMismatch, Overflow, Subscript, IoError.
kestrin.dask spreads the work over a Dask cluster.
"""

from ._kestrin import (
    FORMATS,
    EmptyMessage,
    InvalidArgument,
    IoError,
    KestrinError,
    MessageTooLong,
    Overflow,
    Subscript,
    Symbol,
    TypeMismatch,
    encode,
    encode_many,
    encode_series,
    png_many,
    rune,
)

__version__ = "0.1.0"

__all__ = [
    "FORMATS",
    "EmptyMessage",
    "InvalidArgument",
    "IoError",
    "KestrinError",
    "MessageTooLong",
    "Overflow",
    "Subscript",
    "Symbol",
    "TypeMismatch",
    "encode",
    "encode_many",
    "encode_series",
    "png_many",
    "rune",
]


def _to_pil(self, **style):
    """The symbol as a PIL.Image.Image (needs Pillow), painted as to_png paints it:
    the same keyword arguments (module, quiet_zone, fg, bg) and defaults."""
    try:
        from PIL import Image
    except ImportError as e:  # pragma: no cover - depends on the installation
        raise ImportError("Symbol.to_pil needs Pillow (Debian: python3-pil)") from e
    import io

    image = Image.open(io.BytesIO(self.to_png(**style)))
    image.load()
    return image


def _repr_png_(self):
    """PNG for notebooks."""
    return self.to_png()


def _repr_svg_(self):
    """SVG for notebooks."""
    return self.to_svg()


Symbol.to_pil = _to_pil
Symbol._repr_png_ = _repr_png_
Symbol._repr_svg_ = _repr_svg_
del _to_pil, _repr_png_, _repr_svg_
