# SPDX-License-Identifier: MIT
"""The run's report as ``jpm render --report`` writes it: JSON Lines, one
object per page (or per file failed or passed over) as its outcome is known,
flushed at once so an interrupted run keeps its lines, and a summary object
at the end; and the summary line of stderr."""

from __future__ import annotations

import json
from typing import Dict, List, Optional, TextIO

Record = Dict[str, object]
STATUSES = ("done", "skipped", "partial", "failed")


def record(file: str, page: Optional[int], output: Optional[str], status: str, message: str = "",
           milliseconds: float = 0.0) -> Record:
    return {"file": file, "page": page, "output": output, "status": status, "message": message,
            "milliseconds": round(milliseconds, 1)}


def totals(records: List[Record], files: int, seconds: float, unreadable: int = 0) -> Record:
    """The summary object; `unreadable` files and folders of walks are among
    the failed records but no input's."""
    pages = [r for r in records if r["page"] is not None]
    counts = {status: sum(1 for r in pages if r["status"] == status) for status in STATUSES}
    return {"files": files, "pages": len(pages), **counts,
            "failed_files": sum(1 for r in records if r["page"] is None and r["status"] == "failed") - unreadable,
            "skipped_files": sum(1 for r in records if r["page"] is None and r["status"] == "skipped"),
            "unreadable": unreadable, "seconds": round(seconds, 3)}


def summary_line(summary: Record, interrupted: bool = False, not_begun: int = 0) -> str:
    line = f"jpm.dask: {summary['files']} files"
    if summary["failed_files"]:
        line += f" ({summary['failed_files']} failed whole)"
    line += (f", {summary['pages']} pages: {summary['done']} done, {summary['skipped']} skipped, "
             f"{summary['partial']} partial, {summary['failed']} failed")
    if summary["skipped_files"]:
        line += f"; {summary['skipped_files']} other files skipped"
    if summary["unreadable"]:
        line += f"; {summary['unreadable']} files or folders unreadable"
    if interrupted:
        line += "; interrupted" + (f", {not_begun} outputs not begun" if not_begun else "")
    elif not_begun:
        line += f"; the run stopped, {not_begun} outputs not begun"
    return line + f"; {summary['seconds']:.1f} s"


class Report:
    """Lines to `stream` (None: nowhere) as records come."""

    def __init__(self, stream: Optional[TextIO]) -> None:
        self._stream = stream

    def write(self, entry: Record) -> None:
        if self._stream is not None:
            self._stream.write(json.dumps(entry, ensure_ascii=False, separators=(",", ":")) + "\n")
            self._stream.flush()

    def finish(self, summary: Record) -> None:
        self.write(summary)
