"""reelkit over the built library: identify() on paths, open files and
io.BytesIO gives exactly the scanner's JSON objects; scan() keeps the order;
failures raise ReelkitError."""

import io
import json
import os
import pathlib
import subprocess

import pytest

import reelkit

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


@pytest.fixture(scope="module")
def scanned():
    files = fixtures()
    out = subprocess.run([SCANNER, "--json", *files], check=True, capture_output=True).stdout
    entries = [json.loads(line) for line in out.decode().splitlines()]
    assert len(entries) == len(files)
    return dict(zip(files, entries))


def test_identify_path_open_file_and_bytes_equal_the_scanner(scanned):
    assert len(scanned) >= 20
    for path, expected in scanned.items():
        assert reelkit.identify(path, database=DATABASE) == expected
        with open(path, "rb") as f:
            assert reelkit.identify(f, database=DATABASE) == expected
        data = io.BytesIO(pathlib.Path(path).read_bytes())
        data.name = path
        assert reelkit.identify(data, database=DATABASE) == expected


def test_scan_keeps_the_order_and_reports_failures_in_place(scanned, tmp_path):
    files = list(scanned)
    missing = str(tmp_path / "missing.mkv")
    paths = files[::-1] + [missing] + files
    got = list(reelkit.scan(paths, jobs=3, database=DATABASE))
    assert [g["path"] for g in got] == paths
    assert got[len(files)] == {"path": missing, "error": f'Can\'t open file "{missing}".'}
    assert got[:len(files)] == [scanned[p] for p in files[::-1]]
    assert got[len(files) + 1:] == [scanned[p] for p in files]


class Broken(io.RawIOBase):
    """A file object whose reads fail after the first few bytes."""

    def __init__(self, data):
        self.data = data
        self.pos = 0

    def seek(self, offset, whence=0):
        self.pos = {0: offset, 1: self.pos + offset, 2: len(self.data) + offset}[whence]
        return self.pos

    def tell(self):
        return self.pos

    def read(self, n=-1):
        if self.pos >= 16:
            raise OSError("connection reset")
        chunk = self.data[self.pos:self.pos + n]
        self.pos += len(chunk)
        return chunk


def test_errors_raise_reelkit_error(tmp_path):
    with pytest.raises(reelkit.ReelkitError) as e:
        reelkit.identify(str(tmp_path / "missing.avi"))
    assert e.value.status == 2 and e.value.path.endswith("missing.avi")
    with pytest.raises(reelkit.ReelkitError) as e:
        reelkit.identify(str(tmp_path))
    assert e.value.status == 3
    sample = (SOURCE / "samples" / "sample.avi").read_bytes()
    with pytest.raises(reelkit.ReelkitError) as e:
        reelkit.identify(Broken(sample))
    assert e.value.status == 5 and "connection reset" in str(e.value)
    # A file object that ends before the size its seek to the end gave.
    short = Broken(sample[:100])
    short.read = lambda n=-1, f=short: f.data[f.pos:f.pos + n]
    short.seek = lambda offset, whence=0, f=short: Broken.seek(f, offset + (len(sample) - 100 if whence == 2 else 0), whence)
    with pytest.raises(reelkit.ReelkitError) as e:
        reelkit.identify(short)
    assert e.value.status == 5


def test_version():
    assert reelkit.version() == "1.02"
