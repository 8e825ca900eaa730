// The identification worker. It loads the WebAssembly module once, fetches
// the codec database once into the module's memory file system, and then
// examines each file the page sends: the File object is mounted read-only
// with WORKERFS at /input, so the identifiers read it through the C streams
// and only the slices they ask for are read from the disk. Nothing is sent
// anywhere: the file's bytes stay in this worker.
'use strict';

const kDatabase = '/data/reelkit.cdb';
const kMount = '/input';

// Bytes read from the mounted file since the last reset: every read of a
// WORKERFS stream goes through its stream_ops.read, which is counted here.
let bytesRead = 0;

let resolveReady;
const ready = new Promise((resolve) => { resolveReady = resolve; });
let startError = null;

var Module = {
  print: () => {},
  printErr: (text) => console.warn(text),
  onRuntimeInitialized: () => {
    const read = WORKERFS.stream_ops.read;
    WORKERFS.stream_ops.read = function (stream, buffer, offset, length, position) {
      const n = read.call(this, stream, buffer, offset, length, position);
      if (n > 0) bytesRead += n;
      return n;
    };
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
  let status;
  try {
    status = Module.ccall('web_identify', 'number', ['string', 'string'], [path, kDatabase]);
  } finally {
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
