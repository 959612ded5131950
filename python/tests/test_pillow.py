"""The Pillow plugin: opening by content, frames, lazy loading, refusal to save."""

import io

import numpy as np
import pytest

PIL = pytest.importorskip("PIL")
from PIL import Image  # noqa: E402

import jpm  # noqa: E402
import jpm.pillow  # noqa: E402,F401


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


def test_draft_keeps_the_page_size(fixtures):
    with Image.open(fixtures / "pages12.jpm") as im:
        im.draft("RGB", (30, 20))
        assert im.load() is not None and im.size == (120, 90)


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
        with pytest.raises(jpm.Error):
            im.load()
