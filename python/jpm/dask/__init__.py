# SPDX-License-Identifier: MIT
"""Converting collections of JPM documents on a Dask cluster.

    >>> import jpm.dask
    >>> report = jpm.dask.convert(["scans/"], "png/{stem}-{page:03d}.png")
    >>> failed = [r for r in report if r["status"] == "failed"]

Every page is one task on a ``distributed.Client`` (a local cluster of
worker processes when none is given). A page that fails is reported and the
run goes on; a worker that dies has its pages taken up by the others. Each
output is written under a temporary name beside its final one and renamed
when complete, so an interrupted run leaves no half-written files and a
rerun with ``skip_existing=True`` converts only what is missing.

From a shell, against any scheduler (so across machines that share the
files)::

    python3 -m jpm.dask --scheduler tcp://host:8786 scans/ -o 'png/{stem}-{page}.png'
"""

from __future__ import annotations

import os
import pathlib
import time
from typing import Callable, Dict, Iterable, List, Optional, Union

__all__ = ["convert", "summary", "FORMATS"]

#: Output formats and the Pillow writer of each.
FORMATS = {"png": "PNG", "tiff": "TIFF", "pnm": "PPM"}

# jpm.Error's status for a page drawn without some of its objects.
PARTIAL_PAGE = -2004

Record = Dict[str, object]
PathLike = Union[str, "os.PathLike[str]"]


def _expand(inputs: Iterable[PathLike]) -> List[str]:
    """Files as given; folders give their .jpm files, sorted."""
    if isinstance(inputs, (str, os.PathLike)):
        inputs = [inputs]
    files = []
    for item in inputs:
        path = pathlib.Path(item)
        if path.is_dir():
            files.extend(str(p) for p in sorted(path.iterdir())
                         if p.suffix.lower() == ".jpm" and p.is_file())
        else:
            files.append(str(path))
    return files


def _output_name(pattern: str, file: str, index: int, page: int) -> str:
    path = pathlib.Path(file)
    return pattern.format(stem=path.stem, name=path.name, index=index, page=page)


def _check_pattern(pattern: str, files: List[str]) -> None:
    try:
        names = [_output_name(pattern, f, i, 1) for i, f in enumerate(files)]
        if _output_name(pattern, "x", 0, 1) == _output_name(pattern, "x", 0, 2):
            raise ValueError(f"the output pattern {pattern!r} has no {{page}} field")
    except (KeyError, IndexError) as error:
        raise ValueError(f"the output pattern {pattern!r} has an unknown field {error}; "
                         "use {stem}, {name}, {index} and {page}") from None
    if len(set(names)) != len(names):
        raise ValueError(f"the output pattern {pattern!r} gives several inputs the same "
                         "names; use {stem}, {name} or {index}")


def _record(file, page, output, status, message="", seconds=0.0) -> Record:
    return {"file": file, "page": page, "output": output, "status": status,
            "message": message, "seconds": seconds}


def _failure_words(error: BaseException) -> str:
    status = getattr(error, "status", None)
    words = str(error) or type(error).__name__
    return f"{words} (status {status})" if status is not None else f"{type(error).__name__}: {words}"


# The tasks. They run on workers and report failures as data, so only a
# worker's death reaches the client as an exception.

def _count_pages(file: str) -> Record:
    import jpm

    start = time.perf_counter()
    try:
        with jpm.open(file) as doc:
            return {"pages": len(doc)}
    except Exception as error:  # noqa: BLE001 - every failure is the file's record
        return _record(file, None, None, "failed", _failure_words(error),
                       time.perf_counter() - start)


def _convert_page(file: str, page: int, output: str, format: str, skip_existing: bool,
                  dpi: Optional[float], allow_partial: bool = False) -> Record:
    import warnings

    import jpm
    from PIL import Image

    start = time.perf_counter()
    if skip_existing and os.path.exists(output):
        return _record(file, page, output, "skipped", "exists")
    # One name per output: a task run again after its worker died writes
    # over what the dead one left.
    partial = output + ".part"
    lacks = ""
    try:
        with jpm.open(file) as doc:
            sheet = doc[page - 1]
            with warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always", jpm.PartialPageWarning)
                picture = Image.fromarray(sheet.render(dpi=dpi, allow_partial=allow_partial))
            lacks = "; ".join(str(w.message) for w in caught if issubclass(w.category, jpm.PartialPageWarning))
            os.makedirs(os.path.dirname(output) or ".", exist_ok=True)
            # Fast deflate, as the jpm command writes by default.
            options = {"png": {"compress_level": 1}, "tiff": {"compression": "tiff_adobe_deflate"},
                       "pnm": {}}[format]
            picture.save(partial, format=FORMATS[format], dpi=(dpi, dpi) if dpi else sheet.dpi,
                         **options)
        os.replace(partial, output)
        return _record(file, page, output, "partial" if lacks else "done", lacks,
                       time.perf_counter() - start)
    except Exception as error:  # noqa: BLE001
        try:
            os.unlink(partial)
        except OSError:
            pass
        # A page drawn without some of its objects is partial, not written.
        status = "partial" if getattr(error, "status", None) == PARTIAL_PAGE else "failed"
        return _record(file, page, output, status, _failure_words(error),
                       time.perf_counter() - start)


def _local_client():
    from distributed import Client, LocalCluster

    cluster = LocalCluster(processes=True, threads_per_worker=1, dashboard_address=":0")
    return Client(cluster), cluster


def convert(inputs: Iterable[PathLike], output_pattern: str, client=None,
            dpi: Optional[float] = None, format: str = "png", skip_existing: bool = True,
            progress: Optional[Callable[[Record], None]] = None,
            allow_partial: bool = False) -> List[Record]:
    """Renders every page of every input to an image file, one Dask task per page.

    ``inputs``: JPM files, or folders whose ``.jpm`` files are taken.
    ``output_pattern``: a ``str.format`` pattern with ``{page}`` (from 1) and,
    for several inputs, ``{stem}``, ``{name}`` or ``{index}``; folders are made.
    ``client``: a ``distributed.Client``; None starts a local cluster for the run.
    ``format``: "png", "tiff" or "pnm". ``skip_existing``: leave pages whose
    output exists ("skipped"). ``progress`` is called with each record as it comes.
    ``dpi``: render at that resolution (from each page's own; a page without
    one fails); None keeps each page's size. A page some of whose objects
    cannot be decoded is "partial": not written, or with ``allow_partial``
    written without them; its message names them.

    Returns one record per page, in input and page order: a dict of
    ``file``, ``page``, ``output``, ``status`` ("done", "skipped", "partial"
    or "failed"), ``message`` and ``seconds`` (on the worker). A file that cannot
    be opened gives one record with ``page`` None.
    """
    if dpi is not None and (isinstance(dpi, bool) or not isinstance(dpi, (int, float))
                            or not 1 <= dpi < 2**31):
        raise ValueError(f"dpi must be a positive number, not {dpi!r}")
    if format not in FORMATS:
        raise ValueError(f"format must be one of {', '.join(FORMATS)}, not {format!r}")
    files = _expand(inputs)
    _check_pattern(output_pattern, files)

    owned = None
    if client is None:
        client, owned = _local_client()
    try:
        return _run(client, files, output_pattern, format, skip_existing, dpi, progress, allow_partial)
    finally:
        if owned is not None:
            client.close()
            owned.close()


def _run(client, files, pattern, format, skip_existing, dpi, progress, allow_partial) -> List[Record]:
    from distributed import as_completed

    records: Dict[tuple, Record] = {}
    jobs = {}
    counts = client.map(_count_pages, files, pure=False)
    for index, future in enumerate(counts):
        jobs[future.key] = (index, None)
    pending = as_completed(counts, with_results=False)

    def keep(record, index, page):
        records[(index, page or 0)] = record
        if progress is not None:
            progress(record)

    for future in pending:
        index, page = jobs.pop(future.key)
        file = files[index]
        output = _output_name(pattern, file, index, page) if page else None
        try:
            result = future.result()
        except Exception as error:  # noqa: BLE001 - a worker died or the task was lost
            keep(_record(file, page, output, "failed", _failure_words(error)), index, page)
            continue
        finally:
            future.release()
        if page is not None or "pages" not in result:
            keep(result, index, page)
            continue
        for number in range(1, result["pages"] + 1):
            name = _output_name(pattern, file, index, number)
            task = client.submit(_convert_page, file, number, name, format, skip_existing, dpi, allow_partial,
                                 pure=False)
            jobs[task.key] = (index, number)
            pending.add(task)
    return [records[key] for key in sorted(records)]


def summary(report: List[Record]) -> str:
    """One line: pages done, skipped, partial and failed."""
    counts = {status: sum(1 for r in report if r["status"] == status)
              for status in ("done", "skipped", "partial", "failed")}
    return (f"{len(report)} pages: {counts['done']} done, {counts['skipped']} skipped, "
            f"{counts['partial']} partial, {counts['failed']} failed")
