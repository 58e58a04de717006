'use strict';
// The names of a run's temporary files, in memory that the worker thread
// running the tool writes and the main thread reads once the worker has
// been stopped. Two slots: the list is written whole into the slot not in
// use, then that slot is made current in one atomic store, so a worker
// stopped at any point leaves a current slot that is whole.
const SLOT_BYTES = 1 << 16;
const HEADER_BYTES = 16;  // current slot, then each slot's length

class TemporaryFileList {
  constructor(shared) {
    this.shared = shared || new SharedArrayBuffer(HEADER_BYTES + 2 * SLOT_BYTES);
    this.header = new Int32Array(this.shared, 0, 4);
    this.bytes = new Uint8Array(this.shared, HEADER_BYTES);
    this.names = [];
  }

  add(name) {
    this.names.push(name);
    this.publish();
  }

  remove(name) {
    const at = this.names.indexOf(name);
    if (at < 0) return;
    this.names.splice(at, 1);
    this.publish();
  }

  publish() {
    const next = 1 - Atomics.load(this.header, 0);
    const encoded = Buffer.from(JSON.stringify(this.names), 'utf8');
    if (encoded.length > SLOT_BYTES) throw new Error('too many temporary files');
    this.bytes.set(encoded, next * SLOT_BYTES);
    Atomics.store(this.header, 1 + next, encoded.length);
    Atomics.store(this.header, 0, next);
  }

  // The names in the current slot, as the worker last published them.
  read() {
    const current = Atomics.load(this.header, 0);
    const length = Atomics.load(this.header, 1 + current);
    if (length === 0) return [];
    const start = current * SLOT_BYTES;
    return JSON.parse(Buffer.from(this.bytes.subarray(start, start + length)).toString('utf8'));
  }
}

module.exports = { TemporaryFileList };
