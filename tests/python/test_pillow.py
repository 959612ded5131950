# SPDX-License-Identifier: MIT
"""The Pillow plugin: opening by content, frames, lazy loading, refusal to save."""

import io
import subprocess

import numpy as np
import pytest

PIL = pytest.importorskip("PIL")
from PIL import Image  # noqa: E402

import jpm  # noqa: E402
import jpm.pillow  # noqa: E402,F401
from conftest import strict_reader_complaints  # noqa: E402


def frames_match_the_document(im, path):
    doc = jpm.open(path)
    assert im.format == "JPM" and im.n_frames == len(doc)
    for page in doc:
        im.seek(page.number - 1)
        assert im.tell() == page.number - 1
        assert im.size == (page.width, page.height)
        assert im.mode == {24: "RGB", 8: "L", 1: "1"}[page.depth]
        assert im.info["dpi"] == page.dpi
        np.testing.assert_array_equal(np.asarray(im), page.render())


@pytest.mark.parametrize("name", ["sample", "pages12"])
def test_every_page_opens_from_names_and_file_objects(name, sample, fixtures, tmp_path):
    path = sample if name == "sample" else fixtures / "pages12.jpm"
    # Under another extension, so only the content can tell.
    renamed = tmp_path / "document.bin"
    renamed.write_bytes(path.read_bytes())
    Image.init()  # every plugin loaded, Pillow's JPEG 2000 one included
    with Image.open(renamed) as im:
        frames_match_the_document(im, path)
    with Image.open(io.BytesIO(path.read_bytes())) as im:
        frames_match_the_document(im, path)
    with open(path, "rb") as stream, Image.open(stream) as im:
        frames_match_the_document(im, path)


def test_pages_render_only_when_their_pixels_are_wanted(fixtures, monkeypatch):
    corner = tuple(jpm.open(fixtures / "pages12.jpm")[0].render()[0, 0])
    rendered = []
    original = jpm.Page.render
    monkeypatch.setattr(jpm.Page, "render", lambda page, *a, **k: rendered.append(page.number)
                        or original(page, *a, **k))
    with Image.open(fixtures / "pages12.jpm") as im:
        im.seek(5)
        im.seek(2)
        assert rendered == []
        im.load()
        im.load()
        assert rendered == [3]
        assert im.convert("L").size == (136, 100)
        im.seek(0)
        assert im.getpixel((0, 0)) == corner
        assert rendered == [3, 1]
        with pytest.raises(EOFError):
            im.seek(12)


# Page 1 of pages12 is 120 x 90, page 3 136 x 100.
@pytest.mark.parametrize("box, size, third", [
    ((30, 20), (30, 23), (30, 22)),       # the width needs the larger scale
    ((20, 30), (40, 30), (41, 30)),       # the height does
    ((120, 90), (120, 90), (122, 90)),    # not smaller than page 1; smaller than page 3
    ((500, 10), (120, 90), (136, 100)),   # never larger than the page
])
def test_draft_renders_the_smallest_size_covering_the_box(box, size, third, fixtures,
                                                          monkeypatch):
    asked = []
    original = jpm.Page.render
    monkeypatch.setattr(jpm.Page, "render", lambda page, *a, **k: asked.append(k)
                        or original(page, *a, **k))
    with Image.open(fixtures / "pages12.jpm") as im:
        assert im.draft("RGB", box) == ("RGB", (0, 0) + size)
        assert im.size == size
        assert im.info["dpi"] == pytest.approx((150 * size[0] / 120,) * 2)
        im.load()
        assert im.size == size and np.asarray(im).shape == (size[1], size[0], 3)
        # The library made the small picture: no full page was rendered.
        assert [k.get("size") is not None for k in asked] == [size != (120, 90)]
        im.seek(2)  # a draft holds for every frame
        assert im.size == third
        assert np.asarray(im).shape == (third[1], third[0])


# fax.jpm: page 1 is 408 x 196 at 204 x 98 dpi, page 2 196 x 408 at 98 x 204
# with each axis's resolution to a power of ten of its own.
@pytest.mark.parametrize("frame, size, dpi", [(0, (408, 196), (204, 98)), (1, (196, 408), (98, 204))])
def test_each_axis_of_a_fax_page_keeps_its_resolution(frame, size, dpi, fixtures, tmp_path):
    page = jpm.open(fixtures / "fax.jpm")[frame]
    assert page.dpi == dpi
    assert page.render(dpi=100).shape == (200, 200)
    assert page.render_size(dpi=100) == (200, 200, (100, 100))
    half = (size[0] // 2, size[1] // 2)
    assert page.render_size(size=(half[0], None)) == half + ((dpi[0] // 2, dpi[1] // 2),)
    with Image.open(fixtures / "fax.jpm") as im:
        im.seek(frame)
        assert im.size == size and im.info["dpi"] == dpi
        # Drafted at half its size, each axis at half its resolution.
        assert im.draft("1", half) == ("1", (0, 0) + half)
        assert im.size == half
        assert im.info["dpi"] == pytest.approx((dpi[0] / 2, dpi[1] / 2))
        saved = tmp_path / "half.tif"
        im.save(saved, dpi=im.info["dpi"])
    # What Pillow wrote, read by tiffinfo.
    described = subprocess.run(["tiffinfo", str(saved)], capture_output=True, text=True, check=True).stdout
    assert "Image Width: %d Image Length: %d" % half in described
    assert "Resolution: %g, %g pixels/inch" % (dpi[0] / 2, dpi[1] / 2) in described


def test_thumbnail_goes_through_draft(fixtures, monkeypatch):
    asked = []
    original = jpm.Page.render
    monkeypatch.setattr(jpm.Page, "render", lambda page, *a, **k: asked.append(k)
                        or original(page, *a, **k))
    with Image.open(fixtures / "pages12.jpm") as im:
        im.thumbnail((24, 24))
        assert im.size == (24, 18)
        # Pillow drafts at twice the size wanted, then resizes.
        assert asked == [{"size": (48, None)}]
        full = jpm.open(fixtures / "pages12.jpm")[0].render().astype(float)
        blocks = full.reshape(18, 5, 24, 5, 3).mean(axis=(1, 3))
        assert np.abs(np.asarray(im).astype(float) - blocks).mean() < 12


def test_saving_as_jpm_is_refused(sample, tmp_path):
    with Image.open(sample) as im:
        for target, options in [(tmp_path / "copy.jpm", {}), (io.BytesIO(), {"format": "JPM"})]:
            with pytest.raises(OSError, match="cannot be written"):
                im.save(target, **options)
        assert not (tmp_path / "copy.jpm").exists() or (tmp_path / "copy.jpm").stat().st_size == 0


def test_other_jp2_files_are_left_to_pillow():
    picture = Image.new("RGB", (16, 8), (10, 200, 30))
    data = io.BytesIO()
    try:
        picture.save(data, format="JPEG2000", irreversible=False)
    except (KeyError, OSError):
        pytest.skip("this Pillow cannot write JPEG 2000")
    data.seek(0)
    with Image.open(data) as im:
        assert im.format == "JPEG2000"
        assert im.getpixel((3, 3)) == (10, 200, 30)


def test_damaged_documents_raise_on_open_or_load(fixtures):
    with pytest.raises(PIL.UnidentifiedImageError):
        Image.open(fixtures / "batch" / "not-a-jpm.jpm")
    # The JPM brand, then nothing: ours to refuse, in Pillow's terms.
    with pytest.raises(PIL.UnidentifiedImageError, match="damaged JPM file") as raised:
        Image.open(io.BytesIO((fixtures / "pages12.jpm").read_bytes()[:40]))
    assert raised.value.__cause__.status < 0
    with Image.open(fixtures / "batch" / "corrupt-page2.jpm") as im:
        im.seek(1)
        with pytest.raises(jpm.Error) as failed:
            im.load()
        # A handler written for Pillow catches it as well.
        assert isinstance(failed.value, OSError) and failed.value.status < 0
        assert "decode" in str(failed.value) or "object" in str(failed.value)


@pytest.mark.parametrize("name, size", [("zero-width", "0 x 95"), ("zero-height", "128 x 0")])
def test_a_page_without_pixels_is_an_os_error(name, size, fixtures):
    with Image.open(fixtures / (name + ".jpm")) as im:
        assert im.size == (120, 90)
        with pytest.raises(OSError, match="page 2 is " + size):
            im.seek(1)


def test_every_frame_is_held_to_the_pixel_limit(fixtures, monkeypatch):
    # Page 1 of pages12 is 120 x 90 (10,800 pixels), page 3 136 x 100.
    monkeypatch.setattr(Image, "MAX_IMAGE_PIXELS", 12000)
    with Image.open(fixtures / "pages12.jpm") as im:
        with pytest.warns(Image.DecompressionBombWarning):
            im.seek(2)
    monkeypatch.setattr(Image, "MAX_IMAGE_PIXELS", 5000)  # page 1 is over twice that
    with pytest.raises(Image.DecompressionBombError):
        Image.open(fixtures / "pages12.jpm")


def test_a_long_file_type_box_is_read_whole(fixtures):
    # The JPM brand is the 23rd of a 100-byte box: past the first 64 bytes.
    with Image.open(fixtures / "long-file-type.jpm") as im:
        assert im.format == "JPM"
        np.testing.assert_array_equal(np.asarray(im), jpm.open(fixtures / "long-file-type.jpm")[0].render())


def test_pages_saved_through_pillow_pass_strict_readers(sample, fixtures, tmp_path):
    with Image.open(sample) as im:
        frames = []
        for frame in range(im.n_frames):
            im.seek(frame)
            png = tmp_path / ("page-%d.png" % (frame + 1))
            im.save(png, dpi=im.info["dpi"])
            assert strict_reader_complaints(png, "png") == []
            frames.append(im.copy())
    tiff = tmp_path / "pages.tif"
    frames[0].save(tiff, save_all=True, append_images=frames[1:], compression="tiff_deflate")
    assert strict_reader_complaints(tiff, "tiff") == []
    with Image.open(tiff) as back:
        assert back.n_frames == len(frames)
