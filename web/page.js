// The page: takes files from the drop zone and the two inputs, hands them
// to the identification worker one by one, and shows each report, the
// summary table and the JSON Lines download. The files never leave the
// machine: the worker reads them where they lie.
'use strict';

const worker = new Worker('worker.js');
const results = [];   // in the order the files were given
let pending = 0;
let nextId = 0;
let sortKey = null;
let sortDescending = false;

const reports = document.getElementById('reports');
const summary = document.getElementById('summary');
const download = document.getElementById('download');
const status = document.getElementById('status');

function setPending(count) {
  pending = count;
  document.body.dataset.pending = String(count);
  status.textContent = count ? `Examining ${count} file${count === 1 ? '' : 's'}…` : '';
}

// All results as JSON Lines: the scanner's --json objects, one per line,
// in the order the files were given. The download holds exactly this text.
function jsonLines() {
  return results.filter((r) => r.json).map((r) => r.json + '\n').join('');
}
window.reelkitJsonLines = jsonLines;

function addFiles(fileList) {
  const files = Array.from(fileList);
  if (!files.length) return;
  setPending(pending + files.length);
  for (const file of files) {
    const path = file.webkitRelativePath || file.name;
    const result = { id: nextId++, path, name: file.name, json: null, entry: null };
    results.push(result);
    result.element = reportElement(result);
    reports.appendChild(result.element);
    worker.postMessage({ id: result.id, file, path });
  }
}

function reportElement(result) {
  const section = document.createElement('section');
  section.className = 'result';
  const heading = document.createElement('h2');
  heading.textContent = result.path;
  const copy = document.createElement('button');
  copy.type = 'button';
  copy.className = 'copy';
  copy.textContent = 'Copy';
  copy.disabled = true;
  const pre = document.createElement('pre');
  pre.className = 'report';
  pre.dataset.name = result.path;
  pre.textContent = 'Examining…';
  copy.addEventListener('click', () => copyText(pre.textContent, copy));
  heading.appendChild(copy);
  section.append(heading, pre);
  result.pre = pre;
  result.copy = copy;
  return section;
}

function copyText(text, button) {
  const done = () => {
    button.textContent = 'Copied';
    setTimeout(() => { button.textContent = 'Copy'; }, 1500);
  };
  if (navigator.clipboard && window.isSecureContext) {
    navigator.clipboard.writeText(text).then(done, () => fallbackCopy(text, done));
  } else {
    fallbackCopy(text, done);
  }
}

function fallbackCopy(text, done) {
  const area = document.createElement('textarea');
  area.value = text;
  document.body.appendChild(area);
  area.select();
  try { document.execCommand('copy'); done(); } catch (e) { /* nothing to copy into */ }
  area.remove();
}

worker.onmessage = (event) => {
  const answer = event.data;
  const result = results.find((r) => r.id === answer.id);
  if (!result) return;
  if (answer.error) {
    result.pre.textContent = 'Could not examine the file: ' + answer.error;
    result.pre.classList.add('failed');
  } else {
    result.pre.textContent = answer.report;
    result.pre.dataset.bytesRead = String(answer.bytesRead);
    result.pre.dataset.milliseconds = answer.milliseconds.toFixed(1);
    result.json = answer.json;
    try { result.entry = JSON.parse(answer.json); } catch (e) { result.entry = null; }
  }
  result.copy.disabled = false;
  setPending(pending - 1);
  if (pending === 0) refreshSummary();
};

worker.onerror = (event) => {
  status.textContent = 'The identification worker failed: ' + (event.message || 'unknown error');
};

// ---------------------------------------------------------------------------
// The summary table.

const columns = [
  { key: 'name', value: (r) => r.path },
  { key: 'format', value: (r) => formatName(r.entry) },
  { key: 'duration', value: (r) => (r.entry && r.entry.duration) || null, text: durationText },
  { key: 'picture', value: (r) => picture(r.entry), text: (v) => (v ? v.text : ''), sortValue: (v) => (v ? v.pixels : null) },
  { key: 'frame rate', value: (r) => (r.entry && r.entry.video && r.entry.video.frame_rate) || null, text: (v) => (v ? String(+v.toFixed(3)) : '') },
  { key: 'video codec', value: (r) => codecName(r.entry && r.entry.video) },
  { key: 'audio', value: (r) => audioText(r.entry) },
  { key: 'languages', value: (r) => languages(r.entry) },
  { key: 'HDR', value: (r) => hdr(r.entry) },
];

function formatName(entry) {
  if (!entry) return '';
  if (entry.error) return entry.error;
  if (!entry.format) return 'unknown';
  return entry.format.short_name || entry.format.name || '';
}

function durationText(seconds) {
  if (!seconds) return '';
  const whole = Math.floor(seconds);
  const h = Math.floor(whole / 3600);
  const m = Math.floor((whole % 3600) / 60);
  const s = seconds - h * 3600 - m * 60;
  const ss = s.toFixed(2).padStart(5, '0');
  return h ? `${h}:${String(m).padStart(2, '0')}:${ss}` : `${m}:${ss}`;
}

function picture(entry) {
  const v = entry && entry.video;
  if (!v || !v.width || !v.height) return null;
  return { text: `${v.width}×${v.height}`, pixels: v.width * v.height };
}

function codecName(block) {
  const codec = block && block.codec;
  if (!codec) return '';
  return codec.short_name || codec.name || codec.id || '';
}

function audioText(entry) {
  const a = entry && entry.audio;
  if (!a) return '';
  const parts = [codecName(a)];
  if (a.sample_rate) parts.push(`${a.sample_rate} Hz`);
  if (a.channels) parts.push(`${a.channels} ch`);
  return parts.filter(Boolean).join(', ');
}

function languages(entry) {
  if (!entry || !entry.tracks) return '';
  const seen = [];
  for (const t of entry.tracks) if (t.language && !seen.includes(t.language)) seen.push(t.language);
  return seen.join(', ');
}

function hdr(entry) {
  if (!entry || !entry.tracks) return '';
  const seen = [];
  for (const t of entry.tracks) for (const h of t.hdr || []) if (!seen.includes(h)) seen.push(h);
  return seen.join(', ');
}

function compare(a, b) {
  if (a === b) return 0;
  if (a === null || a === '') return 1;   // empty cells last either way
  if (b === null || b === '') return -1;
  if (typeof a === 'number' && typeof b === 'number') return a - b;
  return String(a).localeCompare(String(b), undefined, { numeric: true });
}

function refreshSummary() {
  const shown = results.filter((r) => r.entry);
  summary.hidden = shown.length < 2;
  download.disabled = !jsonLines();
  const head = summary.tHead.rows[0];
  head.replaceChildren();
  for (const column of columns) {
    const th = document.createElement('th');
    th.scope = 'col';
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = column.key;
    th.appendChild(button);
    th.dataset.key = column.key;
    if (column.key === sortKey) th.setAttribute('aria-sort', sortDescending ? 'descending' : 'ascending');
    th.addEventListener('click', () => {
      sortDescending = sortKey === column.key ? !sortDescending : false;
      sortKey = column.key;
      refreshSummary();
    });
    head.appendChild(th);
  }
  const rows = shown.map((r) => columns.map((c) => c.value(r)));
  if (sortKey !== null) {
    const i = columns.findIndex((c) => c.key === sortKey);
    const key = (row) => (columns[i].sortValue ? columns[i].sortValue(row[i]) : row[i]);
    rows.sort((x, y) => {
      const order = compare(key(x), key(y));
      const emptyX = key(x) === null || key(x) === '';
      const emptyY = key(y) === null || key(y) === '';
      return sortDescending && !emptyX && !emptyY ? -order : order;
    });
  }
  const body = summary.tBodies[0];
  body.replaceChildren();
  for (const row of rows) {
    const tr = document.createElement('tr');
    row.forEach((value, i) => {
      const td = document.createElement('td');
      td.textContent = columns[i].text ? columns[i].text(value) : value || '';
      td.dataset.label = columns[i].key;
      tr.appendChild(td);
    });
    body.appendChild(tr);
  }
}

// ---------------------------------------------------------------------------
// Input: the drop zone, the two inputs, the download.

const drop = document.getElementById('drop');
const files = document.getElementById('files');
const folder = document.getElementById('folder');

files.addEventListener('change', () => { addFiles(files.files); files.value = ''; });
folder.addEventListener('change', () => { addFiles(folder.files); folder.value = ''; });
drop.addEventListener('dragover', (event) => { event.preventDefault(); drop.classList.add('over'); });
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  addFiles(event.dataTransfer.files);
});
drop.addEventListener('keydown', (event) => {
  if (event.key === 'Enter' || event.key === ' ') { event.preventDefault(); files.click(); }
});

download.addEventListener('click', () => {
  const blob = new Blob([jsonLines()], { type: 'application/x-ndjson' });
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = 'reelkit.jsonl';
  document.body.appendChild(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 1000);
});

setPending(0);
