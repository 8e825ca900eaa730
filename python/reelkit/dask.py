"""Reelkit over Dask: identify many files on any storage fsspec reaches, on
a laptop, a ``distributed.LocalCluster`` or a cluster of many machines.

``scan(urls)`` is a Dask bag of the dicts ``reelkit.identify_url`` gives,
one per URL, in the order given; each file is opened by the worker that
identifies it, with small blocks, so that only its headers are fetched.
``to_dataframe(bag)`` flattens the main fields into a Dask DataFrame.

Needs Dask (Debian: python3-dask, python3-distributed for clusters) and
fsspec (python3-fsspec; python3-aiohttp for http:// and https://).
"""

import dask.bag
import pandas as pd

import reelkit

__all__ = ["scan", "flatten", "to_dataframe", "COLUMNS"]


def _entry(url, storage_options, ffprobe, database, block_size, fetched):
    try:
        info, f = reelkit._identify_remote(url, storage_options, ffprobe, database, block_size)
        spent = f.bytes_fetched
    except reelkit.ReelkitError as e:
        info, spent = reelkit._error_entry(e, url), 0
    return (info, spent) if fetched else info


def scan(urls, storage_options=None, ffprobe=False, database=None, block_size=None, npartitions=None,
         fetched=False):
    """A Dask bag of the dicts of ``reelkit.identify_url`` for every URL.

    The dict of a file is the scanner's JSON object (with ``ffprobe=True``
    the one of ``reelkit-scan --ffprobe``), its "path" the URL as given. A
    file that cannot be opened or read gives ``{"path", "error"}`` as the
    scanner writes it, instead of failing the bag. ``storage_options`` go
    to fsspec on the workers (credentials, endpoint); ``database`` is a
    reelkit.cdb path valid on the workers (default: the one beside their
    library); ``block_size`` is the bytes of one fetch (default 64 KiB);
    ``npartitions`` the number of tasks (default: one per URL, at most
    256). With ``fetched=True`` each element
    is a pair (dict, bytes fetched from the storage for that file).
    """
    urls = list(urls)
    if npartitions is None:
        npartitions = max(1, min(len(urls), 256))
    bag = dask.bag.from_sequence(urls, npartitions=npartitions)
    return bag.map(_entry, storage_options, ffprobe, database, block_size, fetched)


# The flat columns and their types: texts, whole numbers that may be
# missing (pandas' Int64), and real numbers (NaN when missing).
COLUMNS = {
    "path": object,
    "size": "Int64",
    "format": object,
    "duration": "float64",
    "width": "Int64",
    "height": "Int64",
    "frame_rate": "float64",
    "video_codec": object,
    "audio_codec": object,
    "sample_rate": "Int64",
    "channels": "Int64",
    "languages": object,
    "error": object,
}


def _codec_name(block):
    codec = (block or {}).get("codec") or {}
    return codec.get("short_name") or codec.get("name") or codec.get("id")


def flatten(info):
    """The main fields of one dict (the scanner's object) as a flat row:
    path, size, format (its name), duration (seconds), width, height,
    frame_rate, video_codec and audio_codec (the codec's short name, else
    its name, else its identifier), sample_rate, channels, languages (the
    tracks' languages, each once, in track order, joined by ","; "und" is
    left out) and error. A field the file does not give is None."""
    video = info.get("video") or {}
    audio = info.get("audio") or {}
    languages = []
    for track in info.get("tracks") or []:
        language = track.get("language")
        if language and language != "und" and language not in languages:
            languages.append(language)
    return {
        "path": info.get("path"),
        "size": info.get("size"),
        "format": (info.get("format") or {}).get("name"),
        "duration": info.get("duration"),
        "width": video.get("width"),
        "height": video.get("height"),
        "frame_rate": video.get("frame_rate"),
        "video_codec": _codec_name(video),
        "audio_codec": _codec_name(audio),
        "sample_rate": audio.get("sample_rate"),
        "channels": audio.get("channels"),
        "languages": ",".join(languages) if languages else None,
        "error": info.get("error"),
    }


def to_dataframe(bag):
    """The Dask DataFrame of ``flatten`` over a bag of the scanner's dicts
    (``scan(urls)`` without ``ffprobe`` or ``fetched``); one row per file,
    the columns of ``COLUMNS``."""
    meta = pd.DataFrame({name: pd.Series(dtype=dtype) for name, dtype in COLUMNS.items()})
    return bag.map(flatten).to_dataframe(meta=meta)
