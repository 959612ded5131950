# SPDX-License-Identifier: MIT
"""Page.render_region against windows cut here from the command's whole
renders: at the page's size, and at a level drawn half and a quarter size;
colour, grey and bilevel pages, windows starting inside a byte."""

import subprocess

import numpy as np
import pytest

import jpm
from conftest import read_pnm


def command_render(command, path, page, out, width=None):
    arguments = [str(command), "render", str(path), "--pages", str(page), "-o", str(out), "-q"]
    if width:
        arguments += ["--width", str(width)]
    subprocess.run(arguments, check=True)
    return read_pnm(out)


@pytest.mark.parametrize("number", [1, 2, 3])  # colour, grey, bilevel
def test_windows_at_their_own_size_are_the_whole_renders(number, fixtures, command, tmp_path):
    path = fixtures / "pages12.jpm"
    whole = command_render(command, path, number, tmp_path / "whole.pnm")
    with jpm.open(path) as doc:
        page = doc[number - 1]
        for x, y, w, h in [(0, 0, page.width, page.height), (3, 5, 17, 11), (page.width - 9, page.height - 4, 9, 4)]:
            region = page.render_region((x, y, w, h), bilevel_as_bool=False)
            np.testing.assert_array_equal(region, whole[y:y + h, x:x + w])


def test_windows_drawn_smaller_are_the_sized_renders(sample, command, tmp_path):
    with jpm.open(sample) as doc:
        page = doc[0]
        for divisor in (2, 4):
            level = command_render(command, sample, 1, tmp_path / f"level{divisor}.pnm", page.width // divisor)
            for x, y, w, h in [(0, 0, 512, 512), (1024, 2048, 1024, 512), (200, 2748, 512, 512)]:
                region = page.render_region((x, y, w, h), (w // divisor, h // divisor))
                assert region.shape == (h // divisor, w // divisor, 3)
                top, left = y // divisor, x // divisor
                np.testing.assert_array_equal(region, level[top:top + h // divisor, left:left + w // divisor])


def test_windows_outside_the_page_are_refused(sample):
    with jpm.open(sample) as doc:
        page = doc[0]
        for box in [(0, 0, 0, 5), (page.width, 0, 1, 1), (0, 0, page.width + 1, 1)]:
            with pytest.raises(jpm.Error):
                page.render_region(box)
        with pytest.raises(ValueError):
            page.render_region((-1, 0, 5, 5))
