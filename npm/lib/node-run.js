'use strict';
// run() under Node: each call runs in a worker thread of its own
// (lib/run-worker.js), so that the caller's event loop goes on however long
// the run takes (an endless device read up to the tool's bound, a large
// firmware file). The inputs stay here, in the caller's own arrays: the
// worker reads them a piece at a time as the tool reads them
// (lib/input-pieces.js). Files the run writes come back whole, moved
// rather than copied.
//
// Node bootstraps every worker anew, which takes longer than a small run:
// so one worker is started ahead, as this file is loaded and again once a
// run is over, and waits for the next call with the tool's code loaded.
// It never keeps the process alive; a call that finds none ready starts
// its own.
const path = require('path');
const { Worker } = require('worker_threads');
const { sharedMemory, pieceServer } = require('./input-pieces.js');

// A worker started, and whether it has failed before it was given a job.
function startWorker() {
  const worker = new Worker(path.join(__dirname, 'run-worker.js'));
  worker.unref();
  const started = { worker, failed: false };
  const failed = () => { started.failed = true; };
  worker.on('error', failed);
  worker.on('exit', failed);
  started.forget = () => {
    worker.off('error', failed);
    worker.off('exit', failed);
  };
  return started;
}

// The next worker, started ahead; none where no thread can be had now (a
// call then starts its own, or rejects).
function startAhead() {
  try {
    return startWorker();
  } catch {
    return null;
  }
}

let ahead = startAhead();

// The worker started ahead if it is ready for a job, else a new one.
function takeWorker() {
  const taken = ahead;
  ahead = null;
  if (taken && !taken.failed) {
    taken.forget();
    return taken.worker;
  }
  if (taken) taken.forget();
  const fresh = startWorker();
  fresh.forget();
  return fresh.worker;
}

// Runs `job` (see planOf in core.js) in a worker on the compiled
// `wasmModule`, its inputs read from `inputs`; resolves to what
// core.runHere gives.
function runInWorker(job, wasmModule, inputs) {
  return new Promise((resolve, reject) => {
    const shared = sharedMemory();
    const serve = pieceServer(shared, inputs);
    let worker;
    try {
      worker = takeWorker();
    } catch (error) {
      reject(error);
      return;
    }
    // The caller waits for the run: so does the process.
    worker.ref();
    let settled = false;
    const settle = (error, ran) => {
      if (settled) return;
      settled = true;
      worker.terminate();
      if (!ahead) ahead = startAhead();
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
    worker.postMessage({ job, wasmModule, shared, lengths: inputs.map((bytes) => bytes.length) });
  });
}

module.exports = { runInWorker };
