"""Reelkit for Python: what an audio/video file is, from its headers only.

``identify(source)`` gives the JSON object that ``reelkit-scan --json`` writes
for a file, as a dict; ``scan(paths)`` gives them for many files, in order,
identifying on several threads at once; ``identify_url(url)`` identifies a
file on any storage fsspec reaches, fetching little more than its headers.
All call libreelkit through ctypes: the library is found by its name
(``libreelkit.so.1``) or at the path in the environment variable
``REELKIT_LIBRARY``. ``reelkit.dask`` (which needs Dask) spreads the work of
many URLs over a Dask cluster.

A file that cannot be opened or read raises ``ReelkitError``.
"""

import collections
import concurrent.futures
import ctypes
import json
import os
import threading

__all__ = ["identify", "identify_url", "open_url", "scan", "version", "ReelkitError"]

_SONAME = "libreelkit.so.1"


class ReelkitError(Exception):
    """A file could not be identified.

    ``status`` is the library's status code (2: can't open, 3: not a regular
    file, 4: symbolic link loop, 5: can't read, including a file object whose
    ``read`` raised or ended early), ``path`` the file as given.
    """

    def __init__(self, status, message, path=None):
        super().__init__(f"{path}: {message}" if path is not None else message)
        self.status = status
        self.path = path


class _Options(ctypes.Structure):
    _fields_ = [
        ("end_budget", ctypes.c_int32),
        ("embedded_limit", ctypes.c_int32),
        ("atom_limit", ctypes.c_int32),
        ("database_path", ctypes.c_char_p),
        ("ffprobe", ctypes.c_int),
    ]


_READ_FN = ctypes.CFUNCTYPE(ctypes.c_int64, ctypes.c_void_p, ctypes.c_uint64, ctypes.c_void_p, ctypes.c_size_t)

# The scanner's error texts, by status.
_ENTRY_ERRORS = {
    2: 'Can\'t open file "{}".',
    3: 'Can\'t open file "{}": not a regular file.',
    4: 'Can\'t open file "{}": symbolic link loop.',
    5: 'Can\'t read file "{}".',
}

_lib = None
_lib_lock = threading.Lock()


def _library():
    global _lib
    with _lib_lock:
        if _lib is None:
            lib = ctypes.CDLL(os.environ.get("REELKIT_LIBRARY") or _SONAME)
            lib.reelkit_version.restype = ctypes.c_char_p
            lib.reelkit_version.argtypes = []
            lib.reelkit_status_message.restype = ctypes.c_char_p
            lib.reelkit_status_message.argtypes = [ctypes.c_int]
            lib.reelkit_options_init.restype = None
            lib.reelkit_options_init.argtypes = [ctypes.POINTER(_Options)]
            lib.reelkit_identify_path.restype = ctypes.c_int
            lib.reelkit_identify_path.argtypes = [ctypes.c_char_p, ctypes.POINTER(_Options),
                                                  ctypes.POINTER(ctypes.c_void_p)]
            lib.reelkit_identify_reader.restype = ctypes.c_int
            lib.reelkit_identify_reader.argtypes = [_READ_FN, ctypes.c_void_p, ctypes.c_uint64, ctypes.c_char_p,
                                                    ctypes.POINTER(_Options), ctypes.POINTER(ctypes.c_void_p)]
            lib.reelkit_result_json.restype = ctypes.c_char_p
            lib.reelkit_result_json.argtypes = [ctypes.c_void_p]
            lib.reelkit_result_free.restype = None
            lib.reelkit_result_free.argtypes = [ctypes.c_void_p]
            _lib = lib
        return _lib


def version():
    """The library's version, e.g. "1.02"."""
    return _library().reelkit_version().decode()


def _options(lib, ffprobe, database):
    options = _Options()
    lib.reelkit_options_init(ctypes.byref(options))
    options.ffprobe = 1 if ffprobe else 0
    if database is not None:
        options.database_path = os.fsencode(database)
    return options


def _take(lib, status, result, path):
    if status != 0:
        raise ReelkitError(status, lib.reelkit_status_message(status).decode(), path)
    try:
        return json.loads(lib.reelkit_result_json(result).decode("utf-8"))
    finally:
        lib.reelkit_result_free(result)


def _identify_path(lib, path, options):
    result = ctypes.c_void_p()
    # ctypes releases the GIL for the call: other threads identify meanwhile.
    status = lib.reelkit_identify_path(os.fsencode(path), ctypes.byref(options), ctypes.byref(result))
    return _take(lib, status, result, os.fspath(path))


def _name_of(f):
    """The "path" of a file object: an fsspec file's full URL (its file
    system's protocol put back in front of its path), else its ``path`` or
    ``name`` attribute, else ""."""
    path = getattr(f, "path", None)
    fs = getattr(f, "fs", None)
    if isinstance(path, str) and hasattr(fs, "unstrip_protocol"):
        try:
            return fs.unstrip_protocol(path)
        except Exception:
            pass
    name = path or getattr(f, "name", None)
    return name if isinstance(name, (str, bytes)) else ""


def _identify_file(lib, f, options):
    name = _name_of(f)
    try:
        f.seek(0, os.SEEK_END)
        size = f.tell()
    except Exception as e:  # a stream that cannot seek: its headers cannot be found
        raise ReelkitError(5, f"{lib.reelkit_status_message(5).decode()} ({e!r})", os.fsdecode(name)) from e
    failure = []

    def read(_context, offset, buffer, length):
        try:
            f.seek(offset)
            data = f.read(length)
            # Only bytes fit the library's buffer, and no more than it asked
            # for: anything else is the file object's fault, not data.
            if not isinstance(data, (bytes, bytearray)):
                raise TypeError(f"read() gave {type(data).__name__}, not bytes")
            if len(data) > length:
                raise ValueError(f"read({length}) gave {len(data)} bytes")
        except Exception as e:  # the library sees a failed read; the error is raised below
            failure.append(e)
            return -1
        ctypes.memmove(buffer, bytes(data), len(data))
        return len(data)

    callback = _READ_FN(read)
    result = ctypes.c_void_p()
    shown = os.fsencode(name)
    status = lib.reelkit_identify_reader(callback, None, size, shown, ctypes.byref(options), ctypes.byref(result))
    if status != 0 and failure:
        raise ReelkitError(status, f"{lib.reelkit_status_message(status).decode()} ({failure[0]!r})",
                           os.fsdecode(name)) from failure[0]
    return _take(lib, status, result, os.fsdecode(name))


def identify(source, ffprobe=False, database=None):
    """The scanner's JSON object for one file, as a dict.

    ``source`` is a path (str, bytes or os.PathLike) or a binary file object
    with ``seek``, ``tell`` and ``read`` (an open file, ``io.BytesIO``, an
    fsspec file). For a file object, ``"path"`` is an fsspec file's URL
    (``s3://bucket/key``, ``https://host/clip.mp4``), else its ``path`` or
    ``name`` attribute, else "". With ``ffprobe=True`` the dict is the
    object of ``reelkit-scan --ffprobe`` instead. ``database`` is a
    reelkit.cdb to use instead of the one beside the library. Raises
    ``ReelkitError``.
    """
    lib = _library()
    options = _options(lib, ffprobe, database)
    if hasattr(source, "read") and hasattr(source, "seek"):
        return _identify_file(lib, source, options)
    return _identify_path(lib, source, options)


def _identify_remote(url, storage_options, ffprobe, database, block_size):
    """identify_url()'s dict and the RemoteFile it read (for its counts)."""
    from . import remote

    try:
        f = remote.RemoteFile(url, storage_options, block_size or remote.DEFAULT_BLOCK_SIZE)
    except (OSError, ValueError) as e:  # missing, refused, not a file
        raise ReelkitError(2, f"{_library().reelkit_status_message(2).decode()} ({e!r})", url) from e
    with f:
        return identify(f, ffprobe=ffprobe, database=database), f


def identify_url(url, storage_options=None, ffprobe=False, database=None, block_size=None):
    """identify() of the file at an fsspec URL (``s3://``, ``gs://``,
    ``https://``, ``file://`` or a plain path).

    The file is opened as ``open_url`` opens it: blocks of ``block_size``
    bytes (default 64 KiB), kept once fetched, so that only what the
    headers need is fetched. ``storage_options`` go to fsspec (credentials,
    endpoint). The dict's "path" is ``url`` as given. Raises
    ``ReelkitError``: status 2 when the file cannot be opened, 5 when a read
    fails.
    """
    return _identify_remote(url, storage_options, ffprobe, database, block_size)[0]


def open_url(url, storage_options=None, block_size=None):
    """The file at an fsspec URL as ``identify_url`` reads it: a
    ``reelkit.remote.RemoteFile`` (seek, tell, read, close) that counts
    what it fetched in ``bytes_fetched`` and ``requests``."""
    from . import remote

    return remote.RemoteFile(url, storage_options, block_size or remote.DEFAULT_BLOCK_SIZE)


def _error_entry(e, path):
    """The scanner's dict for a file it could not identify."""
    return {"path": os.fsdecode(path), "error": _ENTRY_ERRORS.get(e.status, str(e)).format(e.path)}


def __getattr__(name):
    # reelkit.dask is loaded on first use, so that importing reelkit needs no Dask.
    if name == "dask":
        import importlib

        return importlib.import_module(".dask", __name__)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def scan(paths, jobs=None, ffprobe=False, database=None):
    """The dicts of identify() for every path, in the order given.

    ``jobs`` threads identify at once (default: one per processor); the
    library runs without the GIL, so they run in parallel. A file that
    cannot be identified gives a dict with "path" and "error", as the
    scanner writes it, instead of raising.
    """
    lib = _library()
    options = _options(lib, ffprobe, database)
    jobs = jobs or os.cpu_count() or 1
    # Paths go to the threads in batches, so that a future's cost is shared
    # by several files; a short list still gives every thread work.
    batch = max(1, min(32, len(paths) // (jobs * 8))) if hasattr(paths, "__len__") else 8
    window = jobs * 4  # batches in flight: a bounded queue, whatever the length of paths

    def some(batch_paths):
        entries = []
        for path in batch_paths:
            try:
                entries.append(_identify_path(lib, path, options))
            except ReelkitError as e:
                entries.append(_error_entry(e, path))
        return entries

    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        pending = collections.deque()
        chunk = []
        for path in paths:
            chunk.append(path)
            if len(chunk) < batch:
                continue
            pending.append(pool.submit(some, chunk))
            chunk = []
            if len(pending) >= window:
                yield from pending.popleft().result()
        if chunk:
            pending.append(pool.submit(some, chunk))
        for future in pending:
            yield from future.result()
