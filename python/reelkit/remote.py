"""Files on any storage that fsspec reaches (s3://, gs://, https://, ...),
opened so that identifying them fetches little more than their headers.

fsspec's own defaults read ahead by megabytes (5 MB blocks over HTTP). A
``RemoteFile`` asks for blocks of ``block_size`` bytes (64 KiB by default),
keeps the blocks it fetched (at most ``MAX_BLOCKS`` of them) so that going
back and forth between the front and the end of a file does not fetch them
again, and counts what it fetched: ``bytes_fetched`` and ``requests``.

fsspec is imported on first use only: ``import reelkit`` needs none of it.
"""

import os

__all__ = ["RemoteFile", "open_url", "DEFAULT_BLOCK_SIZE", "MAX_BLOCKS"]

DEFAULT_BLOCK_SIZE = 64 * 1024
# Blocks kept per file: 2 MiB at the default block size.
MAX_BLOCKS = 32


class RemoteFile:
    """A binary file at an fsspec URL, for ``reelkit.identify``.

    ``path`` is the URL as given (it becomes the dict's "path");
    ``size`` the file's size; ``bytes_fetched`` and ``requests`` what was
    fetched from the storage so far. Opening raises what fsspec raises
    (``FileNotFoundError`` for a missing file, ``OSError`` and others for
    a storage that cannot be reached).
    """

    def __init__(self, url, storage_options=None, block_size=DEFAULT_BLOCK_SIZE):
        import fsspec.core

        fs, path = fsspec.core.url_to_fs(url, **(storage_options or {}))
        self.path = url
        self.bytes_fetched = 0
        self.requests = 0
        self._file = fs.open(path, "rb", block_size=block_size, cache_type="block",
                             cache_options={"maxblocks": MAX_BLOCKS})
        # What reaches the storage goes through the cache's fetcher; a file
        # without such a cache (a local or streamed one) is counted by what
        # its reads return.
        cache = getattr(self._file, "cache", None)
        fetcher = getattr(cache, "fetcher", None)
        self._counts_reads = fetcher is None
        if fetcher is not None:
            def counted(start, end):
                data = fetcher(start, end)
                self.requests += 1
                self.bytes_fetched += len(data)
                return data

            cache.fetcher = counted
        self._file.seek(0, os.SEEK_END)
        self.size = self._file.tell()
        self._file.seek(0)

    def seek(self, offset, whence=os.SEEK_SET):
        return self._file.seek(offset, whence)

    def tell(self):
        return self._file.tell()

    def read(self, length=-1):
        data = self._file.read(length)
        if self._counts_reads:
            self.requests += 1
            self.bytes_fetched += len(data)
        return data

    def close(self):
        self._file.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def open_url(url, storage_options=None, block_size=DEFAULT_BLOCK_SIZE):
    """``RemoteFile(url, storage_options, block_size)``."""
    return RemoteFile(url, storage_options, block_size)
