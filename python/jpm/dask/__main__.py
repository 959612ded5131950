# SPDX-License-Identifier: MIT
"""python3 -m jpm.dask: convert JPM collections from a shell on any Dask
scheduler, with the inputs, output names, report, summary and exit codes of
``jpm render``."""

import argparse
import signal
import sys
import time

from . import FORMATS, INTERRUPTED, STOPPED, Interrupted, convert
from ._report import summary_line

# jpm render's exit codes; a run ended by a signal exits 128 + its number.
EXIT_FAILED = 1
EXIT_USAGE = 2
EXIT_CANNOT_WRITE = 3


class _Stop:
    """The signal that ended the run: SIGINT comes as KeyboardInterrupt,
    SIGTERM is made to."""

    number = int(signal.SIGINT)

    @classmethod
    def terminate(cls, number, _frame) -> None:
        cls.number = number
        raise KeyboardInterrupt


def _parser() -> argparse.ArgumentParser:
    parser = argparse.ArgumentParser(
        prog="python3 -m jpm.dask",
        description="Render every page of JPM files to images, one Dask task per page.")
    parser.add_argument("inputs", nargs="+", metavar="INPUT",
                        help="JPM files, or folders walked for the JPM files in them")
    parser.add_argument("-o", "--output", required=True, metavar="PATTERN",
                        help="output names as jpm render takes them: %%s the input's name (its path below "
                             "a walked folder), %%d or %%0Nd the page, DIR/ for DIR/%%s-%%d.png; "
                             "{stem}, {name}, {index} and {page} work too")
    parser.add_argument("-r", "--recursive", action="store_true", help="walk folders' subfolders too")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="a Dask scheduler (tcp://host:8786); default: a local cluster")
    parser.add_argument("--format", choices=sorted(FORMATS), default="png")
    parser.add_argument("--dpi", type=float, help="render at this resolution (default: each page's own)")
    parser.add_argument("--allow-partial", action="store_true",
                        help="write pages some of whose objects cannot be decoded, drawn without them, "
                             "and still exit 0 (reported as partial either way)")
    parser.add_argument("--overwrite", action="store_true",
                        help="convert pages whose output exists too")
    parser.add_argument("--report", metavar="FILE",
                        help="write the report as JSON Lines as the run goes, as jpm render does")
    parser.add_argument("-q", "--quiet", action="store_true", help="no summary line")
    return parser


def _print_losses(records) -> None:
    said = set()
    for entry in records:
        if entry["status"] not in ("failed", "partial") or entry["message"] in (INTERRUPTED, STOPPED):
            continue
        if str(entry["message"]).startswith("not written: "):
            continue  # the output's failing page says why
        if str(entry["message"]).startswith("cannot write: "):
            # Named by its output, as jpm render names it; a failure that
            # stopped the run is met by the outputs in flight too: said once.
            if entry["message"] in said:
                continue
            said.add(entry["message"])
            where = entry["output"]
        else:
            where = f"{entry['file']}: page {entry['page']}" if entry["page"] else entry["file"]
        print(f"jpm.dask: {where}: {entry['message']}", file=sys.stderr)


def main(argv=None) -> int:
    options = _parser().parse_args(argv)
    signal.signal(signal.SIGTERM, _Stop.terminate)
    client = None
    start = time.perf_counter()
    interrupted = False
    try:
        if options.scheduler:
            from distributed import Client
            client = Client(options.scheduler)
        records = convert(options.inputs, options.output, client=client, dpi=options.dpi,
                          format=options.format, skip_existing=not options.overwrite,
                          allow_partial=options.allow_partial, recursive=options.recursive,
                          report=options.report)
    except ValueError as error:
        print(f"jpm.dask: {error}", file=sys.stderr)
        return EXIT_USAGE if "no JPM file found" not in str(error) else EXIT_FAILED
    except OSError as error:
        print(f"jpm.dask: {error}", file=sys.stderr)
        return EXIT_FAILED
    except Interrupted as stop:
        records, interrupted = stop.records, True
    finally:
        if client is not None:
            client.close()
    _print_losses(records)
    not_begun = sum(1 for r in records if r["message"] in (STOPPED, INTERRUPTED))
    if not options.quiet or interrupted:
        summary = dict(records.summary, seconds=time.perf_counter() - start)
        print(summary_line(summary, interrupted, not_begun), file=sys.stderr)
    if interrupted:
        return 128 + _Stop.number
    if not_begun or any(str(r["message"]).startswith("cannot write: ") for r in records):
        return EXIT_CANNOT_WRITE
    lost = ("failed",) if options.allow_partial else ("failed", "partial")
    return EXIT_FAILED if any(r["status"] in lost for r in records) else 0


if __name__ == "__main__":
    sys.exit(main())
