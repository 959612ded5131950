# SPDX-License-Identifier: MIT
"""One page task of jpm.dask on its own (no cluster): a page drawn without
an object is partial, not written unless allowed, and an output that existed
before a failing rerun stays."""

import pytest

PIL = pytest.importorskip("PIL")

import jpm.dask  # noqa: E402


@pytest.fixture
def damaged(sample, tmp_path):
    data = bytearray(sample.read_bytes())
    data[157362:157378] = bytes(16)  # inside the MMR mask of page 1
    path = tmp_path / "mask.jpm"
    path.write_bytes(bytes(data))
    return path


def test_a_partial_page_is_reported_and_written_only_when_allowed(damaged, tmp_path):
    output = str(tmp_path / "page-1.png")
    record = jpm.dask._convert_page(str(damaged), 1, output, "png", 30)
    assert record["status"] == "partial" and "layout object 2's mask (MMR" in record["message"]
    assert not (tmp_path / "page-1.png").exists()
    record = jpm.dask._convert_page(str(damaged), 1, output, "png", 30, True)
    assert record["status"] == "partial" and "layout object 2's mask (MMR" in record["message"]
    with PIL.Image.open(output) as written:
        assert written.format == "PNG" and written.size == (496, 702)
    # Page 2 is whole.
    assert jpm.dask._convert_page(str(damaged), 2, str(tmp_path / "page-2.png"), "png", 30)["status"] == "done"
    assert "1 partial" in jpm.dask.summary([dict(record, file=str(damaged), page=1, output=output)])


def test_a_failing_rerun_leaves_the_earlier_output(damaged, tmp_path):
    output = tmp_path / "page-1.png"
    output.write_bytes(b"earlier")
    record = jpm.dask._convert_page(str(damaged), 1, str(output), "png", 30)
    assert record["status"] == "partial"
    assert output.read_bytes() == b"earlier"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["mask.jpm", "page-1.png"]
