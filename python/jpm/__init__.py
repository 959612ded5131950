# SPDX-License-Identifier: MIT
"""Read JPM compound documents (JPEG 2000 multi-layer pages) into numpy.

    >>> import jpm
    >>> with jpm.open("scan.jpm") as doc:
    ...     for page in doc:
    ...         pixels = page.render()        # numpy array, H x W x 3 or H x W
    ...         print(page.number, page.width, page.height, page.dpi, pixels.dtype)
    ...         small = page.render(size=200)  # larger side 200 pixels
    ...         screen = page.render(dpi=96)   # at 96 dots per inch
    ...     for layout in doc[0].objects:      # what the boxes hold, as dicts
    ...         print(layout["x"], layout["y"], [o["coding"] for o in layout["objects"]])
    ...     doc.to_pdf("scan.pdf")              # the coded data kept as it is
    ...     doc.extract("parts")                # one file per object, manifest.json

``jpm.open`` takes a file name, ``bytes`` or a binary file object (``to_pdf``
and ``extract`` need a file name). Failures of
the library raise ``jpm.Error`` with its ``status``. Rendering releases the
GIL, so threads render pages side by side.

``jpm.pillow`` lets ``PIL.Image.open`` read JPM files; ``jpm.dask`` converts
collections of them on a Dask cluster.
"""

from __future__ import annotations

import os
from typing import Any, BinaryIO, Dict, Iterator, List, Optional, Tuple, Union

from . import _jpm
from ._error import Error, PartialPageWarning

__all__ = ["open", "configure", "Document", "Page", "Error", "PartialPageWarning"]

__version__ = _jpm.version()

Source = Union[str, "os.PathLike[str]", bytes, bytearray, memoryview, BinaryIO]


def _render_size(dpi, size) -> Tuple[int, int, int]:
    """(dpi, width, height) for the library; zeros where not asked."""
    if dpi is not None and size is not None:
        raise ValueError("render takes dpi or size, not both")
    if dpi is not None:
        if isinstance(dpi, bool) or not isinstance(dpi, (int, float)) or not 1 <= dpi < 2**31:
            raise ValueError(f"dpi must be a positive number, not {dpi!r}")
        return int(round(dpi)), 0, 0
    if size is None:
        return 0, 0, 0
    if isinstance(size, int) and not isinstance(size, bool):
        size = (size, size)
    try:
        width, height = size
    except (TypeError, ValueError):
        raise ValueError(f"size must be an int or (width, height), not {size!r}") from None
    if width is None and height is None:
        raise ValueError("size needs a width or a height")
    for side in (width, height):
        if side is not None and (isinstance(side, bool) or not isinstance(side, int)
                                 or not 1 <= side < 2**31):
            raise ValueError(f"size must hold positive integers, not {size!r}")
    width, height = width or 0, height or 0
    return 0, width, height


class Page:
    """One page of a Document. Numbers count from 1, indices from 0."""

    def __init__(self, document: "Document", number: int) -> None:
        self._document = document
        self.number = number
        fields = document._source.describe(number)
        self.width: int = fields["width"]
        self.height: int = fields["height"]
        #: Horizontal and vertical resolution in dots per inch, from the
        #: page's resolution box ((0, 0) when it has none).
        self.dpi: Tuple[int, int] = fields["dpi"]
        #: Depth of ``render()``'s pixels: 24 (colour), 8 (grey) or 1 (bilevel).
        self.depth: int = fields["depth"]
        #: Bits per pixel as the file describes the page (before rounding to a depth).
        self.bits_per_pixel: int = fields["bits_per_pixel"]
        #: Whether the page carries an embedded thumbnail.
        self.has_thumbnail: bool = fields["has_thumbnail"]

    def __repr__(self) -> str:
        return (f"<jpm.Page {self.number} of {len(self._document)}: {self.width} x "
                f"{self.height}, depth {self.depth}, {self.dpi[0]} x {self.dpi[1]} dpi>")

    @property
    def objects(self) -> List[Dict[str, Any]]:
        """The page's layout objects as the file's boxes give them (nothing is decoded).

        A new list of dicts, one per layout object in the file's order, with
        the keys of ``jpm info --objects --json``: ``index``, ``id``,
        ``style``, ``x``, ``y``, ``width``, ``height``, ``thumbnail``,
        ``offset`` (of its box) and ``objects``, a list of dicts with
        ``role`` (mask, image or object), ``coding``, ``compression_type``,
        ``width``, ``height``, ``components``, ``bits_per_component``,
        ``colour_space`` (int or None), ``scale`` (``{"horizontal": (n, d),
        "vertical": (n, d)}`` or None), ``trim`` (``{"x", "y"}``), ``offset``
        (of its box), ``data_offset`` and ``data_length`` (its coded data,
        None without it). Offsets are bytes from the start of the file.
        """
        return self._document._source.objects(self.number)

    def render(self, dpi: Optional[float] = None,
               size: Union[None, int, Tuple[int, int]] = None, *, bilevel_as_bool: bool = True,
               allow_partial: bool = False):
        """The page as a new numpy array.

        Colour pages give ``uint8`` of shape (height, width, 3) in R, G, B;
        grey pages ``uint8`` of shape (height, width). Bilevel pages give
        ``bool`` (True for white) or, with ``bilevel_as_bool=False``, ``uint8``
        of 0 (black) and 255 (white). The GIL is released while the page is
        decoded and composed.

        By default the page comes at its own size. ``dpi`` renders it at that
        resolution (the page's own is ``self.dpi``; a page without one
        raises jpm.Error). ``size`` fits it inside a box keeping its aspect
        ratio: an int bounds the larger side, ``(width, height)`` both;
        ``(width, None)`` or ``(None, height)`` sets one side exactly and the
        other by the aspect ratio. The
        library composes the page straight at the size asked for, decoding
        JPEG 2000 at a reduced resolution where that is enough.

        A page some of whose objects cannot be read or decoded raises
        jpm.Error (status ``JPM_ERR_PARTIAL_PAGE``, -2004) naming them; with
        ``allow_partial=True`` it is returned drawn without them, with a
        jpm.PartialPageWarning that names them.
        """
        dots, width, height = _render_size(dpi, size)
        return self._document._source.render(self.number, bilevel_as_bool, dots, width, height,
                                             allow_partial)

    def render_region(self, box: Tuple[int, int, int, int], size: Optional[Tuple[int, int]] = None, *,
                      bilevel_as_bool: bool = True):
        """The window ``box`` = ``(x, y, width, height)`` of the page's own
        pixels as a new numpy array (as ``render``), at its own size or drawn
        at ``size`` = ``(width, height)``. The pixels are those of the same
        window of the page rendered whole at the size that draws the window
        so (``render(size=...)``); only what the window needs is composed
        below its last row. The GIL is released meanwhile."""
        x, y, width, height = (int(v) for v in box)
        out_width, out_height = (width, height) if size is None else (int(size[0]), int(size[1]))
        for value in (x, y, width, height, out_width, out_height):
            if value < 0 or value > 0xFFFFFFFF:
                raise ValueError(f"region values are 0 to 2**32-1, not {value}")
        return self._document._source.render_region(self.number, bilevel_as_bool, x, y, width, height,
                                                    out_width, out_height)

    def render_size(self, dpi: Optional[float] = None,
                    size: Union[None, int, Tuple[int, int]] = None):
        """``(width, height, (x_dpi, y_dpi))`` of what ``render`` with the same
        ``dpi`` or ``size`` gives, without rendering: the resolution is the
        one asked for, else the page's own scaled by the size drawn."""
        dots, width, height = _render_size(dpi, size)
        return self._document._source.render_size(self.number, dots, width, height)

    def thumbnail(self, *, bilevel_as_bool: bool = True):
        """The page's embedded thumbnail as a numpy array (as ``render``), or None."""
        return self._document._source.thumbnail(self.number, bilevel_as_bool)


class Document:
    """A JPM document: a sequence of Pages. Use ``jpm.open`` to make one."""

    def __init__(self, source, name: Optional[str] = None) -> None:
        self._source = source
        self.name = name

    def __len__(self) -> int:
        return self._source.page_count

    @property
    def declared_pages(self) -> int:
        """The pages the header declares; ``len`` is those the file holds,
        which may be fewer."""
        return self._source.declared_page_count

    def __getitem__(self, index: int) -> Page:
        if not isinstance(index, int):
            raise TypeError(f"page indices are integers, not {type(index).__name__}")
        count = len(self)
        if index < 0:
            index += count
        if not 0 <= index < count:
            raise IndexError(f"page index {index} out of range for {count} pages")
        return Page(self, index + 1)

    def __iter__(self) -> Iterator[Page]:
        for index in range(len(self)):
            yield self[index]

    def __enter__(self) -> "Document":
        return self

    def __exit__(self, *exc) -> None:
        self.close()

    def __repr__(self) -> str:
        return f"<jpm.Document {self.name!r}: {len(self)} pages>"

    def close(self) -> None:
        """Releases the document (and its bytes, for bytes and file objects)."""
        self._source = _Closed()

    def to_pdf(self, path, pdfa: bool = False) -> None:
        """Writes every page as one PDF page at ``path``, replacing it atomically.

        Each object keeps its coded data where a PDF filter takes it.
        ``pdfa=True`` writes PDF/A-2b. Documents opened from bytes or a file
        object write as those opened from a file. The GIL is released while
        it writes.
        """
        self._source.write_pdf(os.fspath(path), bool(pdfa))

    def extract(self, folder, jp2: bool = False) -> None:
        """Writes every object's coded data, as it is in the file, into ``folder``.

        One file per object (made with the folder when missing): JPEG 2000
        as ``.j2k`` (``.jp2`` with ``jp2=True``, with its own header boxes),
        MH/MR/MMR as one-strip TIFF, JBIG ``.jbg``, JPEG ``.jpg``, JBIG2
        ``.jb2``, uncompressed data as PBM/PGM/PPM; and ``manifest.json``
        with every page's and object's fields and file name (its ``file`` is
        None for a document opened from bytes or a file object). As
        ``to_pdf``, it releases the GIL.
        """
        self._source.extract(os.fspath(folder), bool(jp2))


class _Closed:
    page_count = 0
    declared_page_count = 0

    def __getattr__(self, name):
        raise ValueError("the document is closed")


def _setting(value, name: str) -> int:
    """A setting for the extension: -1 for None (the default)."""
    if value is None:
        return -1
    if isinstance(value, bool) or not isinstance(value, int) or value < 0:
        raise ValueError(f"{name} must be a non-negative integer or None, not {value!r}")
    return value


def open(source: Source, *, decoder_threads: Optional[int] = None,
         max_memory: Optional[int] = None, max_pixels: Optional[int] = None,
         max_page_pixels: Optional[int] = None) -> Document:
    """Opens a JPM document from a file name, bytes or a binary file object.

    Raises ``jpm.Error`` when it is not a readable JPM document and
    ``FileNotFoundError`` when a named file does not exist. Bytes are copied
    once and file objects read whole (from their current position); the
    library then reads them in memory.

    The settings are this document's own (see ``configure`` for their
    meaning); None takes the process default.
    """
    settings = (_setting(decoder_threads, "decoder_threads"), _setting(max_memory, "max_memory"),
                _setting(max_pixels, "max_pixels"), _setting(max_page_pixels, "max_page_pixels"))
    if isinstance(source, (str, os.PathLike)):
        path = os.fspath(source)
        os.stat(path)  # FileNotFoundError and the like, as Python programs expect
        return Document(_jpm.Source.from_path(path, *settings), name=path)
    if isinstance(source, (bytes, bytearray, memoryview)):
        return Document(_jpm.Source.from_bytes(source, *settings), name=None)
    if hasattr(source, "read"):
        data = source.read()
        if not isinstance(data, (bytes, bytearray)):
            raise TypeError("jpm.open needs a file opened in binary mode")
        return Document(_jpm.Source.from_bytes(data, *settings), name=getattr(source, "name", None))
    raise TypeError(f"jpm.open takes a path, bytes or a binary file, not {type(source).__name__}")


def configure(*, decoder_threads: Optional[int] = None, max_memory: Optional[int] = None,
              max_pixels: Optional[int] = None, max_page_pixels: Optional[int] = None) -> None:
    """Process defaults of the reader library for documents opened afterwards.

    None (or 0 for the limits) keeps a setting; ``jpm.open`` takes the same
    settings for one document.

    ``decoder_threads``: JPEG 2000 decoder threads per page (0: one per core).
    ``max_memory``: bytes of blocks and bitmaps a document holds at once.
    ``max_pixels``: pixels any one bitmap may hold.
    ``max_page_pixels``: pixels the decodes of one page may deliver, all its
    objects together.
    """
    _jpm.configure(_setting(decoder_threads, "decoder_threads"),
                   _setting(max_memory, "max_memory"), _setting(max_pixels, "max_pixels"),
                   _setting(max_page_pixels, "max_page_pixels"))
