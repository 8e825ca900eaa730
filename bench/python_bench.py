"""The Python package's speed, run by bench/python_bench.sh (which builds the
library, installs the package into a fresh virtual environment and passes
the paths):

1. reelkit.scan over a list of files against reelkit-scan --json over the
   same list (--files-from), both with their default threads and with one,
   best of three, warm cache; goal: within 1.5 times the scanner's time.
2. Over HTTP from an nginx of our own: a 1 GB sparse MKV, MP4 and AVI
   identified through reelkit.identify_url (64 KiB blocks): the bytes nginx
   sent and the wall time, against a plain range request for the first MB,
   and against reading the first 4 KiB through fsspec's default cache.

Usage: python_bench.py SCANNER LIST SOURCE_DIR
"""

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

import fsspec

import reelkit

scanner, listing, source = sys.argv[1], sys.argv[2], pathlib.Path(sys.argv[3])
sys.path.insert(0, str(source / "python" / "tests"))
from nginx_server import Nginx  # noqa: E402


def best(fn, runs=3):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)


paths = pathlib.Path(listing).read_text().splitlines()
n = len(paths)
print(f"== reelkit.scan against reelkit-scan --json: {n} files, warm cache, best of 3")


def run_scanner(*jobs):
    subprocess.run([scanner, "--json", *jobs, "--files-from", listing], check=True, stdout=subprocess.DEVNULL)


def run_package(jobs=None):
    for _ in reelkit.scan(paths, jobs=jobs):
        pass


run_scanner()
run_package()
rows = [
    ("reelkit-scan --json (default threads)", best(run_scanner)),
    ("reelkit.scan(paths) (default threads)", best(run_package)),
    ("reelkit-scan --json -j 1", best(lambda: run_scanner("-j", "1"))),
    ("reelkit.scan(paths, jobs=1)", best(lambda: run_package(1))),
]
for name, t in rows:
    print(f"{name:42} {t:8.3f} s {n / t:10.0f} files/s")
print(f"reelkit.scan / reelkit-scan: {rows[1][1] / rows[0][1]:.2f} (default threads), "
      f"{rows[3][1] / rows[2][1]:.2f} (one thread); goal <= 1.5")

print("== 1 GB sparse files over HTTP (nginx on 127.0.0.1), best of 5")
BIG = {
    "big.mkv": source / "tests" / "data" / "mkv_h264_aac_tags.mkv",
    "big.mp4": source / "samples" / "h264_aac.mp4",
    "big.avi": source / "samples" / "sample.avi",
}
work = pathlib.Path(tempfile.mkdtemp(prefix="reelkit-python-bench-"))
try:
    root, run = work / "root", work / "run"
    root.mkdir()
    run.mkdir()
    for name, small in BIG.items():
        shutil.copyfile(small, root / name)
        os.truncate(root / name, 1 << 30)
    server = Nginx(run, root)
    try:
        print(f"{'file':8} {'identify_url: sent':>20} {'requests':>9} {'time':>9}   "
              f"{'first MB: sent':>15} {'time':>9}   {'fsspec default, 4 KiB: sent':>28} {'time':>9}")
        for name in sorted(BIG):
            url, uri = server.url(name), "/" + name

            def identify():
                reelkit.identify_url(url)

            def first_mb():
                request = urllib.request.Request(url, headers={"Range": "bytes=0-1048575"})
                with urllib.request.urlopen(request) as response:
                    assert len(response.read()) == 1 << 20

            def fsspec_default():
                with fsspec.open(url, "rb") as f:
                    f.read(4096)

            figures = []
            for fn in (identify, first_mb, fsspec_default):
                mark = server.mark()
                fn()
                sent, asked = server.sent(mark, uri)
                figures.append((sent, sum(1 for method, _, _ in asked if method == "GET"), best(fn, 5)))
            (s1, r1, t1), (s2, _, t2), (s3, _, t3) = figures
            print(f"{name:8} {s1:>20,} {r1:>9} {t1 * 1000:7.1f} ms   {s2:>15,} {t2 * 1000:7.1f} ms   "
                  f"{s3:>28,} {t3 * 1000:7.1f} ms")
    finally:
        server.stop()
finally:
    shutil.rmtree(work)
print(f"load average: {' '.join(f'{x:.2f}' for x in os.getloadavg())}")
