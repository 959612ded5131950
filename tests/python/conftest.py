# SPDX-License-Identifier: MIT
"""Paths of the test documents and an independent reader of the command's PNM files."""

import os
import pathlib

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
