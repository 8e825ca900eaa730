"""What the tests share: the source tree, the built scanner and database,
the fixtures, and the scanner's own output on them."""

import json
import os
import pathlib
import subprocess

import pytest

SOURCE = pathlib.Path(__file__).resolve().parents[2]
SCANNER = os.environ.get("REELKIT_SCAN", str(SOURCE / "build" / "reelkit-scan"))
DATABASE = str(SOURCE / "data" / "reelkit.cdb")
SKIPPED = {".sh", ".probe", ".md", ".cdb"}


def fixtures():
    files = []
    for d in ("samples", "tests/data"):
        for p in (SOURCE / d).iterdir():
            if p.is_file() and p.suffix not in SKIPPED:
                files.append(str(p))
    return sorted(files)


def run_scanner(form, files):
    """The scanner's objects (--json or --ffprobe) for files, by path."""
    out = subprocess.run([SCANNER, form, *files], check=True, capture_output=True).stdout
    entries = [json.loads(line) for line in out.decode().splitlines()]
    assert len(entries) == len(files)
    return dict(zip(files, entries))


@pytest.fixture(scope="session")
def scanned():
    return run_scanner("--json", fixtures())
