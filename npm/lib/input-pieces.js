'use strict';
// How a run in a worker thread reads its inputs, which stay in the caller's
// thread, in the caller's own arrays: a piece at a time, through memory
// shared by the two threads. The worker asks for a piece by a message and
// waits; the caller's thread copies the piece into the shared memory and
// wakes it.

// The shared memory: the state (0 while a piece is asked for, 1 once it is
// there) and the piece's length, then the piece.
const PIECE_BYTES = 1 << 20;
const STATE_BYTES = 8;
// Reads shorter than this are served from a read-ahead of this many bytes.
const READ_AHEAD_BYTES = 1 << 16;

function sharedMemory() {
  return new SharedArrayBuffer(STATE_BYTES + PIECE_BYTES);
}

// The caller's thread: answers the worker's message `read` ([index,
// position, length]) from `inputs`, the arrays of bytes.
function pieceServer(shared, inputs) {
  const state = new Int32Array(shared, 0, 2);
  const piece = new Uint8Array(shared, STATE_BYTES);
  return (read) => {
    const [index, position, length] = read;
    const bytes = inputs[index];
    const count = Math.max(0, Math.min(length, PIECE_BYTES, bytes.length - position));
    piece.set(bytes.subarray(position, position + count));
    Atomics.store(state, 1, count);
    Atomics.store(state, 0, 1);
    Atomics.notify(state, 0);
  };
}

// The worker: the inputs of `lengths` as sources of bytes for core.runHere
// (see bytesSource in core.js), each read through `post`, which sends
// { read: [index, position, length] } to the caller's thread.
function askedSources(shared, lengths, post) {
  const state = new Int32Array(shared, 0, 2);
  const piece = new Uint8Array(shared, STATE_BYTES);
  // Asks for `length` bytes of input `index` from `position`; they are in
  // the piece, and their count is returned.
  const ask = (index, position, length) => {
    Atomics.store(state, 0, 0);
    post({ read: [index, position, length] });
    Atomics.wait(state, 0, 0);
    return Atomics.load(state, 1);
  };
  return lengths.map((length, index) => {
    const ahead = new Uint8Array(READ_AHEAD_BYTES);
    let aheadFrom = 0;
    let aheadCount = 0;
    const read = (into, offset, count, position) => {
      if (position >= aheadFrom && position < aheadFrom + aheadCount) {
        const some = Math.min(count, aheadFrom + aheadCount - position);
        into.set(ahead.subarray(position - aheadFrom, position - aheadFrom + some), offset);
        return some;
      }
      if (count < READ_AHEAD_BYTES) {
        aheadFrom = position;
        aheadCount = ask(index, position, READ_AHEAD_BYTES);
        ahead.set(piece.subarray(0, aheadCount));
        return read(into, offset, count, position);
      }
      const got = ask(index, position, count);
      into.set(piece.subarray(0, got), offset);
      return got;
    };
    return { length, read };
  });
}

module.exports = { sharedMemory, pieceServer, askedSources };
