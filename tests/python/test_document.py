# SPDX-License-Identifier: MIT
"""jpm.open, documents and pages: shapes, pixels against the command's, errors."""

import gc
import io
import math
import os
import pickle
import subprocess

import numpy as np
import pytest

import jpm
from conftest import read_pnm


def command_render(command, path, page, out):
    subprocess.run([str(command), "render", str(path), "--pages", str(page), "-o", str(out),
                    "-q"], check=True)
    return read_pnm(out)


def test_pages_have_the_shapes_the_writer_gave_them(fixtures):
    with jpm.open(fixtures / "pages12.jpm") as doc:
        assert len(doc) == 12
        pages = list(doc)
        assert [p.number for p in pages] == list(range(1, 13))
        for index, page in enumerate(pages):
            assert (page.width, page.height) == (120 + 8 * index, 90 + 5 * index)
            assert page.depth == (24, 8, 1)[index % 3]
            assert page.dpi == (150, 150)
            assert page.has_thumbnail == (index == 0)
        assert doc[-1].number == 12
        with pytest.raises(IndexError):
            doc[12]
        with pytest.raises(TypeError):
            doc["1"]


@pytest.mark.parametrize("name", ["sample", "pages12"])
def test_pixels_equal_the_commands(name, fixtures, sample, command, tmp_path):
    path = sample if name == "sample" else fixtures / "pages12.jpm"
    with jpm.open(path) as doc:
        pages = list(doc) if name == "sample" else list(doc)[:3]  # colour, grey, bilevel
        for page in pages:
            expected = command_render(command, path, page.number, tmp_path / f"{page.number}.pnm")
            levels = page.render(bilevel_as_bool=False)
            assert levels.dtype == np.uint8
            assert levels.shape == ((page.height, page.width, 3) if page.depth == 24
                                    else (page.height, page.width))
            np.testing.assert_array_equal(levels, expected)
            if page.depth == 1:
                flags = page.render()
                assert flags.dtype == np.bool_
                np.testing.assert_array_equal(flags, expected == 255)
                assert 0 < flags.sum() < flags.size


def test_thumbnail_equals_the_commands_stamp(fixtures, command, tmp_path):
    path = fixtures / "pages12.jpm"
    subprocess.run([str(command), "stamp", str(path), "--page", "1", "-o",
                    str(tmp_path / "stamp.pnm")], check=True)
    with jpm.open(path) as doc:
        thumbnail = doc[0].thumbnail()
        assert thumbnail.shape == (90 // 4, 120 // 4, 3)
        np.testing.assert_array_equal(thumbnail, read_pnm(tmp_path / "stamp.pnm"))
        assert doc[1].thumbnail() is None


def test_bytes_and_file_objects_read_like_the_file(fixtures, tmp_path, monkeypatch):
    monkeypatch.setenv("TMPDIR", str(tmp_path))
    path = fixtures / "pages12.jpm"
    data = path.read_bytes()
    expected = jpm.open(path)[3].render()
    changing = bytearray(data)
    with open(path, "rb") as stream:
        sources = [data, changing, memoryview(data), io.BytesIO(data), stream]
        for source in sources:
            doc = jpm.open(source)
            assert len(doc) == 12
            if source is changing:
                changing[:] = bytes(len(changing))  # the document keeps its own copy
            np.testing.assert_array_equal(doc[3].render(), expected)
            doc.close()
    gc.collect()
    # Read in memory: nothing is spilled to temporary files.
    assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("source, error", [
    ("batch/not-a-jpm.jpm", jpm.Error),
    ("no-such-file.jpm", FileNotFoundError),
    (b"\x00\x00\x00\x0cjP  \r\n\x87\n", jpm.Error),
    (b"", jpm.Error),
    (42, TypeError),
    (io.StringIO("text"), TypeError),
])
def test_what_is_not_a_document_is_refused(source, error, fixtures):
    if isinstance(source, str):
        source = fixtures / source
    with pytest.raises(error) as raised:
        jpm.open(source)
    if error is jpm.Error:
        assert raised.value.status == -9 and str(raised.value) == "not a JPM file"


def test_a_page_that_cannot_be_decoded_fails_alone(fixtures):
    doc = jpm.open(fixtures / "batch" / "corrupt-page2.jpm")
    assert doc[0].render().shape == (90, 120, 3)
    with pytest.raises(jpm.Error) as raised:
        doc[1].render()
    assert raised.value.status < 0 and "could not be decoded" in str(raised.value)
    # The error crosses process boundaries (Dask workers) intact.
    copy = pickle.loads(pickle.dumps(raised.value))
    assert (copy.status, str(copy)) == (raised.value.status, str(raised.value))
    assert doc[2].render().shape == (100, 136)


def test_a_closed_document_refuses_work(fixtures):
    doc = jpm.open(fixtures / "pages12.jpm")
    page = doc[0]
    doc.close()
    with pytest.raises(ValueError, match="closed"):
        page.render()
    assert len(doc) == 0


def test_configure_checks_its_values():
    with pytest.raises(ValueError):
        jpm.configure(decoder_threads=-1)
    jpm.configure(decoder_threads=0)


def test_bytes_that_cannot_be_handed_over_raise_python_errors(fixtures):
    data = (fixtures / "pages12.jpm").read_bytes()
    with pytest.raises(ValueError, match="contiguous"):
        jpm.open(memoryview(data)[::2])


def test_pages_beyond_the_count_are_the_librarys_error(fixtures):
    source = jpm.open(fixtures / "pages12.jpm")._source
    for call in (lambda: source.describe(13), lambda: source.render(13, True, 0, 0, 0),
                 lambda: source.thumbnail(0, True)):
        with pytest.raises(jpm.Error) as raised:
            call()
        assert raised.value.status == -310


def test_settings_belong_to_the_document_opened_with_them(fixtures):
    path = fixtures / "pages12.jpm"
    small = jpm.open(path, max_pixels=1000)
    with pytest.raises(jpm.Error) as raised:
        small[0].render()
    assert raised.value.status == -1007
    # Another document of the same file, and the process defaults, are untouched.
    assert jpm.open(path)[0].render().shape == (90, 120, 3)
    assert jpm.open(path.read_bytes(), decoder_threads=2)[0].render().shape == (90, 120, 3)
    with pytest.raises(ValueError):
        jpm.open(path, max_memory=-5)


def test_max_page_pixels_bounds_what_the_decodes_of_a_page_deliver(fixtures):
    # The first page is one object as large as the page: its decode delivers
    # width x height pixels, so a limit one below them refuses it.
    path = fixtures / "pages12.jpm"
    page = jpm.open(path)[0]
    delivered = page.width * page.height
    with pytest.raises(jpm.Error) as raised:
        jpm.open(path, max_page_pixels=delivered - 1)[0].render()
    assert "too large" in str(raised.value)
    assert jpm.open(path.read_bytes(), max_page_pixels=delivered)[0].render().shape == (page.height, page.width, 3)
    with pytest.raises(ValueError):
        jpm.open(path, max_page_pixels=-1)


def area_average(pixels, factor):
    """Each factor x factor block of a full render as its mean: the reduced
    page as an ideal box filter sees it, independent of the library."""
    height, width = pixels.shape[0] // factor, pixels.shape[1] // factor
    blocks = pixels[:height * factor, :width * factor].astype(np.float64)
    blocks = blocks.reshape(height, factor, width, factor, *pixels.shape[2:])
    return blocks.mean(axis=(1, 3))


# Page 1 of pages12 is 120 x 90 at 150 dpi.
@pytest.mark.parametrize("options, shape", [
    ({"dpi": 75}, (45, 60)),
    ({"dpi": 300}, (180, 240)),
    ({"dpi": 50.2}, (30, 40)),
    ({"size": 60}, (45, 60)),
    ({"size": (60, 60)}, (45, 60)),
    ({"size": (200, 45)}, (45, 60)),
    ({"size": (50, None)}, (38, 50)),
    ({"size": (None, 30)}, (30, 40)),
])
def test_sized_renders_have_the_size_asked_for(options, shape, fixtures):
    page = jpm.open(fixtures / "pages12.jpm")[0]
    pixels = page.render(**options)
    assert pixels.shape == shape + (3,) and pixels.dtype == np.uint8
    # render_size tells the same size beforehand, and the resolution: the
    # one asked for, else 150 dpi scaled by each side's ratio, to the nearest.
    if "dpi" in options:
        dpi = (math.floor(options["dpi"] + 0.5),) * 2
    else:
        dpi = (math.floor(150 * shape[1] / 120 + 0.5), math.floor(150 * shape[0] / 90 + 0.5))
    assert page.render_size(**options) == (shape[1], shape[0], dpi)


@pytest.mark.parametrize("name", ["sample", "pages12"])
def test_reduced_renders_match_the_full_page_averaged(name, fixtures, sample):
    path = sample if name == "sample" else fixtures / "pages12.jpm"
    with jpm.open(path) as doc:
        for page in list(doc)[:3]:
            full = page.render(bilevel_as_bool=False)
            half = page.render(dpi=page.dpi[0] / 2, bilevel_as_bool=False)
            expected = area_average(full, 2)
            assert abs(half.shape[0] - expected.shape[0]) <= 1
            assert abs(half.shape[1] - expected.shape[1]) <= 1
            rows, columns = min(half.shape[0], expected.shape[0]), min(half.shape[1], expected.shape[1])
            half, expected = half[:rows, :columns], expected[:rows, :columns]
            if page.depth == 1:
                # A bilevel page stays bilevel: its share of black is kept.
                assert abs(half.mean() - expected.mean()) < 0.02 * 255, page.number
            else:
                # JPEG 2000 decoded at a reduced level filters otherwise than a
                # box: most pixels agree within a few levels, and the
                # brightness overall.
                assert np.median(np.abs(half - expected)) <= 6, page.number
                assert abs(half.mean() - expected.mean()) < 1, page.number
            if page.depth == 1:
                assert half.dtype == np.uint8 and set(np.unique(half)) <= {0, 255}


@pytest.mark.parametrize("options", [
    {"dpi": 0}, {"dpi": -3}, {"dpi": "300"}, {"dpi": True}, {"size": 0}, {"size": (0, 5)},
    {"size": (None, None)}, {"size": (1, 2, 3)}, {"size": 2.5}, {"dpi": 75, "size": 60},
])
def test_bad_sizes_are_refused(options, fixtures):
    with pytest.raises(ValueError):
        jpm.open(fixtures / "pages12.jpm")[0].render(**options)


def test_a_document_is_the_pages_its_file_holds(fixtures):
    # The header declares 4,294,967,295 pages; the page table lists two.
    doc = jpm.open(fixtures / "declared-most.jpm")
    assert len(doc) == 2
    two = jpm.open(fixtures / "batch" / "two.jpm")
    assert [(p.width, p.height) for p in doc] == [(p.width, p.height) for p in two]
    with pytest.raises(IndexError):
        doc[2]


def test_the_version_is_the_librarys_and_the_commands(command):
    printed = subprocess.run([command, "--version"], capture_output=True, text=True, check=True)
    assert jpm.__version__ == printed.stdout.strip()
    assert len([int(part) for part in jpm.__version__.split(".")]) == 3


def test_a_page_drawn_without_an_object_raises_or_warns_when_allowed(sample):
    # 16 zero bytes inside the sample's MMR mask (layout object 2 of page 1).
    data = bytearray(sample.read_bytes())
    data[157362:157378] = bytes(16)
    doc = jpm.open(bytes(data))
    with pytest.raises(jpm.Error) as raised:
        doc[0].render(size=300)
    assert raised.value.status == -2004
    assert "layout object 2's mask (MMR, 8927 bytes)" in str(raised.value)
    with pytest.warns(jpm.PartialPageWarning, match=r"layout object 2's mask \(MMR"):
        picture = doc[0].render(size=300, allow_partial=True)
    assert picture.shape[2] == 3 and max(picture.shape[:2]) == 300
    # The page without damage warns of nothing.
    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        doc[1].render(size=300)
