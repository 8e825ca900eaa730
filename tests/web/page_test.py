"""The web page in headless Chromium, against the native programs.

Serves build-web/ on 127.0.0.1, gives every media fixture of tests/data to
the page's #files input, waits until document.body.dataset.pending is "0",
and checks that each report is byte for byte what `reelkit-cli -T NAME`
prints in the fixture's folder and that the page's JSON Lines are what
`reelkit-scan --json NAME...` writes there. The page knows only a file's
name, never its folder, so both sides name the files by their bare names and
the objects are compared whole, "path" included. A 1 GB sparse file made
from a small fixture's header is identified too, and the bytes the worker
read from it must be the bytes the native program reads from it: both
counted in 4 KiB blocks, each block once (the native C library reads some
blocks again after a seek, which a disk's cache serves without reading).
A 3 GB file (reelkit-cli refuses it, the scanner does not) and a folder
given to the second input are compared the same way. Finally a
screenshot of the page with a few files is saved for the README.

Run by tools/test-web.sh, with Debian's /usr/bin/python3:
    page_test.py SOURCE_DIR NATIVE_BUILD_DIR WEB_DIR SCREENSHOT
"""
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

SKIPPED = ('.sh', '.probe', '.md', '.cdb', '.jsonl')
SPARSE_SOURCE = 'mkv_h264_aac_tags.mkv'
SPARSE_SIZE = 1 << 30
SCREENSHOT_FILES = ['mkv_h264_aac_tags.mkv', 'mp4_v1_h264.mp4', 'aac_ffmpeg.aac']

failures = []
checks = 0


def check(condition, message):
    global checks
    checks += 1
    if not condition:
        failures.append(message)
        print('FAIL: ' + message, flush=True)


def fixtures(data_dir):
    names = []
    for name in sorted(os.listdir(data_dir)):
        path = os.path.join(data_dir, name)
        if os.path.isfile(path) and not name.endswith(SKIPPED):
            names.append(name)
    return names


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def start_server(web_dir):
    port = free_port()
    server = subprocess.Popen(
        ['/usr/bin/python3', '-m', 'http.server', str(port), '--bind', '127.0.0.1', '--directory', web_dir],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    url = 'http://127.0.0.1:%d/' % port
    for _ in range(100):
        try:
            urllib.request.urlopen(url + 'index.html', timeout=1).read()
            return server, url
        except OSError:
            time.sleep(0.1)
    server.terminate()
    raise SystemExit('the web server did not start')


def start_browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = '/usr/bin/chromium'
    for flag in ('--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
                 '--disable-background-networking', '--disable-component-update', '--disable-sync',
                 '--disable-dev-shm-usage', '--user-data-dir=' + profile, '--window-size=1100,1000'):
        options.add_argument(flag)
    return webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)


def give_files(driver, paths, timeout=300):
    """Puts the files into #files and waits until the page has examined them
    all; returns the seconds it took and the reports, in order."""
    before = driver.execute_script('return document.querySelectorAll("pre.report").length')
    started = time.monotonic()
    driver.find_element(By.ID, 'files').send_keys('\n'.join(paths))
    while True:
        state = driver.execute_script(
            'return [document.body.dataset.pending, document.querySelectorAll("pre.report").length]')
        if state[0] == '0' and state[1] == before + len(paths):
            break
        if time.monotonic() - started > timeout:
            raise SystemExit('the page did not finish: %r' % state)
        time.sleep(0.02)
    seconds = time.monotonic() - started
    reports = driver.execute_script(
        'return Array.from(document.querySelectorAll("pre.report")).map('
        'p => [p.dataset.name, p.textContent, p.dataset.bytesRead || null])')
    return seconds, reports[before:]


def native_report(cli, folder, name):
    return subprocess.run([cli, '-T', name], cwd=folder, capture_output=True, check=False).stdout.decode('utf-8')


def native_json_lines(scan, folder, names):
    run = subprocess.run([scan, '--json'] + names, cwd=folder, capture_output=True, check=False)
    return run.stdout.decode('utf-8').splitlines()


BLOCK = 4096


def native_bytes_read(cli, folder, name):
    """The bytes of the file that reelkit-cli reads, each counted once, in
    the 4 KiB blocks that the disk delivers (the worker reads the File in
    the same blocks): strace gives the position and length of every read on
    the file's descriptor. Also the sum of what those reads returned."""
    size = os.path.getsize(os.path.join(folder, name))
    trace = subprocess.run(
        ['strace', '-e', 'trace=openat,open,lseek,read,pread64,preadv', cli, '-T', name],
        cwd=folder, capture_output=True, check=False).stderr.decode('utf-8', 'replace')
    fd = None
    position = 0
    blocks = set()
    returned = 0
    for line in trace.splitlines():
        opened = re.match(r'open(?:at)?\(.*"%s", .*\) = (\d+)$' % re.escape(name), line)
        if opened:
            fd, position = opened.group(1), 0
            continue
        call = re.match(r'(\w+)\((\d+), (.*)\) += (-?\d+)', line)
        if not call or call.group(2) != fd:
            continue
        function, result = call.group(1), int(call.group(4))
        if function == 'lseek':
            position = max(result, position if result < 0 else result)
            continue
        start = position
        if function in ('pread64', 'preadv'):
            start = int(call.group(3).rsplit(', ', 1)[1])
        if result > 0:
            returned += result
            blocks.update(range(start // BLOCK, (start + result - 1) // BLOCK + 1))
            if function == 'read':
                position += result
    distinct = sum(min(BLOCK, size - b * BLOCK) for b in blocks)
    return distinct, returned


def main():
    source, build, web_dir, screenshot = sys.argv[1:5]
    data_dir = os.path.join(source, 'tests', 'data')
    cli = os.path.join(build, 'reelkit-cli')
    scan = os.path.join(build, 'reelkit-scan')
    names = fixtures(data_dir)
    work = tempfile.mkdtemp(prefix='reelkit-web-')
    server, url = start_server(web_dir)
    driver = None
    try:
        driver = start_browser(os.path.join(work, 'profile'))
        driver.get(url + 'index.html')

        # Every fixture at once, as a person choosing them all would.
        seconds, reports = give_files(driver, [os.path.join(data_dir, n) for n in names])
        check(len(reports) == len(names), 'one report per fixture')
        for name, (shown, text, bytes_read) in zip(names, reports):
            check(shown == name, '%s: data-name is %r' % (name, shown))
            expected = native_report(cli, data_dir, name)
            check(text == expected, '%s: the report differs from reelkit-cli -T:\n%s\n---\n%s' % (name, text, expected))
            check(bytes_read is not None and int(bytes_read) > 0, '%s: data-bytes-read is %r' % (name, bytes_read))
        page_lines = driver.execute_script('return window.reelkitJsonLines()').splitlines()
        started = time.monotonic()
        native_lines = native_json_lines(scan, data_dir, names)
        native_seconds = time.monotonic() - started
        check(len(page_lines) == len(names), 'one JSON line per fixture, got %d' % len(page_lines))
        for name, page, native in zip(names, page_lines, native_lines):
            check(json.loads(page) == json.loads(native) and page == native,
                  '%s: the JSON object differs from reelkit-scan --json:\n%s\n%s' % (name, page, native))
        worker_ms = driver.execute_script(
            'return Array.from(document.querySelectorAll("pre.report"))'
            '.reduce((sum, p) => sum + Number(p.dataset.milliseconds || 0), 0)')
        print('web: %d files in %.2f s in the page (%.2f s in the worker\'s identifications); '
              'reelkit-scan --json natively: %.3f s' % (len(names), seconds, worker_ms / 1000, native_seconds),
              flush=True)

        # A 1 GB file with a Matroska header and nothing after it: the page
        # reads only what the native program reads.
        big_name = 'sparse-1g.mkv'
        big = os.path.join(work, big_name)
        shutil.copyfile(os.path.join(data_dir, SPARSE_SOURCE), big)
        os.truncate(big, SPARSE_SIZE)
        big_seconds, big_reports = give_files(driver, [big])
        _, text, bytes_read = big_reports[0]
        check(text == native_report(cli, work, big_name), 'the 1 GB file: the report differs')
        native_big = native_json_lines(scan, work, [big_name])
        page_big = driver.execute_script('return window.reelkitJsonLines()').splitlines()[-1]
        check(native_big == [page_big], 'the 1 GB file: the JSON object differs')
        native_bytes, native_returned = native_bytes_read(cli, work, big_name)
        check(native_bytes > 0, 'the 1 GB file: strace saw the native reads')
        check(bytes_read == str(native_bytes),
              'the 1 GB file: the page read %s bytes, reelkit-cli %d' % (bytes_read, native_bytes))
        print('web: the 1 GB file in %.3f s; bytes read: page %s, reelkit-cli %d '
              '(its reads returned %d, blocks read again included)'
              % (big_seconds, bytes_read, native_bytes, native_returned), flush=True)

        # A 3 GB file: reelkit-cli refuses it, the scanner's object describes it.
        huge_name = 'sparse-3g.mkv'
        huge = os.path.join(work, huge_name)
        shutil.copyfile(os.path.join(data_dir, SPARSE_SOURCE), huge)
        os.truncate(huge, 3 << 30)
        _, huge_reports = give_files(driver, [huge])
        check(huge_reports[0][1] == native_report(cli, work, huge_name), 'the 3 GB file: the report differs')
        page_huge = driver.execute_script('return window.reelkitJsonLines()').splitlines()[-1]
        check(native_json_lines(scan, work, [huge_name]) == [page_huge], 'the 3 GB file: the JSON object differs')

        # A folder with a folder inside, through the second input: each file
        # is named by its path inside the folder chosen, as the scanner names
        # the files it walks in the folder's parent.
        clips = os.path.join(work, 'clips')
        os.makedirs(os.path.join(clips, 'sub'))
        folder_files = {'clips/' + SCREENSHOT_FILES[0]: SCREENSHOT_FILES[0],
                        'clips/sub/' + SCREENSHOT_FILES[1]: SCREENSHOT_FILES[1]}
        for relative, name in folder_files.items():
            shutil.copyfile(os.path.join(data_dir, name), os.path.join(work, relative))
        count = driver.execute_script('return document.querySelectorAll("pre.report").length')
        lines_before = len(driver.execute_script('return window.reelkitJsonLines()').splitlines())
        driver.find_element(By.ID, 'folder').send_keys(clips)
        for _ in range(500):
            state = driver.execute_script(
                'return [document.body.dataset.pending, document.querySelectorAll("pre.report").length]')
            if state == ['0', count + len(folder_files)]:
                break
            time.sleep(0.02)
        shown = driver.execute_script(
            'return Array.from(document.querySelectorAll("pre.report")).slice(%d).map('
            'p => [p.dataset.name, p.textContent])' % count)
        check(sorted(n for n, _ in shown) == sorted(folder_files), 'the folder: the files shown %r' % shown)
        for relative, text in shown:
            check(text == native_report(cli, work, relative), 'the folder: %s: the report differs' % relative)
        page_folder = sorted(driver.execute_script('return window.reelkitJsonLines()').splitlines()[lines_before:])
        check(page_folder == sorted(native_json_lines(scan, work, ['clips'])),
              'the folder: the JSON objects differ:\n%s' % '\n'.join(page_folder))

        # The screenshot: a fresh page with a few files.
        driver.get(url + 'index.html')
        give_files(driver, [os.path.join(data_dir, n) for n in SCREENSHOT_FILES])
        # A click on a heading sorts the summary by it; a second click turns it round.
        for descending in (False, True):
            driver.find_element(By.CSS_SELECTOR, '#summary th[data-key="duration"] button').click()
            names_shown = driver.execute_script(
                'return Array.from(document.querySelectorAll("#summary tbody tr")).map(r => r.cells[0].textContent)')
            durations = {n: json.loads(native_json_lines(scan, data_dir, [n])[0]).get('duration', 0)
                         for n in SCREENSHOT_FILES}
            wanted = sorted(SCREENSHOT_FILES, key=lambda n: durations[n], reverse=descending)
            check(names_shown == wanted, 'the summary sorted by duration: %r' % names_shown)
        driver.find_element(By.CSS_SELECTOR, '#summary th[data-key="name"] button').click()
        driver.execute_script('window.scrollTo(0, 0)')
        if screenshot != '-':
            driver.save_screenshot(screenshot)
    finally:
        if driver:
            driver.quit()
        server.terminate()
        server.wait()
        shutil.rmtree(work, ignore_errors=True)
    print('web: %d passed, %d failed' % (checks - len(failures), len(failures)))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
