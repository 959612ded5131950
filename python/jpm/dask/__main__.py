# SPDX-License-Identifier: MIT
"""python3 -m jpm.dask: convert JPM collections from a shell on any Dask scheduler."""

import argparse
import json
import sys
import time

from . import FORMATS, convert, summary


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(
        prog="python3 -m jpm.dask",
        description="Render every page of JPM files to images, one Dask task per page.")
    parser.add_argument("inputs", nargs="+", metavar="INPUT",
                        help="JPM files, or folders whose .jpm files are taken")
    parser.add_argument("-o", "--output", required=True, metavar="PATTERN",
                        help="output names with {page} and {stem}, {name} or {index}, "
                             "e.g. 'out/{stem}-{page:03d}.png'")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="a Dask scheduler (tcp://host:8786); default: a local cluster")
    parser.add_argument("--format", choices=sorted(FORMATS), default="png")
    parser.add_argument("--dpi", type=float, help="render at this resolution (default: each page's own)")
    parser.add_argument("--allow-partial", action="store_true",
                        help="write pages some of whose objects cannot be decoded, drawn without them, "
                             "and still exit 0 (reported as partial either way)")
    parser.add_argument("--overwrite", action="store_true",
                        help="convert pages whose output exists too")
    parser.add_argument("--report", metavar="FILE", help="write the report as JSON")
    parser.add_argument("-q", "--quiet", action="store_true", help="no summary line")
    options = parser.parse_args(argv)

    client = None
    if options.scheduler:
        from distributed import Client
        client = Client(options.scheduler)
    start = time.perf_counter()
    try:
        report = convert(options.inputs, options.output, client=client, dpi=options.dpi,
                         format=options.format, skip_existing=not options.overwrite,
                         allow_partial=options.allow_partial)
    except ValueError as error:
        print(f"jpm.dask: {error}", file=sys.stderr)
        return 2
    finally:
        if client is not None:
            client.close()
    elapsed = time.perf_counter() - start

    for record in report:
        if record["status"] in ("failed", "partial"):
            where = f"{record['file']} page {record['page']}" if record["page"] else record["file"]
            print(f"jpm.dask: {where}: {record['message']}", file=sys.stderr)
    if options.report:
        with open(options.report, "w", encoding="utf-8") as stream:
            json.dump(report, stream, indent=1)
    if not options.quiet:
        converted = sum(1 for r in report if r["status"] == "done")
        print(f"jpm.dask: {summary(report)} in {elapsed:.1f} s "
              f"({converted / elapsed if elapsed else 0:.1f} pages/s)", file=sys.stderr)
    lost = ("failed",) if options.allow_partial else ("failed", "partial")
    return 1 if any(r["status"] in lost for r in report) else 0


if __name__ == "__main__":
    sys.exit(main())
