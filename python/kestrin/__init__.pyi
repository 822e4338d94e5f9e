# Type stubs of the package kestrin.  A default written "..." is the native
# module's own (module, quiet_zone, tilde), shared with the command line;
# help(kestrin.encode) and help(kestrin.Symbol.to_png) show its value.
from os import PathLike
from typing import Any, Iterable, Literal, Sequence

import numpy
import numpy.typing

Message = str | bytes | bytearray
Colour = str | tuple[int, int, int] | Sequence[int]
Size = int | str

__version__: str
FORMATS: tuple[str, ...]  # the names Symbol.save takes as format=

class KestrinError(ValueError):
    kind: str

class Overflow(KestrinError): ...
class Subscript(KestrinError, IndexError): ...
class TypeMismatch(KestrinError): ...
class InvalidArgument(KestrinError): ...
class MessageTooLong(KestrinError): ...
class EmptyMessage(KestrinError): ...
class IoError(KestrinError, OSError): ...

class Symbol:
    @property
    def size(self) -> int: ...
    @property
    def compact(self) -> bool: ...
    @property
    def layers(self) -> int: ...
    @property
    def data_codewords(self) -> int: ...
    @property
    def config(self) -> dict[str, Any]: ...
    @property
    def rune(self) -> int | None: ...
    @property
    def matrix(self) -> numpy.typing.NDArray[numpy.uint8]: ...
    def __getitem__(self, xy: tuple[int, int]) -> bool: ...
    def __buffer__(self, flags: int) -> memoryview: ...
    def to_png(self, *, module: int = ..., quiet_zone: int = ..., fg: Colour = "#000000", bg: Colour = "#FFFFFF") -> bytes: ...
    def to_svg(self, *, module: int = ..., quiet_zone: int = ..., fg: Colour = "#000000", bg: Colour = "#FFFFFF") -> str: ...
    def save(
        self,
        path: str | bytes | PathLike[str] | PathLike[bytes],
        *,
        format: str | None = None,
        module: int | None = None,
        quiet_zone: int = ...,
        fg: Colour = "#000000",
        bg: Colour = "#FFFFFF",
        dpi: float | None = None,
        rotate: Literal[0, 90, 180, 270] = 0,
        width: str | float | None = None,
        module_size: str | float | None = None,
        fit: Literal["within", "nearest"] | None = None,
    ) -> str | None: ...
    def to_pil(self, *, module: int = ..., quiet_zone: int = ..., fg: Colour = "#000000", bg: Colour = "#FFFFFF") -> Any: ...
    def _repr_png_(self) -> bytes: ...
    def _repr_svg_(self) -> str: ...

Segments = Iterable[tuple[int, str | bytes]]

def encode(
    data: Message | None = None,
    *,
    ecc: int = 23,
    size: Size | None = None,
    compact: bool | None = None,
    fixed_size: bool = False,
    compaction: Literal["optimal", "exact"] = "optimal",
    eci: int | None = None,
    tilde: bool = ...,
    structured_append: tuple[int, int] | tuple[int, int, str] | None = None,
    reader_init: bool = False,
    gs1: bool | Literal["bracketed", "raw"] = False,
    charset: str | None = None,
    segments: Segments | None = None,
) -> Symbol: ...
def rune(n: int) -> Symbol: ...
def encode_many(
    messages: Iterable[Message],
    *,
    threads: int | None = None,
    errors: Literal["raise", "return"] = "raise",
    ecc: int = 23,
    size: Size | None = None,
    compact: bool | None = None,
    fixed_size: bool = False,
    compaction: Literal["optimal", "exact"] = "optimal",
    eci: int | None = None,
    tilde: bool = ...,
    structured_append: tuple[int, int] | tuple[int, int, str] | None = None,
    reader_init: bool = False,
    gs1: bool | Literal["bracketed", "raw"] = False,
    charset: str | None = None,
) -> list[Symbol] | list[Symbol | KestrinError]: ...
def encode_series(
    data: Message,
    *,
    count: int | None = None,
    file_id: str | None = None,
    ecc: int = 23,
    size: Size | None = None,
    compact: bool | None = None,
    fixed_size: bool = False,
    compaction: Literal["optimal", "exact"] = "optimal",
    eci: int | None = None,
    tilde: bool = ...,
    structured_append: None = None,
    reader_init: bool = False,
    gs1: bool | Literal["bracketed", "raw"] = False,
    charset: str | None = None,
) -> list[Symbol]: ...
def png_many(
    symbols: Iterable[Symbol],
    *,
    threads: int | None = None,
    module: int = ...,
    quiet_zone: int = ...,
    fg: Colour = "#000000",
    bg: Colour = "#FFFFFF",
) -> list[bytes]: ...
