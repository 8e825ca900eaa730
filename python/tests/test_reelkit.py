"""reelkit over the built library: identify() on paths, open files and
io.BytesIO gives exactly the scanner's JSON objects (and with ffprobe=True
those of reelkit-scan --ffprobe); scan() keeps the order; failures, and file
objects that misbehave, raise ReelkitError; the package imports without
Dask or fsspec."""

import io
import os
import pathlib
import subprocess
import sys

import pytest

import reelkit
from conftest import DATABASE, SOURCE, fixtures, run_scanner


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


def test_ffprobe_form_equals_the_scanners():
    expected = run_scanner("--ffprobe", fixtures())
    shapes = set()
    for path, entry in expected.items():
        shapes.add("error" in entry)
        assert reelkit.identify(path, ffprobe=True, database=DATABASE) == entry
        with open(path, "rb") as f:
            assert reelkit.identify(f, ffprobe=True, database=DATABASE) == entry
    assert shapes == {True, False}  # media and ffprobe's error object both met
    assert [e for e in reelkit.scan(list(expected), ffprobe=True, database=DATABASE)] == list(expected.values())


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
    # A stream that cannot seek (a pipe, a streamed download).
    read_end, write_end = os.pipe()
    os.close(write_end)
    with os.fdopen(read_end, "rb") as pipe:
        with pytest.raises(reelkit.ReelkitError) as e:
            reelkit.identify(pipe)
    assert e.value.status == 5 and "seek" in str(e.value).lower()


class Lying(io.BytesIO):
    """A file object whose read gives what no buffer of the asked length
    holds: more bytes than asked, or text."""

    def __init__(self, data, give):
        super().__init__(data)
        self.give = give

    def read(self, n=-1):
        return self.give(super().read(n), n)


@pytest.mark.parametrize("give, why", [
    (lambda data, n: data + b"\0" * 4096, "gave"),
    (lambda data, n: data.decode("latin-1"), "not bytes"),
    (lambda data, n: None, "not bytes"),
])
def test_a_read_that_does_not_fit_the_buffer_fails_cleanly(give, why):
    sample = (SOURCE / "samples" / "sample.avi").read_bytes()
    with pytest.raises(reelkit.ReelkitError) as e:
        reelkit.identify(Lying(sample, give))
    assert e.value.status == 5 and why in str(e.value)


def test_imports_without_dask_or_fsspec():
    # reelkit.dask and the remote files load their modules on first use only.
    code = ("import sys\n"
            "for m in ('dask', 'distributed', 'fsspec', 'pandas'): sys.modules[m] = None\n"
            "import reelkit\n"
            f"print(reelkit.identify({str(SOURCE / 'samples' / 'sample.avi')!r})['format']['short_name'])\n"
            "try:\n"
            "    import reelkit.dask\n"
            "except ImportError:\n"
            "    print('no dask')\n")
    out = subprocess.run([sys.executable, "-c", code], check=True, capture_output=True, text=True).stdout
    assert out.split() == ["AVI", "no", "dask"]


def test_version():
    assert reelkit.version() == "1.02"
