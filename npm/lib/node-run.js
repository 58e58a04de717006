'use strict';
// run() under Node: each call runs in a worker thread of its own
// (lib/run-worker.js), so that the caller's event loop goes on however long
// the run takes (an endless device read up to the tool's bound, a large
// firmware file). The inputs stay here, in the caller's own arrays: the
// worker reads them a piece at a time as the tool reads them
// (lib/input-pieces.js). Files the run writes come back whole, moved
// rather than copied.
const path = require('path');
const { Worker } = require('worker_threads');
const { sharedMemory, pieceServer } = require('./input-pieces.js');

// Runs `job` (see planOf in core.js) in a worker on the compiled
// `wasmModule`, its inputs read from `inputs`; resolves to what
// core.runHere gives.
function runInWorker(job, wasmModule, inputs) {
  return new Promise((resolve, reject) => {
    const shared = sharedMemory();
    const serve = pieceServer(shared, inputs);
    const worker = new Worker(path.join(__dirname, 'run-worker.js'), {
      workerData: { job, wasmModule, shared, lengths: inputs.map((bytes) => bytes.length) },
    });
    let settled = false;
    const settle = (error, ran) => {
      if (settled) return;
      settled = true;
      worker.terminate();
      if (error) reject(error);
      else resolve(ran);
    };
    worker.on('message', (message) => {
      if (message.read) {
        serve(message.read);
      } else if (message.error) {
        const Type = { TypeError, RangeError }[message.error.name] || Error;
        settle(new Type(message.error.message));
      } else {
        settle(null, message.ran);
      }
    });
    worker.on('error', (error) => settle(error));
    worker.on('exit', (code) => settle(new Error(`brenvik: the run's thread ended without a result (${code})`)));
  });
}

module.exports = { runInWorker };
