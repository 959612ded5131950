# SPDX-License-Identifier: MIT
"""Output names, by ``jpm render``'s rules: a folder ("DIR/") takes
"DIR/%s-%d.EXT"; %s is the input's stem (its path below a walked folder),
%d or %0Nd its page ("%%" a percent sign), %d padded with zeros to the
digits of the page count. Without a page pattern one page writes the name
as it stands, several pages in a TIFF name (.tif, .tiff) make one
multi-page TIFF, and otherwise several become "NAME-N.EXT". ``str.format`` fields work
too: {stem} and {name} (the file's name without and with its extension),
{index} (its place among the inputs) and {page}."""

from __future__ import annotations

import os
import pathlib
import string
from typing import Dict, List, NamedTuple, Optional, Sequence, Tuple

from ._inputs import Input

EXTENSIONS = {"png": "png", "tiff": "tif", "pnm": "pnm"}
_FIELDS = "use {stem}, {name}, {index} and {page}"


class _Part(NamedTuple):
    text: str = ""
    input_name: bool = False      # %s
    page_width: Optional[int] = None  # %d (0: the page count's digits) or %0Nd
    field: Optional[Tuple[str, str, Optional[str]]] = None  # a str.format field


def folder_pattern(folder: str, format: str) -> str:
    return folder + "%s-%d." + EXTENSIONS[format]


def names_folder(output: str) -> bool:
    return output.endswith("/") or output.endswith(os.sep)


def _percent_parts(text: str) -> List[_Part]:
    parts: List[_Part] = []
    literal = ""
    at = 0
    while at < len(text):
        char = text[at]
        if char != "%":
            literal += char
            at += 1
            continue
        following = text[at + 1:at + 2]
        if following == "%":
            literal += "%"
            at += 2
            continue
        if following == "s":
            parts += [_Part(literal), _Part(input_name=True)]
            literal = ""
            at += 2
            continue
        width, next_at = 0, at + 1
        if following == "0":
            next_at += 1
            digits = ""
            while next_at < len(text) and text[next_at].isdigit() and len(digits) < 2:
                digits += text[next_at]
                next_at += 1
            width = int(digits) if digits else -1
        if text[next_at:next_at + 1] != "d" or width < 0 or width >= 10 or (following == "0" and width == 0):
            raise ValueError("the output name's pattern must be %d or %0Nd (N below 10)")
        parts += [_Part(literal), _Part(page_width=width)]
        literal = ""
        at = next_at + 1
    return parts + [_Part(literal)]


class Pattern:
    """An output pattern parsed once, for every input and page."""

    def __init__(self, pattern: str) -> None:
        self.text = pattern
        self.parts: List[_Part] = []
        try:
            for literal, field, spec, conversion in string.Formatter().parse(pattern):
                self.parts += _percent_parts(literal)
                if field is not None:
                    if field not in ("stem", "name", "index", "page"):
                        raise ValueError(f"the output pattern {pattern!r} has an unknown field "
                                         f"{{{field}}}; {_FIELDS}")
                    self.parts.append(_Part(field=(field, spec or "", conversion)))
        except ValueError as error:
            if "output" in str(error):
                raise
            raise ValueError(f"the output pattern {pattern!r}: {error}") from None
        pages = [p for p in self.parts if p.page_width is not None]
        if len(pages) > 1:
            raise ValueError("the output name has more than one page pattern")
        self.has_page = bool(pages) or any(p.field and p.field[0] == "page" for p in self.parts)
        self.takes_input = any(p.input_name or (p.field and p.field[0] in ("stem", "name", "index"))
                               for p in self.parts)

    def _fill(self, input: Input, index: int, page: int, page_count: int) -> str:
        out = ""
        for part in self.parts:
            if part.input_name:
                out += input.stem
            elif part.page_width is not None:
                width = part.page_width or len(str(page_count))
                out += str(page).rjust(width, "0")
            elif part.field is not None:
                field, spec, conversion = part.field
                path = pathlib.PurePath(input.name)
                value = {"stem": path.stem, "name": path.name, "index": index, "page": page}[field]
                if conversion:
                    value = {"r": repr, "s": str, "a": ascii}[conversion](value)
                try:
                    out += format(value, spec)
                except ValueError as error:
                    raise ValueError(f"the output pattern {self.text!r}: {error}") from None
            else:
                out += part.text
        return out

    def names(self, input: Input, index: int, pages: Sequence[int], page_count: int,
              format: str = "png") -> List[str]:
        """One output per page, in page order; the same for every page of a multi-page TIFF."""
        page_count = max([page_count, *pages])
        if not self.has_page and len(pages) > 1 and format == "tiff":
            plain = self._fill(input, index, 0, page_count)
            if pathlib.PurePath(plain).suffix.lower() in (".tif", ".tiff"):
                return [plain] * len(pages)
        if self.has_page or len(pages) <= 1:
            return [self._fill(input, index, page, page_count) for page in pages]
        # Several pages and no page pattern: "NAME-N.EXT", N padded to the count's digits.
        plain = pathlib.PurePath(self._fill(input, index, 0, page_count))
        digits = len(str(page_count))
        return [str(plain.with_name(f"{plain.stem}-{str(page).rjust(digits, '0')}{plain.suffix}"))
                for page in pages]


def check_several(pattern: Pattern, several: bool) -> None:
    if several and not pattern.takes_input:
        raise ValueError(f"{pattern.text}: several inputs need %s in the output name, or a folder (DIR/); "
                         f"or {{stem}}, {{name}} or {{index}}")


def find_clash(planned: Sequence[Tuple[Input, List[str]]]) -> Optional[str]:
    """Words for the first output two inputs would both write, as ``jpm render`` says it."""
    writer: Dict[str, str] = {}
    for input, names in planned:
        for name in names:
            key = os.path.normpath(name)
            earlier = writer.setdefault(key, input.name)
            if earlier != input.name:
                return f"{name}: written for both {earlier} and {input.name}; use a pattern that tells them apart"
    return None
