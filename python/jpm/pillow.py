# SPDX-License-Identifier: MIT
"""A Pillow plugin for JPM documents; importing this module registers it.

    >>> import jpm.pillow
    >>> from PIL import Image
    >>> with Image.open("scan.jpm") as im:
    ...     for frame in range(im.n_frames):
    ...         im.seek(frame)
    ...         im.save(f"page-{frame + 1}.png", dpi=im.info["dpi"])

Each page is a frame: ``n_frames``, ``seek(n)`` and ``tell()`` work as for
other multi-frame formats; modes are "RGB", "L" or "1" by the page's depth.
Opening reads the document's structure only; a page is rendered on
``load()`` (or anything that needs its pixels). File objects work as well as
names. A damaged JPM file raises PIL.UnidentifiedImageError with the
library's reason (the jpm.Error as its cause). JPM files cannot be written:
saving as "JPM" raises OSError.

``draft(mode, (width, height))`` asks for a smaller picture: each page then
renders at the smallest size that still covers the box (keeping its aspect
ratio), composed by the library straight at that size, so
``Image.thumbnail()`` decodes no more than it needs. ``info["dpi"]`` is the
page's resolution, scaled with a draft. The mode stays the page's.

The plugin is asked before Pillow's JPEG 2000 plugin, which claims every file
with the JP2 signature and fails on JPM; files of other brands are left to it.
"""

from __future__ import annotations

import os
import struct

from PIL import Image, ImageFile, UnidentifiedImageError

import jpm

__all__ = ["DecodeError", "JpmImageFile", "register"]

_SIGNATURE = b"\x00\x00\x00\x0cjP  \r\n\x87\n"
_MODES = {24: "RGB", 8: "L", 1: "1"}


def _accept(prefix: bytes) -> bool:
    # Pillow shows the first 16 bytes, before the brand: _open decides.
    return prefix[:12] == _SIGNATURE


def _is_jpm_file_type(box: bytes) -> bool:
    """Whether a file-type box names the JPM brand, as brand or compatible."""
    if len(box) < 16 or box[4:8] != b"ftyp":
        return False
    length = min(struct.unpack(">I", box[:4])[0], len(box))
    brands = [box[8:12]] + [box[at:at + 4] for at in range(16, length - 3, 4)]
    return b"jpm " in brands


class DecodeError(jpm.Error, OSError):
    """jpm.Error as code written for Pillow catches it: an OSError too."""

    def __str__(self) -> str:
        return Exception.__str__(self)


DecodeError.__module__ = "jpm.pillow"

# Pillow hands over 16 bytes to tell formats apart; the file-type box that
# names the brand may be longer than what is read first.
_MOST_FILE_TYPE = 4096


class JpmImageFile(ImageFile.ImageFile):
    """A JPM document as a multi-frame Pillow image, a page per frame."""

    format = "JPM"
    format_description = "JPEG 2000 compound document"

    def _open(self) -> None:
        head = self.fp.read(12 + 64)
        if len(head) >= 16 and head[:12] == _SIGNATURE:
            declared = struct.unpack(">I", head[12:16])[0]
            if declared > len(head) - 12:
                head += self.fp.read(min(declared, _MOST_FILE_TYPE) - (len(head) - 12))
        if head[:12] != _SIGNATURE or not _is_jpm_file_type(head[12:]):
            raise SyntaxError("not a JPM file")
        try:
            if isinstance(self.filename, (str, bytes, os.PathLike)) and self.filename and \
                    os.path.isfile(self.filename):
                document = jpm.open(os.fsdecode(self.filename))
            else:
                self.fp.seek(0)
                document = jpm.open(self.fp)
        except jpm.Error as error:
            # Pillow's own error for unreadable files, with the reason; a
            # SyntaxError would hand the file to the JPEG 2000 plugin, whose
            # complaint says nothing about JPM.
            raise UnidentifiedImageError(
                f"cannot identify image file {self.filename or self.fp!r}: damaged JPM "
                f"file: {error}") from error
        self._document = document
        self.n_frames = len(document)
        self.is_animated = self.n_frames > 1
        self._rendered_frame = None
        self._frame = 0
        self._draft_box = None
        self._describe(0)

    def _describe(self, frame: int) -> None:
        try:
            page = self._document[frame]
        except jpm.Error as error:
            raise DecodeError(str(error), error.status) from error
        if page.width == 0 or page.height == 0:
            # The library's status for a bitmap of no pixels: a bad argument.
            raise DecodeError(f"page {page.number} is {page.width} x {page.height} pixels: nothing to show",
                              -2010)
        self._page = page
        self.mode = _MODES[page.depth]
        self._render_size, self._size = _covering(page, self._draft_box)
        scale = self._size[0] / page.width
        self.info["dpi"] = page.dpi if scale == 1 else tuple(d * scale for d in page.dpi)
        self.tile = []

    def draft(self, mode, size):
        """Renders pages at the smallest size covering ``size``; ``mode`` is kept."""
        if self.im is not None and self._rendered_frame == self._frame:
            return None  # already loaded at its size
        self._draft_box = tuple(size) if size else None
        self._describe(self._frame)
        return self.mode, (0, 0) + self._size

    def seek(self, frame: int) -> None:
        if not self._seek_check(frame):
            return
        self._frame = frame
        self._describe(frame)
        # Pillow checks the first frame's size on open; every page is as
        # much a decompression bomb.
        Image._decompression_bomb_check(self._size)
        self.im = None

    def tell(self) -> int:
        return self._frame

    def load(self):
        if self._rendered_frame != self._frame or self.im is None:
            try:
                pixels = self._page.render(size=self._render_size)
            except jpm.Error as error:
                raise DecodeError(str(error), error.status) from error
            rendered = Image.fromarray(pixels)
            if rendered.mode != self.mode:
                rendered = rendered.convert(self.mode)
            self.im = rendered.im
            self._rendered_frame = self._frame
            self.pyaccess = None
        return Image.Image.load(self)


def _covering(page, box):
    """The render size asking for the smallest picture covering ``box``, and
    that picture's size as the library gives it; the page's own when the box
    asks for no reduction."""
    width, height = page.width, page.height
    if not box:
        return None, (width, height)
    wanted_width, wanted_height = max(1, int(box[0])), max(1, int(box[1]))
    # The side that needs the larger scale sets it; the other follows by the
    # aspect ratio.
    if wanted_width * height >= wanted_height * width:
        if wanted_width >= width:
            return None, (width, height)
        asked = (wanted_width, None)
    elif wanted_height >= height:
        return None, (width, height)
    else:
        asked = (None, wanted_height)
    drawn_width, drawn_height, _ = page.render_size(size=asked)
    return asked, (drawn_width, drawn_height)


def _refuse_save(im, fp, filename) -> None:
    raise OSError("JPM files cannot be written: the jpm package only reads them; "
                  "save the pages as PNG or TIFF")


def register() -> None:
    """Registers the plugin (done on import; calling again changes nothing)."""
    Image.register_open(JpmImageFile.format, JpmImageFile, _accept)
    Image.register_save(JpmImageFile.format, _refuse_save)
    Image.register_extension(JpmImageFile.format, ".jpm")
    Image.register_mime(JpmImageFile.format, "image/jpm")
    # Ahead of every other plugin, the JPEG 2000 one in particular.
    Image.ID.remove(JpmImageFile.format)
    Image.ID.insert(0, JpmImageFile.format)


register()
