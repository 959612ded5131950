# SPDX-License-Identifier: MIT
"""jpm.dask.convert on a local cluster of two worker processes."""

import json
import logging
import os
import pathlib
import signal
import subprocess
import sys

import numpy as np
import pytest

distributed = pytest.importorskip("distributed")
PIL = pytest.importorskip("PIL")
from PIL import Image  # noqa: E402

import jpm  # noqa: E402
import jpm.dask  # noqa: E402
from conftest import read_pnm, strict_reader_complaints  # noqa: E402

# Pages of the batch folder that fail, and files that do not open at all.
FAILING_PAGES = {("corrupt-page2", 2), ("truncated", 2)}
UNOPENED = {"not-a-jpm"}
PATTERN = "{stem}/page-{page:02d}.png"


@pytest.fixture(scope="module")
def client():
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                       dashboard_address=":0", silence_logs=logging.ERROR)
    with distributed.Client(cluster) as client:
        yield client
    cluster.close()


def inputs(fixtures):
    return [fixtures / "batch", fixtures / "pages12.jpm", fixtures / "heavy.jpm"]


def expected_pages(fixtures):
    """(stem, page) of every record a run gives, page None for unopened files."""
    pages = set()
    for path in [*sorted((fixtures / "batch").glob("*.jpm")), fixtures / "pages12.jpm",
                 fixtures / "heavy.jpm"]:
        if path.stem in UNOPENED:
            pages.add((path.stem, None))
        else:
            pages.update((path.stem, n) for n in range(1, len(jpm.open(path)) + 1))
    return pages


def check_report(report, fixtures, out, good_statuses):
    assert {(os.path.basename(r["file"])[:-4], r["page"]) for r in report} == \
        expected_pages(fixtures)
    assert len(report) == len(expected_pages(fixtures))
    for record in report:
        stem = os.path.basename(record["file"])[:-4]
        if stem in UNOPENED or (stem, record["page"]) in FAILING_PAGES:
            assert record["status"] == "failed" and record["message"], record
            assert record["output"] is None or not os.path.exists(record["output"])
        else:
            assert record["status"] in good_statuses, record
            assert record["output"] == str(out / stem / f"page-{record['page']:02d}.png")
            assert os.path.exists(record["output"])
    leftovers = [name for _, _, names in os.walk(out) for name in names if name.endswith(".part")]
    assert leftovers == []


def test_a_run_converts_reports_each_page_and_resumes(client, fixtures, tmp_path):
    out = tmp_path / "out"
    report = jpm.dask.convert(inputs(fixtures), str(out / PATTERN), client=client)
    check_report(report, fixtures, out, {"done"})
    assert all(r["seconds"] > 0 for r in report if r["status"] == "done")
    assert jpm.dask.summary(report) == f"{len(report)} pages: {len(report) - 3} done, 0 skipped, 0 partial, 3 failed"

    # The files hold the pages: colour, grey and bilevel.
    doc = jpm.open(fixtures / "pages12.jpm")
    for page in doc[0], doc[1], doc[2]:
        with Image.open(out / "pages12" / f"page-{page.number:02d}.png") as written:
            np.testing.assert_array_equal(np.asarray(written), page.render())
            assert written.info["dpi"] == pytest.approx(page.dpi, abs=0.05)  # PNG keeps dots per metre

    # A rerun leaves what exists and tries the failures again.
    stale = out / "two" / "page-01.png"
    stale.write_bytes(b"left alone")
    again = jpm.dask.convert(inputs(fixtures), str(out / PATTERN), client=client)
    check_report(again, fixtures, out, {"skipped"})
    assert stale.read_bytes() == b"left alone"
    replaced = jpm.dask.convert([fixtures / "batch" / "two.jpm"], str(out / PATTERN),
                                client=client, skip_existing=False)
    assert [r["status"] for r in replaced] == ["done", "done"]
    assert stale.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_tasks_are_made_for_the_pages_the_file_holds(client, fixtures, tmp_path):
    # 4,294,967,295 pages declared, two listed: two tasks, both done.
    report = jpm.dask.convert([fixtures / "declared-most.jpm"], str(tmp_path / "p{page}.png"),
                              client=client)
    assert [(r["page"], r["status"]) for r in report] == [(1, "done"), (2, "done")]
    assert sorted(os.listdir(tmp_path)) == ["p1.png", "p2.png"]


def test_a_run_at_a_resolution_writes_pages_at_it(client, fixtures, tmp_path):
    out = tmp_path / "dpi"
    report = jpm.dask.convert([fixtures / "pages12.jpm"], str(out / "{page}.png"), client=client,
                              dpi=75)
    assert [r["status"] for r in report] == ["done"] * 12
    doc = jpm.open(fixtures / "pages12.jpm")
    for page in doc[0], doc[2]:  # colour, bilevel; 150 dpi pages
        with Image.open(out / f"{page.number}.png") as written:
            assert written.size == ((page.width + 1) // 2, (page.height + 1) // 2)
            assert written.info["dpi"] == pytest.approx((75, 75), abs=0.05)
            np.testing.assert_array_equal(np.asarray(written), page.render(dpi=75))


@pytest.mark.parametrize("format", ["png", "tiff", "pnm"])
def test_every_format_written_passes_strict_readers(format, client, fixtures, tmp_path):
    # Colour, grey and bilevel pages among the first three.
    report = jpm.dask.convert([fixtures / "pages12.jpm"], str(tmp_path / ("{page}." + format)),
                              client=client, format=format)
    assert [r["status"] for r in report] == ["done"] * 12
    for record in report[:3]:
        assert strict_reader_complaints(pathlib.Path(record["output"]), format) == []


def test_a_worker_killed_midway_leaves_no_page_unreported(client, fixtures, tmp_path):
    out = tmp_path / "out"
    killed = []
    seen = []

    def kill_a_busy_worker(record):
        seen.append(record)
        if killed or record["page"] is None:
            return
        busy = [worker for worker, keys in client.processing().items() if keys]
        victim = (busy or list(client.scheduler_info()["workers"]))[0]
        pid = client.run(os.getpid, workers=[victim])[victim]
        os.kill(pid, signal.SIGKILL)
        killed.append((victim, bool(busy)))

    report = jpm.dask.convert(inputs(fixtures), str(out / PATTERN), client=client,
                              progress=kill_a_busy_worker)
    assert killed and killed[0][1], f"no busy worker was killed: {killed}"
    # A page whose result died with its worker runs again and finds the
    # file the first run completed: skipped, but there.
    check_report(report, fixtures, out, {"done", "skipped"})
    assert len(seen) == len(report)
    client.wait_for_workers(2, timeout=30)


@pytest.mark.parametrize("pattern, files, options, error", [
    ("out/page-{page}.png", 2, {}, ValueError),           # inputs would share names
    ("out/{stem}.png", 1, {}, ValueError),                # no page number
    ("out/{folder}-{page}.png", 1, {}, ValueError),       # unknown field
    ("out/{stem}-{page}.gif", 1, {"format": "gif"}, ValueError),
    ("out/{stem}-{page}.png", 1, {"dpi": 0}, ValueError),
])
def test_bad_requests_are_refused_before_any_work(pattern, files, options, error, fixtures):
    chosen = [fixtures / "batch" / "two.jpm", fixtures / "batch" / "three.jpm"][:files]
    with pytest.raises(error):
        jpm.dask.convert(chosen, pattern, client=object(), **options)


def test_the_command_runs_against_a_scheduler(client, fixtures, tmp_path):
    out = tmp_path / "cli"
    report_file = tmp_path / "report.json"
    line = [sys.executable, "-m", "jpm.dask", "--scheduler", client.scheduler.address,
            str(fixtures / "batch"), "-o", str(out / "{stem}-{page}.pnm"), "--format", "pnm",
            "--report", str(report_file)]
    finished = subprocess.run(line, capture_output=True, text=True, timeout=60)
    # Damaged files are in the batch: the run completes and says so.
    assert finished.returncode == 1, finished.stderr
    assert "11 pages: 8 done, 0 skipped, 0 partial, 3 failed" in finished.stderr
    assert "truncated.jpm page 2:" in finished.stderr
    report = json.loads(report_file.read_text())
    assert len(report) == 11
    page = jpm.open(fixtures / "batch" / "three.jpm")[2]
    np.testing.assert_array_equal(read_pnm(out / "three-3.pnm") == 255, page.render())

    refused = subprocess.run(line[:-2] + ["--dpi", "0"], capture_output=True, text=True,
                             timeout=60)
    assert refused.returncode == 2 and "dpi must be" in refused.stderr
