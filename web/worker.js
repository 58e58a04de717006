// The page's worker: reads the chosen files, runs brenvik on them with the
// npm package's in-memory API and packs the patch files into a ZIP, all off
// the page's thread, so the page stays responsive however large the inputs.
//
// Message in:  { run, args, inputs: [{ name, file: File | string }] }
// Messages out, each with the same `run`:
//   { type: 'progress', stage: 'read', loaded, total }   while reading
//   { type: 'progress', stage: 'run' }                    while brenvik runs
//   { type: 'done', status, console, files: [{ name, bytes }], zip, outcome }
//   { type: 'error', message }                            nothing ran to its end
'use strict';
importScripts('brenvik-api.js', 'index.js', 'zip.js');

// Progress at most this often (milliseconds): enough to look alive, few
// enough messages not to matter.
const PROGRESS_INTERVAL = 50;

async function readAll(inputs, report) {
  let total = 0;
  for (const input of inputs) if (typeof input.file !== 'string') total += input.file.size;
  let loaded = 0;
  let reported = 0;
  report(loaded, total);
  const files = {};
  for (const input of inputs) {
    if (typeof input.file === 'string') {
      files[input.name] = input.file;
      continue;
    }
    const bytes = new Uint8Array(input.file.size);
    const reader = input.file.stream().getReader();
    let at = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      if (at + value.length > bytes.length) throw new Error(input.name + ' changed while it was read');
      bytes.set(value, at);
      at += value.length;
      loaded += value.length;
      const now = Date.now();
      if (now - reported >= PROGRESS_INTERVAL) {
        reported = now;
        report(loaded, total);
      }
    }
    if (at !== bytes.length) throw new Error(input.name + ' changed while it was read');
    files[input.name] = bytes;
  }
  report(loaded, total);
  return files;
}

self.onmessage = async function (event) {
  const { run, args, inputs } = event.data;
  try {
    const files = await readAll(inputs, function (loaded, total) {
      self.postMessage({ run, type: 'progress', stage: 'read', loaded, total });
    });
    self.postMessage({ run, type: 'progress', stage: 'run' });
    const result = await self.brenvik.run({ args, files });
    // out.vkp, out1.vkp, out2.vkp, ... out10.vkp: in the order they were numbered.
    const names = Object.keys(result.files).sort(function (a, b) {
      return a.localeCompare(b, 'en', { numeric: true });
    });
    const written = names.map(function (name) { return { name, bytes: result.files[name] }; });
    const zip = written.length ? self.storedZip(written) : null;
    const transfer = written.map(function (file) { return file.bytes.buffer; });
    if (zip) transfer.push(zip.buffer);
    self.postMessage({ run, type: 'done', status: result.status, console: result.console, files: written, zip,
                      outcome: result.outcome }, transfer);
  } catch (error) {
    self.postMessage({ run, type: 'error', message: String((error && error.message) || error) });
  }
};
