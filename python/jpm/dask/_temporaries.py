# SPDX-License-Identifier: MIT
"""Outputs written under a temporary name beside their final one, named and
cleaned up as ``jpm render`` names and cleans its own: ".NAME.jpmPID.XXXXXX",
held locked while written, so that a later run (of either) removes those
whose writer was killed, and only those."""

from __future__ import annotations

import fcntl
import os
import random
import re
import stat
import string
from typing import Tuple

_LETTERS = string.ascii_letters + string.digits
# Names are random: a few clashes in a row mean something else is wrong.
_ATTEMPTS = 100
_NAME = re.compile(r"^\..+\.jpm([0-9]{1,9})\.[^/]{6}$", re.S)


def _creation_mode() -> int:
    mask = os.umask(0)
    os.umask(mask)
    return 0o666 & ~mask


def open_temporary(target: str) -> Tuple[int, str]:
    """A new file beside `target`, open for reading and writing (a
    multi-page TIFF reads back what it wrote) and locked; its descriptor
    and name.
    Raises OSError when none can be made there."""
    folder, name = os.path.split(target)
    head = os.path.join(folder, f".{name}.jpm{os.getpid()}.")
    for attempt in range(_ATTEMPTS):
        path = head + "".join(random.choices(_LETTERS, k=6))
        try:
            fd = os.open(path, os.O_RDWR | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o600)
        except FileExistsError:
            if attempt + 1 == _ATTEMPTS:
                raise
            continue
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return fd, path
    raise FileExistsError(head)


def complete(fd: int, temporary: str, target: str) -> None:
    """Gives the file the usual permissions and renames it over `target`,
    still locked, so that no cleaner takes it for a dead writer's."""
    os.fchmod(fd, _creation_mode())
    os.replace(temporary, target)


def _is_stale(path: str, writer: int) -> bool:
    try:
        os.kill(writer, 0)
        return False
    except ProcessLookupError:
        pass
    except OSError:
        return False  # alive, another user's
    try:
        fd = os.open(path, os.O_RDONLY | os.O_CLOEXEC | os.O_NOFOLLOW | os.O_NONBLOCK)
    except OSError:
        return False
    try:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            return False
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return True
    except OSError:
        return False
    finally:
        os.close(fd)


def remove_stale(folder: str) -> int:
    """Removes the temporaries in `folder` whose writer process is gone and
    that no one holds locked; how many went."""
    removed = 0
    try:
        entries = os.scandir(folder or ".")
    except OSError:
        return 0
    with entries:
        for entry in entries:
            match = _NAME.match(entry.name)
            if not match or int(match.group(1)) == 0:
                continue
            if _is_stale(entry.path, int(match.group(1))):
                try:
                    os.unlink(entry.path)
                    removed += 1
                except OSError:
                    pass
    return removed
