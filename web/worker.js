// The page's worker: reads the chosen files, runs brenvik on them with the
// npm package's in-memory API and packs the patch files into a ZIP, all off
// the page's thread, so the page stays responsive however large the inputs.
// The page starts one worker for each run and ends it when the run has
// ended, so that everything the run held is given back at once.
//
// Message in:  { run, args, inputs: [{ name, file: Blob | string }], wasm, zip }
//   wasm: the WebAssembly module an earlier worker compiled, or null
//   zip: false when the files written are not to be packed into a ZIP
// Messages out, each with the same `run`:
//   { type: 'module', wasm }                                    the module, compiled here
//   { type: 'progress', stage: 'read', name, loaded, total }   while reading
//   { type: 'progress', stage: 'run' }                          while brenvik runs
//   { type: 'done', status, console, files: [{ name, bytes }], zip, zipProblem, outcome }
//   { type: 'error', message }                                  nothing ran to its end
'use strict';
importScripts('brenvik-api.js', 'index.js', 'zip.js');

// Progress at most this often (milliseconds): enough to look alive, few
// enough messages not to matter.
const PROGRESS_INTERVAL = 50;

// The readers of the reads in progress. A blob's stream is held only by
// its reader, and the reader only by the read it has pending: nothing the
// collector starts from leads to them while the read waits for the file.
// Collected then, the read never ends, and the run with it. Each reader is
// kept here from its first read to its last.
const reading = new Set();

// The reason a file read from the disk could not be read, naming it: the
// browser refuses a file changed since it was chosen, and says only
// "network error" or the like.
function unreadable(name, error) {
  const reason = String((error && error.message) || error);
  return new Error(name + ' could not be read (' + reason + '): it may have changed on disk since it was chosen. ' +
                   'Choose it again.');
}

// The API takes each file as one array of bytes: the blob is read straight
// into it where the browser's stream can do that (a BYOB reader fills the
// array itself, so no chunk is copied and left for the collector), chunk by
// chunk otherwise. `progress(count)` is told each chunk's length.
async function readBlob(name, blob, progress) {
  const changed = () => new Error(name + ' changed while it was read: choose it again.');
  let buffer = new ArrayBuffer(blob.size);
  let at = 0;
  let byob = null;
  try {
    byob = blob.stream().getReader({ mode: 'byob' });
  } catch {
    byob = null;  // not a byte stream here
  }
  const reader = byob || blob.stream().getReader();
  reading.add(reader);
  try {
    if (byob) {
      while (at < buffer.byteLength) {
        const { done, value } = await byob.read(new Uint8Array(buffer, at, buffer.byteLength - at));
        if (done) break;
        buffer = value.buffer;  // the same memory, handed back
        at += value.length;
        progress(value.length);
      }
      if (at === buffer.byteLength && !(await byob.read(new Uint8Array(1))).done) throw changed();
    } else {
      const bytes = new Uint8Array(buffer);
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        if (at + value.length > bytes.length) throw changed();
        bytes.set(value, at);
        at += value.length;
        progress(value.length);
      }
    }
  } catch (error) {
    if (error instanceof Error && error.message.startsWith(name + ' changed')) throw error;
    throw unreadable(name, error);
  } finally {
    reading.delete(reader);
    reader.releaseLock();
  }
  if (at !== buffer.byteLength) throw changed();
  return new Uint8Array(buffer);
}

async function readAll(inputs, report) {
  let total = 0;
  for (const input of inputs) if (typeof input.file !== 'string') total += input.file.size;
  let loaded = 0;
  let reported = 0;
  const files = {};
  for (const input of inputs) {
    if (typeof input.file === 'string') {
      files[input.name] = input.file;
      continue;
    }
    report(input.name, loaded, total);
    files[input.name] = await readBlob(input.name, input.file, function (count) {
      loaded += count;
      const now = Date.now();
      if (now - reported >= PROGRESS_INTERVAL) {
        reported = now;
        report(input.name, loaded, total);
      }
    });
  }
  return files;
}

// The module, compiled once for the page: each run's worker is given the
// one an earlier worker compiled.
async function compiled(run) {
  const response = await fetch('brenvik-api.wasm');
  if (!response.ok) throw new Error('cannot load brenvik-api.wasm: ' + response.status);
  const wasm = await WebAssembly.compile(await response.arrayBuffer());
  self.postMessage({ run, type: 'module', wasm });
  return wasm;
}

self.onmessage = async function (event) {
  const { run, args, inputs } = event.data;
  try {
    const wasm = event.data.wasm || await compiled(run);
    const files = await readAll(inputs, function (name, loaded, total) {
      self.postMessage({ run, type: 'progress', stage: 'read', name, loaded, total });
    });
    self.postMessage({ run, type: 'progress', stage: 'run' });
    const result = await self.brenvik.run({ args, files, wasm });
    // out.vkp, out1.vkp, out2.vkp, ... out10.vkp: in the order they were numbered.
    const names = Object.keys(result.files).sort(function (a, b) {
      return a.localeCompare(b, 'en', { numeric: true });
    });
    const written = names.map(function (name) { return { name, bytes: result.files[name] }; });
    // Patch files too large or too many for one ZIP are still offered one by one.
    let zip = null;
    let zipProblem = null;
    try {
      if (written.length && event.data.zip !== false) zip = self.storedZip(written);
    } catch (error) {
      zipProblem = String((error && error.message) || error);
    }
    const transfer = written.map(function (file) { return file.bytes.buffer; });
    if (zip) transfer.push(zip.buffer);
    self.postMessage({ run, type: 'done', status: result.status, console: result.console, files: written, zip, zipProblem,
                      outcome: result.outcome }, transfer);
  } catch (error) {
    self.postMessage({ run, type: 'error', message: String((error && error.message) || error) });
  }
};
