# SPDX-License-Identifier: MIT
"""Page.objects, Document.to_pdf and Document.extract against what make-fixtures wrote."""

import io
import json
import os
import re
import shutil
import subprocess

import pytest

import jpm


def boxes(fixtures):
    """Where the writer put each labelled box of objects.jpm: label -> (offset, size)."""
    placed = {}
    for line in (fixtures / "objects-boxes.txt").read_text().splitlines():
        label, offset, size = line.split()
        placed[label] = (int(offset), int(size))
    return placed


# The enumerated colour spaces' names, as jpm info --objects --json gives them.
COLOUR_SPACE_NAMES = {None: None, 16: "sRGB", 17: "greyscale"}


def expected_layouts(fixtures):
    """objects.jpm's layout objects as make-fixtures built them, with the writer's offsets."""
    placed = boxes(fixtures)
    unscaled = {"horizontal": (1, 1), "vertical": (1, 1)}

    def obj(layout, index, role, coding, kind, size, components, bits, colour, scale, trim):
        label = f"page0/lobj{layout}/objc{index}"
        data_at, data_size = placed[label + "/jp2c"]
        return {"role": role, "coding": coding, "compression_type": kind, "width": size[0],
                "height": size[1], "components": components, "bits_per_component": bits,
                "colour_space": colour, "colour_space_name": COLOUR_SPACE_NAMES[colour], "scale": scale, "trim": {"x": trim[0], "y": trim[1]},
                "offset": placed[label][0], "data_offset": data_at + 8, "data_length": data_size - 8}

    def layout(index, ident, style, place, size, objects):
        return {"index": index, "id": ident, "style": style, "x": place[0], "y": place[1],
                "width": size[0], "height": size[1], "thumbnail": False,
                "offset": placed[f"page0/lobj{index}"][0], "objects": objects}

    return [
        layout(0, 1, 0, (30, 20), (80, 60), [
            obj(0, 0, "mask", "JBIG", 4, (80, 60), 1, 1, None, unscaled, (0, 0)),
            obj(0, 1, "image", "JPEG 2000", 7, (40, 30), 3, 8, 16,
                {"horizontal": (4, 2), "vertical": (2, 1)}, (0, 0))]),
        layout(1, 2, 1, (120, 90), (60, 40), [
            obj(1, 0, "object", "JPEG", 5, (60, 40), 1, 8, 17, unscaled, (0, 0))]),
        layout(2, 3, 2, (10, 100), (60, 40), [
            obj(2, 0, "object", "MMR", 3, (50, 30), 1, 1, None, unscaled, (5, 7))]),
    ]


def test_objects_hold_the_fields_the_writer_gave_them(fixtures):
    with jpm.open(fixtures / "objects.jpm") as doc:
        assert doc[0].objects == expected_layouts(fixtures)
    # Read from memory, the fields and offsets are the same.
    with jpm.open((fixtures / "objects.jpm").read_bytes()) as doc:
        assert doc[0].objects == expected_layouts(fixtures)


def test_objects_follow_each_page_and_mark_the_thumbnail(fixtures):
    with jpm.open(fixtures / "pages12.jpm") as doc:
        first = doc[0].objects
        assert [(one["id"], one["thumbnail"]) for one in first] == [(0, True), (1, False)]
        assert (first[0]["objects"][0]["width"], first[0]["objects"][0]["height"]) == (30, 22)
        for index, page in enumerate(doc):
            (only,) = page.objects[-1]["objects"]
            assert (only["coding"], only["components"]) == (
                ("JPEG 2000", 3), ("JPEG 2000", 1), ("MMR", 1))[index % 3]
            assert (only["width"], only["height"]) == (120 + 8 * index, 90 + 5 * index)


def data_of(fixtures, obj):
    data = (fixtures / "objects.jpm").read_bytes()
    return data[obj["data_offset"]:obj["data_offset"] + obj["data_length"]]


@pytest.mark.parametrize("jp2", [False, True])
def test_extract_writes_each_objects_coded_data(fixtures, tmp_path, jp2):
    folder = tmp_path / "parts"
    with jpm.open(fixtures / "objects.jpm") as doc:
        layouts = doc[0].objects
        doc.extract(folder, jp2=jp2)
    manifest = json.loads((folder / "manifest.json").read_text())
    written = [[obj["file"] for obj in layout["objects"]]
               for layout in manifest["pages"][0]["layout_objects"]]
    assert written == [[f"page1-lobj{l}-obj{o}{ext}" for o, ext in enumerate(exts)]
                       for l, exts in enumerate([[".jbg", ".jp2" if jp2 else ".j2k"], [".jpg"],
                                                 [".tif"]])]
    for layout, files in zip(layouts, written):
        for obj, name in zip(layout["objects"], files):
            data, got = data_of(fixtures, obj), (folder / name).read_bytes()
            if name.endswith((".jbg", ".j2k", ".jpg")):
                assert got == data, name
            else:  # wrapped: a TIFF strip, or JP2 boxes around the codestream
                assert data in got and len(got) > len(data), name
    if jp2:
        assert (folder / "page1-lobj0-obj1.jp2").read_bytes()[4:12] == b"jP  \r\n\x87\n"


def qpdf(*arguments):
    return subprocess.run(["qpdf", *map(str, arguments)], capture_output=True, text=True)


@pytest.mark.skipif(shutil.which("qpdf") is None, reason="qpdf is not installed")
@pytest.mark.parametrize("name, pages, pdfa", [
    ("pages12.jpm", 12, False),
    ("objects.jpm", 1, False),
    ("objects.jpm", 1, True),
])
def test_to_pdf_writes_a_page_per_page(fixtures, tmp_path, name, pages, pdfa):
    out = tmp_path / "out.pdf"
    with jpm.open(fixtures / name) as doc:
        doc.to_pdf(out, pdfa=pdfa)
    check = qpdf("--check", out)
    assert check.returncode == 0, check.stdout + check.stderr
    assert qpdf("--show-npages", out).stdout.strip() == str(pages)
    # Uncompressed, the catalog shows whether it is PDF/A.
    plain = tmp_path / "plain.pdf"
    assert qpdf("--qdf", "--object-streams=disable", out, plain).returncode == 0
    assert (b"/OutputIntents" in plain.read_bytes()) == pdfa


@pytest.mark.parametrize("opened", [
    lambda path: path.read_bytes(),
    lambda path: io.BytesIO(path.read_bytes()),
])
@pytest.mark.parametrize("call", [
    lambda doc, out: doc.to_pdf(out / "out.pdf"),
    lambda doc, out: doc.extract(out / "parts"),
])
def test_documents_in_memory_write_what_the_file_writes(fixtures, tmp_path, opened, call):
    """A document from bytes or a file object gives the same objects and
    pages as the file itself; only the manifest's file name is missing."""
    from_file, from_memory = tmp_path / "file", tmp_path / "memory"
    from_file.mkdir()
    from_memory.mkdir()
    with jpm.open(fixtures / "objects.jpm") as doc:
        call(doc, from_file)
    with jpm.open(opened(fixtures / "objects.jpm")) as doc:
        call(doc, from_memory)
    written = sorted(path.relative_to(from_file) for path in from_file.rglob("*"))
    assert written and written == sorted(path.relative_to(from_memory) for path in from_memory.rglob("*"))
    for name in written:
        mine, theirs = from_file / name, from_memory / name
        if name.suffix == ".pdf":
            assert qpdf("--check", theirs).returncode == 0
            assert qpdf("--show-npages", theirs).stdout == qpdf("--show-npages", mine).stdout
        elif name.name == "manifest.json":
            by_file, by_memory = json.loads(mine.read_text()), json.loads(theirs.read_text())
            assert by_file["file"] == os.fspath(fixtures / "objects.jpm") and by_memory["file"] is None
            by_file.pop("file"), by_memory.pop("file")
            assert by_file == by_memory
        elif mine.is_file():
            assert mine.read_bytes() == theirs.read_bytes(), name


@pytest.mark.parametrize("call", [
    lambda doc, out: doc.to_pdf(out / "missing" / "out.pdf"),
    lambda doc, out: doc.extract(out / "plain-file"),
])
def test_unwritable_outputs_raise_the_librarys_error(fixtures, tmp_path, call):
    (tmp_path / "plain-file").write_bytes(b"not a folder")
    with jpm.open(fixtures / "objects.jpm") as doc:
        with pytest.raises(jpm.Error) as raised:
            call(doc, tmp_path)
    assert raised.value.status < 0


@pytest.mark.skipif(shutil.which("pdfinfo") is None, reason="poppler-utils is not installed")
@pytest.mark.parametrize("name, dpi, across, down", [
    ("pages12.jpm", None, 150, 150),   # no resolution declared: 150
    ("pages12.jpm", 300, 300, 300),
    ("fax.jpm", 300, 204, 98),         # declared, kept
])
def test_to_pdf_sizes_pages_without_a_resolution_at_dpi(fixtures, tmp_path, name, dpi, across, down):
    out = tmp_path / "out.pdf"
    with jpm.open(fixtures / name) as doc:
        doc.to_pdf(out, dpi=dpi)
        first = doc[0]
        width, height = first.width, first.height
    info = subprocess.run(["pdfinfo", str(out)], capture_output=True, text=True, timeout=60).stdout
    size = re.search(r"^Page size:\s+([0-9.]+) x ([0-9.]+) pts", info, re.M)
    assert size, info
    assert float(size.group(1)) == pytest.approx(width * 72 / across, abs=0.01)
    assert float(size.group(2)) == pytest.approx(height * 72 / down, abs=0.01)


@pytest.mark.parametrize("dpi", [0, -1, 1.5, True, "300"])
def test_to_pdf_refuses_a_dpi_that_is_no_resolution(fixtures, tmp_path, dpi):
    with jpm.open(fixtures / "pages12.jpm") as doc, pytest.raises(ValueError, match="dpi must be"):
        doc.to_pdf(tmp_path / "out.pdf", dpi=dpi)
    assert not (tmp_path / "out.pdf").exists()
