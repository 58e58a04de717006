'use strict';
// The worker thread of one run() under Node, started by lib/node-run.js
// (ahead of the call, with the tool's code loaded): runs the job it is
// given (see planOf in lib/core.js) with the inputs read from the caller's
// thread (lib/input-pieces.js), and sends back what the run gave, the files
// written moved rather than copied, or the error.
const { isMainThread, parentPort } = require('worker_threads');
const createBrenvik = require('./brenvik-api.js');
const { runHere } = require('./core.js');
const { askedSources } = require('./input-pieces.js');

if (isMainThread) throw new Error('lib/run-worker.js runs in the worker thread that run() starts');

parentPort.once('message', ({ job, wasmModule, shared, lengths }) => {
  const sources = askedSources(shared, lengths, (message) => parentPort.postMessage(message));
  runHere(createBrenvik, job, wasmModule, sources)
    .then((ran) => parentPort.postMessage({ ran }, ran.written.map((file) => file.bytes.buffer)),
          (error) => parentPort.postMessage({ error: { name: error && error.name, message: String(error && error.message) } }));
});
