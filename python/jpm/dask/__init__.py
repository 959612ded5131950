# SPDX-License-Identifier: MIT
"""Converting collections of JPM documents on a Dask cluster, by the rules
of ``jpm render``.

    >>> import jpm.dask
    >>> report = jpm.dask.convert(["scans/"], "png/%s-%d.png", recursive=True)
    >>> failed = [r for r in report if r["status"] == "failed"]

Inputs are taken as ``jpm render`` takes them: folders are walked (their
subfolders with ``recursive``) for the files that are JPM files by their
content, every other file is passed over and reported ``skipped``. Output
names are ``jpm render``'s: ``%s`` (the input's name, its path below a
walked folder), ``%d`` or ``%0Nd`` (the page), ``DIR/`` for
``DIR/%s-%d.png``; ``str.format`` fields ({stem}, {name}, {index}, {page})
work too. Paths are resolved here, on the client, and two inputs that
would write one output are refused before any work.

Every page is one task on a ``distributed.Client`` (a local cluster of
worker processes when none is given). A page that fails is reported and the
run goes on; a worker that dies has its pages taken up by the others and
run again. Each output is written under a temporary name beside its final
one and renamed when complete, so an interrupted run leaves no half-written
files and an output that existed before is never removed. Temporaries are
named as ``jpm render`` names its own, and a run removes those that killed
runs left (only ones whose writer process is gone). Only outputs that
existed before the run are skipped (``skip_existing``). Each worker process
decodes with its share of its machine's cores.

From a shell, against any scheduler (so across machines that share the
files)::

    python3 -m jpm.dask --scheduler tcp://host:8786 -r scans/ -o png/ --report run.jsonl
"""

from __future__ import annotations

import errno
import os
import time
from typing import Callable, Dict, Iterable, List, Optional, Union

from . import _temporaries
from ._inputs import Input, collect
from ._names import Pattern, check_several, find_clash, folder_pattern, names_folder
from ._report import Record, Report, record, summary_line, totals

__all__ = ["convert", "summary", "FORMATS", "Interrupted"]

#: Output formats and the Pillow writer of each.
FORMATS = {"png": "PNG", "tiff": "TIFF", "pnm": "PPM"}

# jpm.Error's status for a page drawn without some of its objects.
PARTIAL_PAGE = -2004
# The message of pages whose outcome an interrupted run did not see.
INTERRUPTED = "the run was interrupted before the page was reported"
# The message of pages not begun once a write failure stopped the run.
STOPPED = "not written: the run stopped"
# jpm.Error's status for pages a file declares but does not hold.
PAGE_NOT_FOUND = -310
# Write failures that every later output would meet too: the run stops.
_STOPPING_ERRORS = (errno.ENOSPC, errno.EDQUOT, errno.EFBIG, errno.EROFS)

PathLike = Union[str, "os.PathLike[str]"]


class Records(list):
    """The records of a run, and ``summary``: the report's summary object."""

    summary: Record = {}


class Interrupted(KeyboardInterrupt):
    """The run was interrupted; ``records`` holds what was known by then and
    the report, when one was asked for, has its summary."""

    def __init__(self, records: List[Record]) -> None:
        super().__init__("interrupted")
        self.records = records


def _failure_words(error: BaseException) -> str:
    status = getattr(error, "status", None)
    words = str(error) or type(error).__name__
    return f"{words} [{status}]" if status is not None else f"{type(error).__name__}: {words}"


def _milliseconds_since(start: float) -> float:
    return (time.perf_counter() - start) * 1000


# The tasks. They run on workers and report failures as data, so only a
# worker's death reaches the client as an exception.

def _count_pages(path: str) -> Dict[str, object]:
    import jpm

    start = time.perf_counter()
    try:
        with jpm.open(path) as doc:
            return {"pages": len(doc), "declared": doc.declared_pages}
    except OSError as error:
        # A missing file or a folder: the library's words, as jpm render gives them.
        try:
            jpm._jpm.Source.from_path(path, 0, 0, 0)
        except jpm.Error as words:
            error = words
        return {"message": _failure_words(error), "milliseconds": _milliseconds_since(start)}
    except Exception as error:  # noqa: BLE001 - every failure is the file's record
        return {"message": _failure_words(error), "milliseconds": _milliseconds_since(start)}


def _decoder_threads(processes_by_host: Optional[Dict[str, int]]) -> int:
    """This worker process's share of its machine's cores (0: the library's default)."""
    if not processes_by_host:
        return 0
    try:
        from distributed import get_worker

        host = _host_of(get_worker().address)
    except (ImportError, ValueError):
        return 0
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else (os.cpu_count() or 1)
    return max(1, cores // max(1, processes_by_host.get(host, 1)))


def _host_of(address: str) -> str:
    from distributed.comm import get_address_host

    return get_address_host(address)


def _stops_the_run(output: str, error: OSError) -> bool:
    """A full disk, a file size limit, a read-only or missing output folder."""
    folder = os.path.dirname(output) or "."
    if not os.path.isdir(folder):
        return True
    try:
        if os.statvfs(folder).f_bavail == 0:
            return True
    except OSError:
        pass
    return error.errno in _STOPPING_ERRORS


def _convert_page(path: str, page: int, output: str, format: str, dpi: Optional[float],
                  allow_partial: bool = False, processes_by_host: Optional[Dict[str, int]] = None,
                  make_folders: bool = False) -> Dict[str, object]:
    """Renders one page to `output` (absolute); its status, message and
    milliseconds, and ``stops`` when the write failed as every later one
    would. Folders are made only with `make_folders` (a DIR/ output), as
    ``jpm render`` makes them."""
    import warnings

    import jpm
    from PIL import Image

    start = time.perf_counter()
    lacks = ""
    try:
        with jpm.open(path, decoder_threads=_decoder_threads(processes_by_host)) as doc:
            sheet = doc[page - 1]
            with warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always", jpm.PartialPageWarning)
                picture = Image.fromarray(sheet.render(dpi=dpi, allow_partial=allow_partial))
            lacks = "; ".join(str(w.message) for w in caught if issubclass(w.category, jpm.PartialPageWarning))
            if make_folders:
                _make_folder(output)
            _write_atomically(output, lambda stream: picture.save(
                stream, format=FORMATS[format], dpi=(dpi, dpi) if dpi else sheet.dpi, **_SAVE_OPTIONS[format]))
        return {"status": "partial" if lacks else "done", "message": lacks,
                "milliseconds": _milliseconds_since(start)}
    except _WriteFailed as error:
        return {"status": "failed", "message": "cannot write: " + str(error),
                "milliseconds": _milliseconds_since(start), "stops": _stops_the_run(output, error.cause)}
    except Exception as error:  # noqa: BLE001
        # A page drawn without some of its objects is partial, not written.
        status = "partial" if getattr(error, "status", None) == PARTIAL_PAGE else "failed"
        return {"status": status, "message": _failure_words(error), "milliseconds": _milliseconds_since(start)}


def _convert_tiff_pages(path: str, pages: List[int], output: str, dpi: Optional[float],
                        allow_partial: bool = False, processes_by_host: Optional[Dict[str, int]] = None,
                        make_folders: bool = False) -> Dict[str, object]:
    """Renders `pages` into one multi-page TIFF, as ``jpm render`` writes
    several pages to a TIFF name without a page pattern: ``outcomes``, one
    per page, and ``stops``. A page that fails leaves the output unwritten."""
    import warnings

    import jpm
    from PIL import Image, TiffImagePlugin

    outcomes: List[Dict[str, object]] = []

    def write(stream) -> None:
        with TiffImagePlugin.AppendingTiffWriter(stream, new=True) as tiff:
            for page in pages:
                start = time.perf_counter()
                sheet = doc[page - 1]
                with warnings.catch_warnings(record=True) as caught:
                    warnings.simplefilter("always", jpm.PartialPageWarning)
                    picture = Image.fromarray(sheet.render(dpi=dpi, allow_partial=allow_partial))
                lacks = "; ".join(str(w.message) for w in caught if issubclass(w.category, jpm.PartialPageWarning))
                picture.save(tiff, format="TIFF", dpi=(dpi, dpi) if dpi else sheet.dpi, **_SAVE_OPTIONS["tiff"])
                tiff.newFrame()
                outcomes.append({"status": "partial" if lacks else "done", "message": lacks,
                                 "milliseconds": _milliseconds_since(start)})

    start = time.perf_counter()
    failure: Dict[str, object] = {}
    try:
        with jpm.open(path, decoder_threads=_decoder_threads(processes_by_host)) as doc:
            if make_folders:
                _make_folder(output)
            _write_atomically(output, write)
        return {"outcomes": outcomes}
    except _WriteFailed as error:
        failure = {"status": "failed", "message": "cannot write: " + str(error),
                   "stops": _stops_the_run(output, error.cause)}
    except Exception as error:  # noqa: BLE001
        status = "partial" if getattr(error, "status", None) == PARTIAL_PAGE else "failed"
        failure = {"status": status, "message": _failure_words(error)}
    # The page that failed says why; the others of the output were not written.
    at = min(len(outcomes), len(pages) - 1)
    failed = {"status": "failed", "message": f"not written: page {pages[at]} of the same output failed",
              "milliseconds": 0.0}
    every = [dict(failed, milliseconds=outcome["milliseconds"]) for outcome in outcomes[:at]]
    every.append({"status": failure["status"], "message": failure["message"],
                  "milliseconds": _milliseconds_since(start) - sum(float(o["milliseconds"]) for o in outcomes[:at])})
    every += [failed] * (len(pages) - at - 1)
    return {"outcomes": every, "stops": bool(failure.get("stops"))}


# Fast deflate, as the jpm command writes by default.
_SAVE_OPTIONS = {"png": {"compress_level": 1}, "tiff": {"compression": "tiff_adobe_deflate"}, "pnm": {}}


def _make_folder(output: str) -> None:
    try:
        os.makedirs(os.path.dirname(output) or ".", exist_ok=True)
    except OSError as error:
        raise _WriteFailed(f"cannot make the folder {os.path.dirname(output)}: "
                           f"{os.strerror(error.errno or 0)}", error) from None


def _write_atomically(output: str, write: Callable) -> None:
    """`write(stream)` into a temporary beside `output`, renamed over it when
    complete; a failure removes the temporary and leaves `output` as it was."""
    try:
        fd, temporary = _temporaries.open_temporary(output)
    except OSError as error:
        raise _WriteFailed(f"cannot create a file in {os.path.dirname(output) or '.'}: "
                           f"{os.strerror(error.errno or 0)}", error) from None
    try:
        with os.fdopen(fd, "r+b", closefd=False) as stream:
            write(stream)
        _temporaries.complete(fd, temporary, output)
        temporary = ""
    except OSError as error:
        raise _WriteFailed(os.strerror(error.errno or 0) if error.errno else str(error), error) from None
    finally:
        os.close(fd)
        if temporary:
            try:
                os.unlink(temporary)
            except OSError:
                pass


class _WriteFailed(Exception):
    """An output that could not be written, in jpm render's words."""

    def __init__(self, words: str, cause: OSError) -> None:
        super().__init__(words)
        self.cause = cause


def _local_client():
    from distributed import Client, LocalCluster

    cluster = LocalCluster(processes=True, threads_per_worker=1, dashboard_address=":0")
    return Client(cluster), cluster


def _check_options(dpi, format) -> None:
    if dpi is not None and (isinstance(dpi, bool) or not isinstance(dpi, (int, float))
                            or not 1 <= dpi < 2**31):
        raise ValueError(f"dpi must be a positive number, not {dpi!r}")
    if format not in FORMATS:
        raise ValueError(f"format must be one of {', '.join(FORMATS)}, not {format!r}")


def convert(inputs: Union[PathLike, Iterable[PathLike]], output_pattern: str, client=None,
            dpi: Optional[float] = None, format: str = "png", skip_existing: bool = True,
            progress: Optional[Callable[[Record], None]] = None,
            allow_partial: bool = False, recursive: bool = False,
            report: Optional[PathLike] = None) -> List[Record]:
    """Renders every page of every input to an image file, one Dask task per page.

    ``inputs``: JPM files, or folders walked for the JPM files in them (and
    in their subfolders with ``recursive``); other files in a folder are
    passed over ("skipped", ``page`` None). ``output_pattern``: ``jpm
    render``'s output name (``%s``, ``%d``/``%0Nd``, ``DIR/``) or
    ``str.format`` fields ({stem}, {name}, {index}, {page}); several pages
    to a TIFF name without a page pattern make one multi-page TIFF. Folders
    are made only for ``DIR/``; a missing one, like a full disk, stops the
    run: pages not begun are "failed" with STOPPED.
    ``client``: a ``distributed.Client``; None starts a local cluster for the run.
    ``format``: "png", "tiff" or "pnm". ``skip_existing``: leave pages whose
    output exists before the run ("skipped"). ``progress`` is called with each
    record as it comes. ``report``: a file for ``jpm render``'s JSON Lines
    report, written as the run goes. ``dpi``: render at that resolution (from
    each page's own; a page without one fails); None keeps each page's size.
    A page some of whose objects cannot be decoded is "partial": not written,
    or with ``allow_partial`` written without them; its message names them.

    Returns the report's records: files passed over first, then one per
    page in input and page order, each a dict of ``file``, ``page``,
    ``output``, ``status`` ("done", "skipped", "partial" or "failed"),
    ``message`` and ``milliseconds`` (on the worker). A file that cannot be
    opened gives one record with ``page`` None. Raises ValueError for a
    request that cannot be run (nothing is done), and Interrupted (a
    KeyboardInterrupt) when the run is interrupted.
    """
    _check_options(dpi, format)
    if isinstance(inputs, (str, os.PathLike)):
        inputs = [inputs]
    arguments = [os.fspath(item) for item in inputs]
    started = time.perf_counter()
    files, skipped = collect(arguments, recursive)
    if not files:
        raise ValueError("no JPM file found" + (f" ({len(skipped)} other files skipped)" if skipped else ""))
    text = folder_pattern(output_pattern, format) if names_folder(output_pattern) else output_pattern
    pattern = Pattern(text)
    check_several(pattern, len(arguments) > 1 or any(os.path.isdir(a) for a in arguments))

    stream = open(report, "w", encoding="utf-8", errors="replace") if report is not None else None
    owned = None
    try:
        if client is None:
            client, owned = _local_client()
        run = _Run(client, files, pattern, format, skip_existing, dpi, allow_partial, progress, Report(stream))
        run.unreadable = sum(1 for entry in skipped if entry.unreadable)
        run.make_folders = names_folder(output_pattern)
        for entry in skipped:
            # A file or folder that cannot be read may hold pages: the run fails.
            run.keep(record(entry.name, None, None, "failed", entry.reason) if entry.unreadable
                     else record(entry.name, None, None, "skipped", "not taken: " + entry.reason))
        try:
            run.execute()
        except KeyboardInterrupt:
            run.finish(time.perf_counter() - started)
            raise Interrupted(run.records()) from None
        run.finish(time.perf_counter() - started)
        return run.records()
    finally:
        if stream is not None:
            stream.close()
        if owned is not None:
            client.close()
            owned.close()


class _Run:
    """One run on a client: files counted on the workers, every output
    planned and checked before any page is written, then the pages."""

    def __init__(self, client, files: List[Input], pattern: Pattern, format: str, skip_existing: bool,
                 dpi, allow_partial: bool, progress, report: Report) -> None:
        self.client = client
        self.files = files
        self.pattern = pattern
        self.format = format
        self.skip_existing = skip_existing
        self.dpi = dpi
        self.allow_partial = allow_partial
        self.progress = progress
        self.report = report
        self._skipped_files: List[Record] = []
        self.unreadable = 0
        self._kept: Dict[tuple, Record] = {}
        self.undelivered: List[tuple] = []
        self._rendering: Dict[int, int] = {}  # per file: its pages not yet reported
        self.make_folders = False
        self.stopped = False

    def keep(self, entry: Record, at: Optional[tuple] = None, tell: bool = True) -> None:
        if at is None:
            self._skipped_files.append(entry)
        else:
            self._kept[at] = entry
        self.report.write(entry)
        if tell and self.progress is not None:
            self.progress(entry)

    def records(self) -> Records:
        kept = Records(self._skipped_files + [self._kept[key] for key in sorted(self._kept)])
        kept.summary = getattr(self, "summary", {})
        return kept

    def finish(self, seconds: float) -> None:
        self.summary = totals(self.records(), len(self.files), seconds, self.unreadable)
        self.report.finish(self.summary)

    def _counts(self) -> List[Optional[Dict[str, object]]]:
        from distributed import wait

        futures = self.client.map(_count_pages, [f.path for f in self.files], pure=False)
        wait(futures)
        counts: List[Optional[Dict[str, object]]] = []
        for index, future in enumerate(futures):
            try:
                counts.append(future.result())
            except Exception as error:  # noqa: BLE001 - a worker died or the task was lost
                counts.append({"message": _failure_words(error), "milliseconds": 0.0})
            future.release()
        return counts

    def _processes_by_host(self) -> Dict[str, int]:
        hosts: Dict[str, int] = {}
        for address in self.client.scheduler_info().get("workers", {}):
            try:
                host = _host_of(address)
            except ValueError:
                continue
            hosts[host] = hosts.get(host, 0) + 1
        return hosts

    def execute(self) -> None:
        from distributed import as_completed

        counts = self._counts()
        planned = []
        for index, (file, count) in enumerate(zip(self.files, counts)):
            if "pages" not in count:
                self.keep(record(file.name, None, None, "failed", str(count["message"]), float(count["milliseconds"])),
                          (index, 0))
                continue
            pages = list(range(1, int(count["pages"]) + 1))
            planned.append((index, file, self.pattern.names(file, index, pages, len(pages), self.format)))
            declared = int(count.get("declared", len(pages)))
            if declared > len(pages):
                # Reported once, after the file's pages, as jpm render does.
                self.undelivered.append((index, file, f"pages {len(pages) + 1}-{declared} not found: the file "
                                         f"declares {declared} pages and holds {len(pages)} [{PAGE_NOT_FOUND}]"))
        clash = find_clash([(file, names) for _, file, names in planned])
        if clash:
            raise ValueError(clash)

        processes = self._processes_by_host()
        to_render = []
        for index, file, names in planned:
            for name, pages in _outputs(names):
                target = os.path.abspath(name)
                # Only what existed before the run is skipped: a page whose
                # worker died runs again and writes its output anew.
                if self.skip_existing and os.path.lexists(target):
                    for page in pages:
                        self.keep(record(file.name, page, name, "skipped"), (index, page))
                    continue
                to_render.append((index, file, pages, name, target))
        # What killed runs left in the output folders, each folder read once.
        folders = sorted({os.path.dirname(target) for *_, target in to_render})
        for folder in folders:
            _temporaries.remove_stale(folder)
        jobs = {}
        tasks = []
        for index, file, pages, name, target in to_render:
            if len(pages) == 1:
                task = self.client.submit(_convert_page, file.path, pages[0], target, self.format, self.dpi,
                                          self.allow_partial, processes, self.make_folders, pure=False)
            else:
                task = self.client.submit(_convert_tiff_pages, file.path, pages, target, self.dpi,
                                          self.allow_partial, processes, self.make_folders, pure=False)
            jobs[task.key] = (index, file, pages, name)
            self._rendering[index] = self._rendering.get(index, 0) + len(pages)
            tasks.append(task)
        for index in [index for index, _, _ in self.undelivered]:
            self._page_ended(index, 0)
        try:
            for future in as_completed(tasks, with_results=False):
                if future.key not in jobs:
                    continue
                index, file, pages, name = jobs.pop(future.key)
                try:
                    outcome = future.result()
                except Exception as error:  # noqa: BLE001 - a worker died too often, or the task was lost
                    outcome = {"status": "failed", "message": _failure_words(error), "milliseconds": 0.0}
                finally:
                    future.release()
                for page, each in zip(pages, outcome.get("outcomes", [outcome] * len(pages))):
                    self.keep(record(file.name, page, name, str(each["status"]), str(each["message"]),
                                     float(each["milliseconds"])), (index, page))
                self._page_ended(index, len(pages))
                if outcome.get("stops") and not self.stopped:
                    self._stop(tasks, jobs)
            self._remove_stale(folders)
        except KeyboardInterrupt:
            self._remove_stale(folders)
            self.client.cancel(tasks)
            for index, file, pages, name in jobs.values():
                # A page that was being rendered may still be written.
                for page in pages:
                    self.keep(record(file.name, page, name, "failed", INTERRUPTED), (index, page), tell=False)
                self._page_ended(index, len(pages), tell=False)
            raise

    @staticmethod
    def _remove_stale(folders) -> None:
        """Again at the end: a worker killed during this run left its temporary."""
        for folder in folders:
            _temporaries.remove_stale(folder)

    def _page_ended(self, index: int, ended: int = 1, tell: bool = True) -> None:
        """Once a file's last page is reported, the pages it declares but
        does not hold are, as jpm render reports them."""
        left = self._rendering.get(index, 0) - ended
        self._rendering[index] = left
        if left > 0:
            return
        for at, file, words in [entry for entry in self.undelivered if entry[0] == index]:
            self.undelivered.remove((at, file, words))
            self.keep(record(file.name, None, None, "failed", words), (index, _AFTER_PAGES), tell=tell)

    def _stop(self, tasks, jobs) -> None:
        """Every page not begun fails "not written"; those in flight report as they end."""
        self.stopped = True
        waiting = {key for key, state in self._states(jobs).items() if state not in ("processing", "memory")}
        self.client.cancel([task for task in tasks if task.key in waiting])
        for key in sorted(waiting, key=lambda key: (jobs[key][0], jobs[key][2][0])):
            index, file, pages, name = jobs.pop(key)
            for page in pages:
                self.keep(record(file.name, page, name, "failed", STOPPED), (index, page))
            self._page_ended(index, len(pages))

    def _states(self, jobs) -> Dict[str, str]:
        keys = list(jobs)

        def states(dask_scheduler, keys):
            return {key: dask_scheduler.tasks[key].state if key in dask_scheduler.tasks else "forgotten"
                    for key in keys}

        return self.client.run_on_scheduler(states, keys=keys)


def _outputs(names: List[str]) -> List[tuple]:
    """(name, its pages) in page order: a multi-page TIFF's name comes once."""
    grouped: Dict[str, List[int]] = {}
    for page, name in enumerate(names, start=1):
        grouped.setdefault(name, []).append(page)
    return list(grouped.items())


# The key of a file's record that comes after its pages.
_AFTER_PAGES = 1 << 40


def summary(report: List[Record]) -> str:
    """One line: pages done, skipped, partial and failed, and the files
    passed over or failed whole."""
    line = summary_line(totals(report, len({r["file"] for r in report if not _passed_over(r)}), 0))
    return line[len("jpm.dask: "):line.rindex(";")]


def _passed_over(entry: Record) -> bool:
    return entry["page"] is None and entry["status"] == "skipped"
