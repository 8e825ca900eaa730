"""Files over HTTP and on a cluster, with real parts that the tests start and
stop: an nginx of their own on 127.0.0.1 serves the fixtures and three 1 GB
sparse files (MKV, MP4, AVI). Identified through fsspec, every file gives
the scanner's dict (its "path" the URL); for each 1 GB file nginx sends at
most the header budget; a distributed.LocalCluster of two worker processes
scans every fixture through reelkit.dask.scan and gets the scanner's
dicts."""

import os
import pathlib
import shutil

import dask
import distributed
import fsspec
import pytest

import reelkit
import reelkit.dask
from conftest import DATABASE, SOURCE, run_scanner
from nginx_server import Nginx

GIB = 1 << 30
HEADER_BUDGET = 256 * 1024
# Small fixtures made into 1 GB files: each keeps its header and what lies
# behind it, and the rest is a hole. The MP4 has its moov before the media.
BIG = {
    "big.mkv": SOURCE / "tests" / "data" / "mkv_h264_aac_tags.mkv",
    "big.mp4": SOURCE / "samples" / "h264_aac.mp4",
    "big.avi": SOURCE / "samples" / "sample.avi",
}
# Where nginx serves each folder of fixtures.
SERVED = {"samples": SOURCE / "samples", "data": SOURCE / "tests" / "data"}


@pytest.fixture(scope="module")
def web(tmp_path_factory):
    base = tmp_path_factory.mktemp("web")
    root, run = base / "root", base / "run"
    root.mkdir()
    run.mkdir()
    for name, folder in SERVED.items():
        (root / name).symlink_to(folder)
    (root / "big").mkdir()
    for name, small in BIG.items():
        big = root / "big" / name
        shutil.copyfile(small, big)
        os.truncate(big, GIB)
    server = Nginx(run, root)
    yield server, root
    server.stop()


def url_of(server, path):
    for name, folder in SERVED.items():
        if pathlib.Path(path).parent == folder:
            return server.url(f"{name}/{pathlib.Path(path).name}")
    raise ValueError(path)


def with_path(entry, path):
    return dict(entry, path=path)


def test_identify_over_http_equals_the_scanner(web, scanned):
    server, root = web
    for path, expected in scanned.items():
        url = url_of(server, path)
        assert reelkit.identify_url(url, database=DATABASE) == with_path(expected, url)
    # A file object that fsspec opened itself: its "path" is the URL too.
    url = url_of(server, str(SOURCE / "samples" / "sample.wmv"))
    with fsspec.open(url, "rb", block_size=64 * 1024, cache_type="readahead") as f:
        assert reelkit.identify(f, database=DATABASE) == with_path(scanned[str(SOURCE / "samples" / "sample.wmv")],
                                                                   url)
    missing = server.url("data/missing.mkv")
    with pytest.raises(reelkit.ReelkitError) as e:
        reelkit.identify_url(missing)
    assert e.value.status == 2 and e.value.path == missing


@pytest.mark.parametrize("name", sorted(BIG))
def test_a_1_gb_file_costs_only_its_headers(web, name):
    server, root = web
    local = str(root / "big" / name)
    expected = run_scanner("--json", [local])[local]
    assert expected["size"] == GIB and expected["format"] is not None
    url, uri = server.url(f"big/{name}"), f"/big/{name}"

    # As identify_url opens it: 64 KiB blocks, each fetched once.
    mark = server.mark()
    with reelkit.open_url(url) as f:
        assert reelkit.identify(f, database=DATABASE) == with_path(expected, url)
        counted = f.bytes_fetched
    sent, ranges = server.sent(mark, uri)
    assert all(status in ("200", "206") and (method == "HEAD" or rng.startswith("bytes="))
               for method, status, rng in ranges), ranges
    assert sent <= HEADER_BUDGET, ranges
    assert counted == sent

    # A file fsspec opened with a small block and its read-ahead cache.
    mark = server.mark()
    with fsspec.open(url, "rb", block_size=64 * 1024, cache_type="readahead") as f:
        assert reelkit.identify(f, database=DATABASE) == with_path(expected, url)
    sent, ranges = server.sent(mark, uri)
    assert sent <= HEADER_BUDGET, ranges


def test_a_local_cluster_scans_every_fixture_over_http(web, scanned):
    server, root = web
    urls = [url_of(server, path) for path in scanned]
    expected = [with_path(entry, url) for entry, url in zip(scanned.values(), urls)]
    missing = server.url("data/missing.mkv")
    with distributed.LocalCluster(n_workers=2, processes=True, threads_per_worker=1,
                                  dashboard_address=None, silence_logs=40) as cluster, \
            distributed.Client(cluster) as client:
        assert len(client.scheduler_info()["workers"]) == 2
        bag = reelkit.dask.scan(urls + [missing], database=DATABASE)
        frame = reelkit.dask.to_dataframe(bag)
        with distributed.get_task_stream(client) as tasks:
            got, rows = dask.compute(bag, frame)
        # The work was shared by both worker processes.
        assert len({task["worker"] for task in tasks.data}) == 2
    assert got[:-1] == expected
    assert got[-1] == {"path": missing, "error": f'Can\'t open file "{missing}".'}
    # The frame: one row per file, in order, each the flat form of its dict.
    records = rows.astype(object).where(rows.notna(), None).to_dict("records")
    assert records == [reelkit.dask.flatten(entry) for entry in got]
