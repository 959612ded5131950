# SPDX-License-Identifier: MIT
"""The inputs of a run, taken as ``jpm render`` takes them: files as named,
folders walked (their subfolders too when recursive) for the files whose
leading boxes are a JPM file's, every other file passed over with the
reason. Paths are made absolute here, on the client."""

from __future__ import annotations

import os
import pathlib
from typing import Iterable, List, NamedTuple, Tuple

_SIGNATURE = b"\x00\x00\x00\x0cjP  \r\n\x87\n"
# The file-type box's compatibility list is short; a longer claim is not read through.
_LEADING_BYTES = 12 + 8 + 8 + 4 * 32


class Input(NamedTuple):
    name: str  # as the report gives it: as named, or the walked folder's name joined
    path: str  # absolute, for the workers
    stem: str  # what %s becomes: the name without folder and extension, or the path below the folder


class Skipped(NamedTuple):
    name: str
    reason: str
    unreadable: bool = False  # a file or folder that could not be read: the run fails


def input_stem(name: str) -> str:
    """The file name without its extension; "..jpm" and "...jpm" keep theirs,
    so that %s never names a folder above the output's."""
    file = pathlib.PurePath(name).name
    stem = pathlib.PurePath(file).stem if file else ""
    return file if stem in ("", ".", "..") else stem


def _leading_bytes(path: str) -> bytes:
    with open(path, "rb") as stream:
        return stream.read(_LEADING_BYTES)


def looks_like_jpm(data: bytes) -> bool:
    """The signature box, then a file-type box whose brand or a compatible
    brand is "jpm "."""
    if len(data) < 12 + 16 or not data.startswith(_SIGNATURE) or data[16:20] != b"ftyp":
        return False
    length = int.from_bytes(data[12:16], "big")
    if length < 16:
        return False
    listed = min(length, len(data) - 12)
    box = data[12:]
    offsets = [8] + list(range(16, listed - 3, 4))
    return any(box[at:at + 4] == b"jpm " for at in offsets if at + 4 <= listed)


def _not_jpm_reason(path: str) -> str:
    """The library's own words for the file, as every command gives them."""
    import jpm

    try:
        with jpm.open(path):
            return "not a JPM file"
    except jpm.Error as error:
        return str(error)
    except OSError:
        return "cannot be read"


def _walk(root: str, recursive: bool) -> Tuple[List[str], List[Skipped]]:
    """The regular files below `root`, sorted as paths (folder by folder),
    and the subfolders that could not be read."""
    files: List[str] = []
    unread: List[Skipped] = []

    def failed(error: OSError) -> None:
        if error.filename and os.path.normpath(error.filename) != os.path.normpath(root):
            unread.append(Skipped(error.filename, "cannot read the folder: " + os.strerror(error.errno or 0), True))

    for folder, subfolders, names in os.walk(root, onerror=failed, followlinks=False):
        if not recursive:
            subfolders.clear()
        files.extend(path for path in (os.path.join(folder, name) for name in names) if os.path.isfile(path))
    return sorted(files, key=lambda path: pathlib.PurePath(path).parts), unread


def collect(arguments: Iterable[os.PathLike | str], recursive: bool = False
            ) -> Tuple[List[Input], List[Skipped]]:
    """The inputs the arguments name, in order, and the files walks passed over.

    Raises ValueError when a named folder cannot be read."""
    inputs: List[Input] = []
    skipped: List[Skipped] = []
    for argument in arguments:
        name = os.fspath(argument)
        if not os.path.isdir(name):
            inputs.append(Input(name, os.path.abspath(name), input_stem(name)))
            continue
        if not os.access(name, os.R_OK | os.X_OK):
            raise ValueError(f"{name}: cannot read the folder")
        files, passed = _walk(name, recursive)
        for path in files:
            try:
                taken = looks_like_jpm(_leading_bytes(path))
            except OSError as error:
                passed.append(Skipped(path, "cannot be read: " + os.strerror(error.errno or 0), True))
                continue
            if not taken:
                passed.append(Skipped(path, _not_jpm_reason(path)))
                continue
            below = pathlib.PurePath(os.path.relpath(path, name))
            stem = str(below.with_name(input_stem(below.name)))
            inputs.append(Input(path, os.path.abspath(path), stem))
        skipped.extend(sorted(passed))
    return inputs, skipped
