# The package's signatures, for editors and type checkers.
import os
from typing import Any, Callable, Iterator, Literal, Mapping, Optional, Pattern, Protocol, Sequence, Union, overload

from pandas import DataFrame

__version__: str
__all__ = ["Table", "HtmlTable", "TableWarning", "tables", "iter_tables", "read_html"]

class _Readable(Protocol):
    def read(self, n: int, /) -> Union[bytes, bytearray, memoryview]: ...

# A path, the page itself, or a binary file object.
_Source = Union[str, os.PathLike[str], bytes, bytearray, memoryview, _Readable]

class TableWarning(UserWarning): ...

class Table:
    number: int
    name: str
    # Cells are str, or bytes for a table read with encoding=None.
    rows: list[list[Any]]
    nested: dict[tuple[int, int], Union[Table, tuple[Table, ...]]]
    def __init__(
        self,
        number: int,
        name: str,
        rows: list[list[Any]],
        nested: Optional[dict[tuple[int, int], Union[Table, tuple[Table, ...]]]] = None,
    ) -> None: ...
    def tsv(self) -> bytes: ...
    def frame(self) -> DataFrame: ...
    def __eq__(self, other: object) -> bool: ...
    __hash__: None  # type: ignore[assignment]

class HtmlTable:
    number: int
    attrs: dict[str, str]
    hidden: bool
    head: list[list[str]]
    body: list[list[str]]
    foot: list[list[str]]
    def __init__(
        self,
        number: int,
        attrs: dict[str, str],
        hidden: bool,
        head: list[list[str]],
        body: list[list[str]],
        foot: list[list[str]],
    ) -> None: ...
    @property
    def rows(self) -> list[list[str]]: ...
    def frame(self, **kw: Any) -> Optional[DataFrame]: ...

_Rules = Literal["seed", "html"]

@overload
def tables(
    source: _Source, encoding: Optional[str] = "auto", name: Optional[str] = None, rules: Literal["seed"] = "seed"
) -> list[Table]: ...
@overload
def tables(source: _Source, encoding: Optional[str], name: Optional[str], rules: Literal["html"]) -> list[HtmlTable]: ...
@overload
def tables(
    source: _Source, encoding: Optional[str] = "auto", name: Optional[str] = None, *, rules: Literal["html"]
) -> list[HtmlTable]: ...
@overload
def iter_tables(
    source: _Source, encoding: Optional[str] = "auto", name: Optional[str] = None, rules: Literal["seed"] = "seed"
) -> Iterator[Table]: ...
@overload
def iter_tables(source: _Source, encoding: Optional[str], name: Optional[str], rules: Literal["html"]) -> Iterator[HtmlTable]: ...
@overload
def iter_tables(
    source: _Source, encoding: Optional[str] = "auto", name: Optional[str] = None, *, rules: Literal["html"]
) -> Iterator[HtmlTable]: ...
# pandas.read_html's parameters, with its defaults; those after io are taken
# by position too, with pandas' FutureWarning.
def read_html(
    io: Any,
    *,
    match: Union[str, Pattern[str]] = ".+",
    flavor: Union[str, Sequence[str], None] = None,
    header: Union[int, Sequence[int], None] = None,
    index_col: Union[int, Sequence[int], None] = None,
    skiprows: Union[int, Sequence[int], slice, None] = None,
    attrs: Optional[dict[str, str]] = None,
    parse_dates: bool = False,
    thousands: Optional[str] = ",",
    encoding: Optional[str] = None,
    decimal: str = ".",
    converters: Optional[Mapping[Any, Callable[..., Any]]] = None,
    na_values: Any = None,
    keep_default_na: bool = True,
    displayed_only: bool = True,
    extract_links: Literal[None, "header", "footer", "body", "all"] = None,
) -> list[DataFrame]: ...
