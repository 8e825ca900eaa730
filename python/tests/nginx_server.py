"""nginx as a test's (or a benchmark's) own process: one process in the
foreground on 127.0.0.1 and a free port, with its configuration, pid file,
logs and temporary folders under a folder of the caller's; the access log
gives, per request, the method, the URI, the status, the body bytes sent and
the range asked."""

import re
import shutil
import socket
import subprocess
import time

NGINX = shutil.which("nginx") or "/usr/sbin/nginx"

CONFIG = """\
daemon off;
master_process off;
pid {run}/nginx.pid;
error_log {run}/error.log notice;
events {{ worker_connections 256; }}
http {{
    log_format ranges '$request_method $uri $status $body_bytes_sent "$http_range"';
    access_log {run}/access.log ranges;
    client_body_temp_path {run}/client_body;
    proxy_temp_path {run}/proxy;
    fastcgi_temp_path {run}/fastcgi;
    uwsgi_temp_path {run}/uwsgi;
    scgi_temp_path {run}/scgi;
    default_type application/octet-stream;
    sendfile on;
    server {{
        listen 127.0.0.1:{port};
        root {root};
    }}
}}
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Nginx:
    """nginx as this test's own process: one process, in the foreground,
    with its configuration, logs and temporary folders under run/."""

    def __init__(self, run, root):
        self.run = run
        self.log = run / "access.log"
        for attempt in range(3):  # the free port may be taken before nginx binds it
            self.port = free_port()
            conf = run / "nginx.conf"
            conf.write_text(CONFIG.format(run=run, root=root, port=self.port))
            self.process = subprocess.Popen([NGINX, "-p", str(run), "-e", str(run / "error.log"), "-c", str(conf)],
                                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if self._wait_ready():
                return
            self.stop()
        raise RuntimeError("nginx did not start: " + (run / "error.log").read_text(errors="replace"))

    def _wait_ready(self):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                return False
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.2).close()
                return True
            except OSError:
                time.sleep(0.05)
        return False

    def url(self, path):
        return f"http://127.0.0.1:{self.port}/{path}"

    def mark(self):
        """Where the access log ends now: sent() counts from there."""
        return self.log.stat().st_size if self.log.exists() else 0

    def sent(self, mark, uri):
        """Body bytes sent for uri since mark, and the ranges asked."""
        total, ranges = 0, []
        with open(self.log, "rb") as log:
            log.seek(mark)
            for line in log.read().decode().splitlines():
                m = re.fullmatch(r'(\S+) (\S+) (\d+) (\d+) "(.*)"', line)
                assert m, line
                if m.group(2) == uri:
                    total += int(m.group(4))
                    ranges.append((m.group(1), m.group(3), m.group(5)))
        return total, ranges

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
