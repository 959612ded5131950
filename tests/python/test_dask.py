# SPDX-License-Identifier: MIT
"""jpm.dask.convert on a local cluster of two worker processes."""

import json
import logging
import os
import pathlib
import re
import shutil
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

# Pages of the batch folder that fail, and files a walk passes over (not JPM
# by their content, whatever their name).
FAILING_PAGES = {("corrupt-page2", 2), ("truncated", 2)}
PASSED_OVER = {"not-a-jpm"}
PATTERN = "{stem}-page-{page:02d}.png"
# jpm render's temporaries: ".NAME.jpmPID.XXXXXX".
TEMPORARY = re.compile(r"^\..+\.jpm[0-9]+\.......$")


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
        if path.stem in PASSED_OVER:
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
        if stem in PASSED_OVER:
            assert record["status"] == "skipped" and record["page"] is None, record
            assert record["message"] == "not taken: not a JPM file", record
        elif (stem, record["page"]) in FAILING_PAGES:
            assert record["status"] == "failed" and record["message"], record
            assert record["output"] is None or not os.path.exists(record["output"])
        else:
            assert record["status"] in good_statuses, record
            assert record["output"] == str(out / f"{stem}-page-{record['page']:02d}.png")
            assert os.path.exists(record["output"])
    leftovers = [name for _, _, names in os.walk(out) for name in names if TEMPORARY.match(name)]
    assert leftovers == []


def test_a_run_converts_reports_each_page_and_resumes(client, fixtures, tmp_path):
    out = tmp_path / "out"
    out.mkdir()  # jpm render makes folders only for a DIR/ output
    report = jpm.dask.convert(inputs(fixtures), str(out / PATTERN), client=client)
    check_report(report, fixtures, out, {"done"})
    assert all(r["milliseconds"] > 0 for r in report if r["status"] == "done")
    pages = len(report) - 1
    assert jpm.dask.summary(report) == (f"6 files, {pages} pages: {pages - 2} done, 0 skipped, 0 partial, "
                                        "2 failed; 1 other files skipped")

    # The files hold the pages: colour, grey and bilevel.
    doc = jpm.open(fixtures / "pages12.jpm")
    for page in doc[0], doc[1], doc[2]:
        with Image.open(out / f"pages12-page-{page.number:02d}.png") as written:
            np.testing.assert_array_equal(np.asarray(written), page.render())
            assert written.info["dpi"] == pytest.approx(page.dpi, abs=0.05)  # PNG keeps dots per metre

    # A rerun leaves what exists and tries the failures again.
    stale = out / "two-page-01.png"
    stale.write_bytes(b"left alone")
    again = jpm.dask.convert(inputs(fixtures), str(out / PATTERN), client=client)
    check_report(again, fixtures, out, {"skipped"})
    assert stale.read_bytes() == b"left alone"
    replaced = jpm.dask.convert([fixtures / "batch" / "two.jpm"], str(out / PATTERN),
                                client=client, skip_existing=False)
    assert [r["status"] for r in replaced] == ["done", "done"]
    assert stale.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_tasks_are_made_for_the_pages_the_file_holds(client, fixtures, tmp_path):
    # 4,294,967,295 pages declared, two listed: two tasks, both done, and
    # one failure for the pages not held.
    report = jpm.dask.convert([fixtures / "declared-most.jpm"], str(tmp_path / "p{page}.png"),
                              client=client)
    assert [(r["page"], r["status"]) for r in report] == [(1, "done"), (2, "done"), (None, "failed")]
    assert sorted(os.listdir(tmp_path)) == ["p1.png", "p2.png"]


def test_a_run_at_a_resolution_writes_pages_at_it(client, fixtures, tmp_path):
    out = tmp_path / "dpi"
    out.mkdir()  # jpm render makes folders only for a DIR/ output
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
    out.mkdir()  # jpm render makes folders only for a DIR/ output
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
    # A page whose result died with its worker runs again and writes its
    # output: only outputs that existed before the run are skipped.
    check_report(report, fixtures, out, {"done"})
    assert len(seen) == len(report)
    client.wait_for_workers(2, timeout=30)


@pytest.mark.parametrize("pattern, files, options, error", [
    ("out/page-{page}.png", 2, {}, ValueError),           # inputs would share names
    ("out/%x-%d.png", 1, {}, ValueError),                 # not a page pattern
    ("out/%d-%03d.png", 1, {}, ValueError),               # two page patterns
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
    out.mkdir()  # jpm render makes folders only for a DIR/ output
    report_file = tmp_path / "report.jsonl"
    line = [sys.executable, "-m", "jpm.dask", "--scheduler", client.scheduler.address,
            str(fixtures / "batch"), "-o", str(out / "%s-%d.pnm"), "--format", "pnm",
            "--report", str(report_file)]
    finished = subprocess.run(line, capture_output=True, text=True, timeout=60)
    # Damaged files are in the batch: the run completes and says so.
    assert finished.returncode == 1, finished.stderr
    assert re.search(r"^jpm.dask: 4 files, 10 pages: 8 done, 0 skipped, 0 partial, 2 failed; "
                     r"1 other files skipped; [0-9.]+ s$", finished.stderr, re.M), finished.stderr
    assert "truncated.jpm: page 2:" in finished.stderr
    # jpm render's report: JSON Lines, the file passed over first, a summary last.
    lines = [json.loads(text) for text in report_file.read_text().splitlines()]
    assert lines[0] == {"file": str(fixtures / "batch" / "not-a-jpm.jpm"), "page": None, "output": None,
                        "status": "skipped", "message": "not taken: not a JPM file", "milliseconds": 0.0}
    assert len(lines) == 12
    assert {k: v for k, v in lines[-1].items() if k != "seconds"} == {
        "files": 4, "pages": 10, "done": 8, "skipped": 0, "partial": 0, "failed": 2, "failed_files": 0,
        "skipped_files": 1, "unreadable": 0}
    assert all(set(entry) == {"file", "page", "output", "status", "message", "milliseconds"}
               for entry in lines[:-1])
    page = jpm.open(fixtures / "batch" / "three.jpm")[2]
    np.testing.assert_array_equal(read_pnm(out / "three-3.pnm") == 255, page.render())

    refused = subprocess.run(line[:-2] + ["--dpi", "0"], capture_output=True, text=True,
                             timeout=60)
    assert refused.returncode == 2 and "dpi must be" in refused.stderr
    empty = tmp_path / "empty"
    empty.mkdir()
    (empty / "notes.txt").write_text("not a scan")
    nothing = subprocess.run(line[:5] + [str(empty), "-o", str(out / "%s-%d.png")], capture_output=True,
                             text=True, timeout=60)
    assert nothing.returncode == 1 and "no JPM file found (1 other files skipped)" in nothing.stderr


@pytest.fixture
def tree(fixtures, tmp_path):
    """A nested collection: JPM files by content whatever their names, and
    other files beside them."""
    root = tmp_path / "tree"
    (root / "sub" / "deeper").mkdir(parents=True)
    shutil.copy(fixtures / "batch" / "two.jpm", root / "a.jpm")
    shutil.copy(fixtures / "batch" / "three.jpm", root / "sub" / "b.jpm")
    shutil.copy(fixtures / "batch" / "two.jpm", root / "sub" / "deeper" / "c.jpm")
    shutil.copy(fixtures / "batch" / "two.jpm", root / "sub" / "scan.dat")
    shutil.copy(fixtures / "batch" / "not-a-jpm.jpm", root / "sub" / "fake.jpm")
    (root / "sub" / "short.jpm").write_bytes((fixtures / "batch" / "two.jpm").read_bytes()[:20])
    (root / "notes.txt").write_text("not a scan")
    return root


@pytest.mark.parametrize("recursive, written, passed_over", [
    (True, ["a-1.png", "a-2.png", "sub/b-1.png", "sub/b-2.png", "sub/b-3.png", "sub/deeper/c-1.png",
            "sub/deeper/c-2.png", "sub/scan-1.png", "sub/scan-2.png"],
     [("notes.txt", "not a JPM file"), ("sub/fake.jpm", "not a JPM file"), ("sub/short.jpm", "file is truncated")]),
    (False, ["a-1.png", "a-2.png"], [("notes.txt", "not a JPM file")]),
])
def test_a_tree_is_walked_as_jpm_render_walks_it(recursive, written, passed_over, client, tree, tmp_path):
    out = tmp_path / "out"
    report = jpm.dask.convert([tree], str(out) + "/", client=client, recursive=recursive)
    found = sorted(str(p.relative_to(out)) for p in out.rglob("*") if p.is_file())
    assert found == sorted(written)
    assert [(r["file"], r["message"]) for r in report if r["page"] is None] == \
        [(str(tree / name), "not taken: " + reason) for name, reason in passed_over]
    pages = [r for r in report if r["page"] is not None]
    assert [r["status"] for r in pages] == ["done"] * len(written)
    assert [r["output"] for r in pages] == [str(out / name) for name in written]
    # Each output holds its own input's page.
    with Image.open(out / "sub" / "b-3.png" if recursive else out / "a-2.png") as image:
        source = tree / "sub" / "b.jpm" if recursive else tree / "a.jpm"
        page = jpm.open(source)[2 if recursive else 1]
        np.testing.assert_array_equal(np.asarray(image), page.render())


@pytest.mark.parametrize("pattern, first, last", [
    ("out/p%d.png", "out/p01.png", "out/p12.png"),          # padded to the count's digits
    ("out/p%03d.png", "out/p001.png", "out/p012.png"),
    ("out/", "out/pages12-01.png", "out/pages12-12.png"),  # a folder: %s-%d.png
    ("out/page.png", "out/page-01.png", "out/page-12.png"),  # several pages, no pattern
    ("out/page.tif", "out/page.tif", "out/page.tif"),        # ... in one multi-page TIFF
    ("out/%s/%%%d.png", "out/pages12/%01.png", "out/pages12/%12.png"),
    ("out/{stem}-{page:03d}.png", "out/pages12-001.png", "out/pages12-012.png"),
])
def test_output_patterns_are_jpm_renders_and_relative_to_the_client(pattern, first, last, client, fixtures,
                                                                     tmp_path, monkeypatch):
    # The workers were started elsewhere: relative names are the client's.
    monkeypatch.chdir(tmp_path)
    shutil.copy(fixtures / "pages12.jpm", tmp_path / "pages12.jpm")
    (tmp_path / "out" / "pages12").mkdir(parents=True)
    format = "tiff" if pattern.endswith(".tif") else "png"
    report = jpm.dask.convert(["pages12.jpm"], pattern, client=client, format=format)
    assert [r["status"] for r in report] == ["done"] * 12
    assert (report[0]["output"], report[-1]["output"]) == (first, last)
    assert report[0]["file"] == "pages12.jpm"
    for name in first, last:
        assert (tmp_path / name).is_file(), name
    assert strict_reader_complaints(tmp_path / last, format) == []


def test_outputs_two_inputs_share_beyond_page_one_are_refused(client, fixtures, tmp_path):
    # a.jpm's page 11 and a1.jpm's page 1 are both a11.png.
    folder = tmp_path / "in"
    folder.mkdir()
    shutil.copy(fixtures / "pages12.jpm", folder / "a.jpm")
    shutil.copy(fixtures / "batch" / "two.jpm", folder / "a1.jpm")
    out = tmp_path / "out"
    for pattern in (str(out / "%s%d.png"), str(out / "{stem}{page}.png")):
        with pytest.raises(ValueError, match=r"a11.png: written for both .*a.jpm and .*a1.jpm"):
            jpm.dask.convert([folder], pattern, client=client)
    assert not out.exists()
    refused = subprocess.run([sys.executable, "-m", "jpm.dask", "--scheduler", client.scheduler.address,
                              str(folder), "-o", str(out / "%s%d.png")], capture_output=True, text=True,
                             timeout=60)
    assert refused.returncode == 2 and "written for both" in refused.stderr, refused.stderr
    # Told apart, both are written whole.
    out.mkdir()
    report = jpm.dask.convert([folder], str(out / "%s-%d.png"), client=client)
    assert [r["status"] for r in report] == ["done"] * 14


def test_the_report_is_written_as_the_run_goes(client, fixtures, tmp_path):
    report_file = tmp_path / "run.jsonl"
    seen = []

    def count_lines(record):
        lines = report_file.read_text().splitlines()
        seen.append(len(lines))
        assert json.loads(lines[-1]) == record

    report = jpm.dask.convert([fixtures / "pages12.jpm"], str(tmp_path / "%d.png"), client=client,
                              report=report_file, progress=count_lines)
    assert seen == list(range(1, 13))
    lines = [json.loads(text) for text in report_file.read_text().splitlines()]
    assert sorted(lines[:-1], key=lambda r: r["page"]) == report
    assert lines[-1]["pages"] == 12 and lines[-1]["done"] == 12


def test_a_failing_rerun_keeps_every_earlier_output(client, sample, tmp_path):
    source = tmp_path / "scan.jpm"
    shutil.copy(sample, source)
    out = tmp_path / "out"
    out.mkdir()  # jpm render makes folders only for a DIR/ output
    assert [r["status"] for r in jpm.dask.convert([source], str(out / "%d.png"), client=client)] == ["done"] * 2
    earlier = (out / "1.png").read_bytes()
    # The same file damaged in its page 1 mask, converted again over the outputs.
    data = bytearray(sample.read_bytes())
    data[157362:157378] = bytes(16)
    source.write_bytes(bytes(data))
    again = jpm.dask.convert([source], str(out / "%d.png"), client=client, skip_existing=False)
    assert [r["status"] for r in again] == ["partial", "done"]
    assert (out / "1.png").read_bytes() == earlier
    assert sorted(p.name for p in out.iterdir()) == ["1.png", "2.png"]


def test_each_worker_process_decodes_with_its_share_of_the_cores(client):
    hosts = jpm.dask._Run(client, [], None, "png", True, None, False, None, None)._processes_by_host()
    assert sum(hosts.values()) == 2
    cores = len(os.sched_getaffinity(0))
    shares = client.run(jpm.dask._decoder_threads, hosts)
    assert sorted(shares.values()) == [max(1, cores // 2)] * 2


def test_an_interrupted_run_still_writes_its_summary(client, fixtures, tmp_path):
    report_file = tmp_path / "run.jsonl"

    def interrupt_at_the_first_page(record):
        if record["page"] is not None:
            raise KeyboardInterrupt

    (tmp_path / "out").mkdir()
    with pytest.raises(jpm.dask.Interrupted) as stopped:
        jpm.dask.convert([fixtures / "pages12.jpm"], str(tmp_path / "out" / "%d.png"), client=client,
                         report=report_file, progress=interrupt_at_the_first_page)
    records = stopped.value.records
    assert len(records) == 12 and records[0]["status"] in ("done", "failed")
    unseen = [r for r in records if r["message"] == jpm.dask.INTERRUPTED]
    assert len(unseen) == 11 and all(r["status"] == "failed" for r in unseen)
    lines = [json.loads(text) for text in report_file.read_text().splitlines()]
    assert len(lines) == 13
    summary = lines[-1]
    assert (summary["pages"], summary["failed"] + summary["done"]) == (12, 12)


def test_a_missing_output_folder_stops_the_run_as_jpm_render_stops(client, fixtures, tmp_path):
    out = tmp_path / "missing"
    report_file = tmp_path / "run.jsonl"
    line = [sys.executable, "-m", "jpm.dask", "--scheduler", client.scheduler.address,
            str(fixtures / "pages12.jpm"), "-o", str(out / "p-%d.png"), "--report", str(report_file)]
    finished = subprocess.run(line, capture_output=True, text=True, timeout=60)
    assert finished.returncode == 3, finished.stderr
    assert not out.exists()
    words = f"cannot write: cannot create a file in {out}: No such file or directory"
    # Said once, by the first output that met it, not once per page.
    assert finished.stderr.count(words) == 1, finished.stderr
    lines = [json.loads(text) for text in report_file.read_text().splitlines()]
    pages = lines[:-1]
    assert sorted(r["page"] for r in pages) == list(range(1, 13))
    assert all(r["status"] == "failed" and r["message"] in (words, jpm.dask.STOPPED) for r in pages)
    assert {k: lines[-1][k] for k in ("pages", "done", "failed")} == {"pages": 12, "done": 0, "failed": 12}
    stopped = sum(1 for r in pages if r["message"] == jpm.dask.STOPPED)
    if stopped:
        assert f"the run stopped, {stopped} outputs not begun" in finished.stderr


def test_pages_declared_but_not_held_are_reported_after_the_pages(client, fixtures, tmp_path):
    # 4,294,967,295 pages declared, two held: jpm render's record for the rest.
    report_file = tmp_path / "run.jsonl"
    line = [sys.executable, "-m", "jpm.dask", "--scheduler", client.scheduler.address,
            str(fixtures / "declared-most.jpm"), "-o", str(tmp_path / "d-%d.png"), "--report", str(report_file)]
    finished = subprocess.run(line, capture_output=True, text=True, timeout=60)
    assert finished.returncode == 1, finished.stderr
    words = "pages 3-4294967295 not found: the file declares 4294967295 pages and holds 2 [-310]"
    assert f"declared-most.jpm: {words}" in finished.stderr
    lines = [json.loads(text) for text in report_file.read_text().splitlines()]
    # Pages are reported as they end, in any order; the rest once both have.
    assert sorted((r["page"], r["status"]) for r in lines[:2]) == [(1, "done"), (2, "done")]
    assert lines[2] == {"file": str(fixtures / "declared-most.jpm"), "page": None, "output": None,
                        "status": "failed", "message": words, "milliseconds": 0.0}
    assert (lines[3]["pages"], lines[3]["done"], lines[3]["failed_files"]) == (2, 2, 1)


def _killed_writer_temporary(folder):
    """A temporary left by a writer killed while writing: its name and bytes."""
    code = ("import os, sys; from jpm.dask import _temporaries; "
            "fd, name = _temporaries.open_temporary(sys.argv[1]); os.write(fd, b'half a page'); "
            "print(name, flush=True); os.kill(os.getpid(), 9)")
    killed = subprocess.run([sys.executable, "-c", code, str(folder / "p-01.png")], capture_output=True,
                            text=True, timeout=60)
    assert killed.returncode == -signal.SIGKILL, killed.stderr
    return pathlib.Path(killed.stdout.strip())


@pytest.mark.parametrize("cleaner", ["dask", "jpm render"])
def test_a_run_removes_only_the_temporaries_whose_writer_is_gone(cleaner, client, fixtures, tmp_path):
    out = tmp_path / "out"
    out.mkdir()
    dead = _killed_writer_temporary(out)
    assert TEMPORARY.match(dead.name) and dead.read_bytes() == b"half a page"
    # A live writer's (this process), one a live process holds locked whose
    # writer is gone, and a name of another kind all stay.
    alive = out / f".p-02.png.jpm{os.getpid()}.Ab12Cd"
    held = out / (dead.name[:-6] + "Zz99Yy")
    other = out / ".p-03.png.jpmx.Ab12Cd"
    for path in alive, held, other:
        path.write_bytes(b"in use")
    with open(held, "rb") as holder:
        import fcntl
        fcntl.flock(holder, fcntl.LOCK_EX)
        if cleaner == "dask":
            report = jpm.dask.convert([fixtures / "batch" / "two.jpm"], str(out / "p-%d.png"), client=client)
            assert [r["status"] for r in report] == ["done", "done"]
        else:
            # Named as jpm render names its own, so either cleans up after the other.
            finished = subprocess.run([os.environ["JPM_COMMAND"], "render", str(fixtures / "batch" / "two.jpm"),
                                       "-o", str(out / "p-%d.png")], capture_output=True, text=True, timeout=60)
            assert finished.returncode == 0, finished.stderr
    assert sorted(p.name for p in out.iterdir()) == sorted([alive.name, held.name, other.name, "p-1.png", "p-2.png"])


def test_several_pages_to_a_tiff_name_make_one_multi_page_tiff_as_jpm_render_does(client, fixtures, tmp_path):
    # three.jpm's pages are whole; truncated.jpm's page 2 fails, so its TIFF is not written.
    files = [str(fixtures / "batch" / "three.jpm"), str(fixtures / "batch" / "truncated.jpm")]
    runs = {}
    for tool in "dask", "render":
        out = tmp_path / tool
        out.mkdir()
        report_file = tmp_path / f"{tool}.jsonl"
        line = ([sys.executable, "-m", "jpm.dask", "--scheduler", client.scheduler.address, "--format", "tiff"]
                if tool == "dask" else [os.environ["JPM_COMMAND"], "render"])
        finished = subprocess.run(line + files + ["-o", str(out / "%s.tif"), "--report", str(report_file)],
                                  capture_output=True, text=True, timeout=60)
        assert finished.returncode == 1, finished.stderr
        lines = [json.loads(text) for text in report_file.read_text().splitlines()][:-1]
        runs[tool] = sorted((r["file"], r["page"], os.path.relpath(r["output"], out), r["status"], r["message"])
                            for r in lines)
        assert sorted(p.name for p in out.iterdir()) == ["three.tif"]
    assert runs["dask"] == runs["render"]
    assert [(page, output, status) for file, page, output, status, _ in runs["dask"] if "truncated" in file] == \
        [(1, "truncated.tif", "failed"), (2, "truncated.tif", "failed")]
    written = tmp_path / "dask" / "three.tif"
    assert strict_reader_complaints(written, "tiff") == []
    info = subprocess.run(["tiffinfo", str(written)], capture_output=True, text=True, timeout=60)
    assert info.stdout.count("TIFF Directory at offset") == 3
    doc = jpm.open(fixtures / "batch" / "three.jpm")
    with Image.open(written) as image:
        for page in doc:
            image.seek(page.number - 1)
            np.testing.assert_array_equal(np.asarray(image), page.render())
            assert image.info["dpi"] == pytest.approx(page.dpi, abs=0.05)
