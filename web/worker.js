// The identification worker. It loads the WebAssembly module once, fetches
// the codec database once into the module's memory file system, and then
// examines each file the page sends: the File object is mounted read-only
// with WORKERFS at /input, so the identifiers read it through the C streams
// and only the slices they ask for are read from the disk. Nothing is sent
// anywhere: the file's bytes stay in this worker.
'use strict';

const kDatabase = '/data/reelkit.cdb';
const kMount = '/input';

// The mounted file is read in blocks of 4 KiB at multiples of 4 KiB, as a
// disk delivers it, and each block is read from the File once: the
// identifiers' small reads then cost no trip to the File each. bytesRead
// counts the bytes taken from the File since the last reset, so a part of
// the file read twice counts once.
const kBlock = 4096;
const blockReader = new FileReaderSync();
let bytesRead = 0;
let blocks = new Map();   // block index -> its bytes, for the file examined

function readMounted(stream, buffer, offset, length, position) {
  const file = stream.node.contents;
  const end = Math.min(file.size, position + length);
  let done = 0;
  while (position + done < end) {
    const at = position + done;
    const index = Math.floor(at / kBlock);
    let bytes = blocks.get(index);
    if (!bytes) {
      const start = index * kBlock;
      const slice = file.slice(start, Math.min(file.size, start + kBlock));
      bytes = new Uint8Array(blockReader.readAsArrayBuffer(slice));
      blocks.set(index, bytes);
      bytesRead += bytes.length;
    }
    const from = at - index * kBlock;
    const n = Math.min(bytes.length - from, end - at);
    // The byte-at-a-time readers ask for one byte at a time.
    if (n === 1) buffer[offset + done] = bytes[from];
    else buffer.set(bytes.subarray(from, from + n), offset + done);
    done += n;
  }
  return done;
}

let resolveReady;
const ready = new Promise((resolve) => { resolveReady = resolve; });
let startError = null;

var Module = {
  print: () => {},
  printErr: (text) => console.warn(text),
  onRuntimeInitialized: () => {
    WORKERFS.stream_ops.read = readMounted;
    fetch('data/reelkit.cdb')
      .then((response) => {
        if (!response.ok) throw new Error('data/reelkit.cdb: ' + response.status);
        return response.arrayBuffer();
      })
      .then((bytes) => {
        FS.mkdir('/data');
        FS.writeFile(kDatabase, new Uint8Array(bytes));
        FS.mkdir(kMount);
        resolveReady();
      })
      .catch((error) => {
        startError = String(error);
        resolveReady();
      });
  },
};

importScripts('reelkit.js');

// Examines one file. path is the name the page shows: the file's name, or
// its path inside a chosen folder; the file is mounted under that path so
// that the report and the object name it as the programs would when run
// in the folder that holds it.
function examine(file, path) {
  FS.mount(WORKERFS, { blobs: [{ name: path, data: file }] }, kMount);
  FS.chdir(kMount);
  bytesRead = 0;
  blocks = new Map();
  let status;
  try {
    status = Module.ccall('web_identify', 'number', ['string', 'string'], [path, kDatabase]);
  } finally {
    blocks = new Map();
    FS.chdir('/');
    FS.unmount(kMount);
  }
  return {
    status,
    report: UTF8ToString(Module.ccall('web_report', 'number', [], [])),
    json: UTF8ToString(Module.ccall('web_json', 'number', [], [])),
    bytesRead,
  };
}

onmessage = async (event) => {
  await ready;
  const { id, file, path } = event.data;
  if (startError) {
    postMessage({ id, error: startError });
    return;
  }
  const started = performance.now();
  let answer;
  try {
    answer = examine(file, path);
  } catch (error) {
    answer = { error: String(error) };
  }
  answer.id = id;
  answer.milliseconds = performance.now() - started;
  postMessage(answer);
};
