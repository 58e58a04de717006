'use strict';
// run() under Node: each call runs the module in a worker thread of its
// own, so that the caller's event loop goes on however long the run takes
// (an endless device read up to the tool's bound, a large firmware file).
//
// The inputs stay in the caller's thread, in the caller's own arrays: the
// worker's file system holds each as a file of its length whose bytes are
// asked for when the tool reads them, a piece at a time, through memory
// shared with this thread (the worker waits; this thread's message handler
// copies the piece and wakes it). Files the run writes come back whole,
// moved rather than copied.
const { Worker, isMainThread, parentPort, workerData } = require('worker_threads');

// The shared memory: the state (0 while a piece is asked for, 1 once it is
// there) and the piece's length, then the piece.
const PIECE_BYTES = 1 << 20;
const STATE_BYTES = 8;
// Reads shorter than this are served from a read-ahead of this many bytes.
const READ_AHEAD_BYTES = 1 << 16;

// The caller's thread: runs `job` ({ args, names, inputs, outcomeFile,
// outcomeArgument }) in a worker on the compiled `wasmModule`; resolves to
// what index.js's runInThisThread gives.
function runInWorker(job, wasmModule) {
  return new Promise((resolve, reject) => {
    const shared = new SharedArrayBuffer(STATE_BYTES + PIECE_BYTES);
    const state = new Int32Array(shared, 0, 2);
    const piece = new Uint8Array(shared, STATE_BYTES);
    const worker = new Worker(__filename, {
      workerData: {
        brenvikRun: true, wasmModule, shared,
        args: job.args, names: job.names, lengths: job.inputs.map((bytes) => bytes.length),
        outcomeFile: job.outcomeFile, outcomeArgument: job.outcomeArgument,
      },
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
        const [index, position, length] = message.read;
        const bytes = job.inputs[index];
        const count = Math.max(0, Math.min(length, PIECE_BYTES, bytes.length - position));
        piece.set(bytes.subarray(position, position + count));
        Atomics.store(state, 1, count);
        Atomics.store(state, 0, 1);
        Atomics.notify(state, 0);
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

// The worker: asks for `length` bytes of input `index` from `position`;
// they are in the piece, and their count is returned.
function pieceAsker(state) {
  return (index, position, length) => {
    Atomics.store(state, 0, 0);
    parentPort.postMessage({ read: [index, position, length] });
    Atomics.wait(state, 0, 0);
    return Atomics.load(state, 1);
  };
}

// The worker: puts each input in the file system as a file of its length
// whose bytes are asked for as they are read. One that the run writes to or
// cuts is first read whole (the tool replaces a file rather than writing
// into it, so that never happens on its own paths).
function askedInputs(lengths, state, piece) {
  const ask = pieceAsker(state);
  return (FS) => (full, index) => {
    const length = lengths[index];
    FS.writeFile(full, new Uint8Array(0));
    const node = FS.lookupPath(full).node;
    node.usedBytes = length;
    const ahead = new Uint8Array(READ_AHEAD_BYTES);
    let aheadFrom = 0;
    let aheadCount = 0;
    // Up to `count` bytes from `position` (less than `length`) into `into`
    // at `offset`; returns how many, at least one.
    const readSome = (position, into, offset, count) => {
      if (position >= aheadFrom && position < aheadFrom + aheadCount) {
        const some = Math.min(count, aheadFrom + aheadCount - position);
        into.set(ahead.subarray(position - aheadFrom, position - aheadFrom + some), offset);
        return some;
      }
      if (count < READ_AHEAD_BYTES) {
        aheadFrom = position;
        aheadCount = ask(index, position, READ_AHEAD_BYTES);
        ahead.set(piece.subarray(0, aheadCount));
        return readSome(position, into, offset, count);
      }
      const got = ask(index, position, count);
      into.set(piece.subarray(0, got), offset);
      return got;
    };
    const read = (into, offset, count, position) => {
      const end = Math.min(length, position + count);
      let at = position;
      while (at < end) at += readSome(at, into, offset + (at - position), end - at);
      return at - position;
    };
    node.lazy = { materialized: false };
    const materialize = () => {
      if (node.lazy.materialized) return;
      const bytes = new Uint8Array(length);
      read(bytes, 0, length, 0);
      node.lazy.materialized = true;
      node.contents = bytes;
      node.usedBytes = length;
    };
    const fileOps = node.stream_ops;
    const nodeOps = node.node_ops;
    node.stream_ops = Object.assign({}, fileOps, {
      read(stream, buffer, offset, count, position) {
        if (node.lazy.materialized) return fileOps.read(stream, buffer, offset, count, position);
        return read(buffer, offset, count, position);
      },
      write(...args) {
        materialize();
        return fileOps.write(...args);
      },
    });
    node.node_ops = Object.assign({}, nodeOps, {
      setattr(target, attr) {
        if (attr.size !== undefined) materialize();
        return nodeOps.setattr(target, attr);
      },
    });
    return node;
  };
}

if (!isMainThread && workerData && workerData.brenvikRun) {
  const { runInThisThread } = require('./index.js');
  const state = new Int32Array(workerData.shared, 0, 2);
  const piece = new Uint8Array(workerData.shared, STATE_BYTES);
  const checked = { args: workerData.args, outcomeFile: workerData.outcomeFile,
                    outcomeArgument: workerData.outcomeArgument };
  runInThisThread(checked, workerData.wasmModule, workerData.names, askedInputs(workerData.lengths, state, piece))
    .then((ran) => parentPort.postMessage({ ran }, ran.written.map((file) => file.bytes.buffer)),
          (error) => parentPort.postMessage({ error: { name: error && error.name, message: String(error && error.message) } }));
}

module.exports = { runInWorker };
