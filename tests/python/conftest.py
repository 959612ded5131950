# SPDX-License-Identifier: MIT
"""Paths of the test documents, an independent reader of the command's PNM files, and the
strict third-party readers every written image must pass."""

import os
import pathlib
import shutil
import subprocess

import numpy as np
import pytest


def _path(variable):
    value = os.environ.get(variable)
    if not value:
        pytest.skip(f"{variable} is not set (run through ctest)")
    return pathlib.Path(value)


@pytest.fixture(scope="session")
def fixtures():
    return _path("JPM_FIXTURES")


@pytest.fixture(scope="session")
def sample():
    return _path("JPM_SAMPLE")


@pytest.fixture(scope="session")
def command():
    return _path("JPM_COMMAND")


def read_pnm(path):
    """P4, P5 or P6 as numpy: bilevel as 0 (black) / 255 (white)."""
    data = pathlib.Path(path).read_bytes()
    fields, at = [], 0
    wanted = 3 if data[:2] == b"P4" else 4
    while len(fields) < wanted:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            at = data.index(b"\n", at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    at += 1  # the single whitespace before the samples
    magic, width, height = fields[0], int(fields[1]), int(fields[2])
    samples = np.frombuffer(data, dtype=np.uint8, offset=at)
    if magic == b"P6":
        return samples[:width * height * 3].reshape(height, width, 3)
    if magic == b"P5":
        return samples[:width * height].reshape(height, width)
    assert magic == b"P4", magic
    rows = samples[:((width + 7) // 8) * height].reshape(height, (width + 7) // 8)
    bits = np.unpackbits(rows, axis=1)[:, :width]
    return np.where(bits == 1, 0, 255).astype(np.uint8)


def strict_reader_complaints(path, kind):
    """What readers no one here wrote say of a PNG, TIFF or PNM file; empty when all take it."""
    commands = [["identify", "-regard-warnings", str(path)]]
    if kind == "png":
        commands += [["pngcheck", "-q", str(path)], ["pngtopnm", "-quiet", str(path)]]
    elif kind == "tiff":
        commands += [["tiffinfo", "-D", str(path)], ["tifftopnm", "-quiet", str(path)]]
    else:
        commands += [["pamfile", "-allimages", str(path)], ["pnmtopng", "-quiet", str(path)]]
    thumbnail = path.with_suffix(".thumbnail.png")
    commands.append(["gdk-pixbuf-thumbnailer", "-s", "64", str(path), str(thumbnail)])
    complaints = []
    for command in commands:
        if shutil.which(command[0]) is None:
            complaints.append(command[0] + " is not installed")
            continue
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        said = done.stderr.decode(errors="replace").strip()
        if done.returncode != 0 or said:
            complaints.append("%s (exit %d): %s %s" % (command[0], done.returncode, said,
                                                       done.stdout.decode(errors="replace")[:300]))
    if not thumbnail.exists():
        complaints.append("gdk-pixbuf-thumbnailer made no thumbnail")
    return complaints

