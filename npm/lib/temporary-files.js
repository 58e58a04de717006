'use strict';
// A run's temporary files, in memory that the thread running the tool
// writes and the thread that handles signals reads when a signal ends the
// run. Under Node the run takes place in the main thread and a worker
// thread watches for signals (bin/brenvik.js, lib/cli-signals.js); where
// Node lets no worker do that, the run takes place in a worker thread
// (lib/cli-worker.js) and the main thread handles them.
//
// Each is { path, directory, name }: its full path as the run named it, and
// where it is reached when its directory has been moved since: the
// descriptor of that directory, held open by the run, and its name in it
// (directory -1 where there is none). Two slots: the list is written whole
// into the slot not in use, then that slot is made current in one atomic
// store, so a run stopped at any point leaves a current slot that is
// whole.
//
// The thread that handles a signal halts the run's file system calls first
// (halt(), with enter() and leave() around each call of the run), then
// removes the files and ends the process. A run in the main thread is
// told the status to end it with (end()), unless the signal itself ends
// it. Node closes the descriptors a worker opened when it stops the
// worker, so for a run in a worker the main thread opens the directories
// anew through the worker's descriptors (keepDirectories()), and only then
// stops the worker and removes the files.
//
// A run held in a system call cannot be halted, nor can the process end
// while it is held: opening a FIFO that has no reader waits for one, and
// writing to a pipe whose reader does not read waits for room. The run
// names what it may wait for (waitFor()); the thread that handles the
// signal releases it (release()): it opens that FIFO or pipe for reading
// and reads what comes until the call is over.
const SLOT_BYTES = 1 << 16;
const WAITING_BYTES = 1 << 12;
// Int32 fields: the current slot, each slot's length, the halt flag, the
// number of the run's calls under way, the length of what it may wait
// for, whether the run has begun to make a temporary file, the status the
// process is to end with (0 for none yet), and whether a thread watches
// for signals.
const CURRENT = 0;
const HALT = 3;
const BUSY = 4;
const WAITING = 5;
const BEGUN = 6;
const END = 7;
const WATCHING = 8;
const HEADER_BYTES = 64;

class TemporaryFileList {
  constructor(shared) {
    this.shared = shared || new SharedArrayBuffer(HEADER_BYTES + 2 * SLOT_BYTES + WAITING_BYTES);
    this.header = new Int32Array(this.shared, 0, HEADER_BYTES / 4);
    this.bytes = new Uint8Array(this.shared, HEADER_BYTES, 2 * SLOT_BYTES);
    this.waiting = new Uint8Array(this.shared, HEADER_BYTES + 2 * SLOT_BYTES);
    this.names = [];
    // How the run in the main thread ends the process (see end()).
    this.exit = (status) => process.exit(status);
  }

  add(temporary) {
    Atomics.store(this.header, BEGUN, 1);
    this.names.push(temporary);
    this.publish();
  }

  // The temporary file listed under `path`, if any.
  find(path) {
    return this.names.find((temporary) => temporary.path === path);
  }

  remove(path) {
    const at = this.names.findIndex((temporary) => temporary.path === path);
    if (at < 0) return;
    this.names.splice(at, 1);
    this.publish();
  }

  publish() {
    const next = 1 - Atomics.load(this.header, CURRENT);
    const encoded = Buffer.from(JSON.stringify(this.names), 'utf8');
    if (encoded.length > SLOT_BYTES) throw new Error('too many temporary files');
    this.bytes.set(encoded, next * SLOT_BYTES);
    Atomics.store(this.header, 1 + next, encoded.length);
    Atomics.store(this.header, CURRENT, next);
  }

  // The temporary files in the current slot, as the run last published
  // them.
  read() {
    const current = Atomics.load(this.header, CURRENT);
    const length = Atomics.load(this.header, 1 + current);
    if (length === 0) return [];
    const start = current * SLOT_BYTES;
    return JSON.parse(Buffer.from(this.bytes.subarray(start, start + length)).toString('utf8'));
  }

  // Whether the run has begun to make a temporary file: from then on the
  // native tool handles SIGINT, SIGTERM and SIGHUP, which until then end
  // it by the signal.
  begun() {
    return Atomics.load(this.header, BEGUN) !== 0;
  }

  // The run: before a file system call. Once halted, it waits here until
  // it is stopped (a worker thread), or until it is told the status to end
  // the process with (the main thread; see end()).
  enter() {
    Atomics.add(this.header, BUSY, 1);
    if (Atomics.load(this.header, HALT) === 0) return;
    Atomics.sub(this.header, BUSY, 1);
    for (;;) {
      const status = Atomics.load(this.header, END);
      if (status !== 0) this.exit(status);
      Atomics.wait(this.header, HALT, 1);
    }
  }

  // The run: after it.
  leave() {
    Atomics.sub(this.header, BUSY, 1);
  }

  // The thread that watches for signals, once it does (or `false`: once it
  // found that it cannot).
  watching(watches = true) {
    Atomics.store(this.header, WATCHING, watches ? 1 : -1);
    Atomics.notify(this.header, WATCHING);
  }

  // The run in the main thread: waits until a thread watches for signals
  // (or has found that it cannot), at most `limit` milliseconds.
  awaitWatching(limit) {
    Atomics.wait(this.header, WATCHING, 0, limit);
  }

  // The thread that watches for signals, once it has halted the run: the
  // run in the main thread ends the process with `status`, at its next
  // file system call or at its end.
  end(status) {
    Atomics.store(this.header, END, status);
    Atomics.notify(this.header, HALT);
  }

  // The run: names the FIFO or pipe that the call about to be made may wait
  // for (null once it is over). Only while the run is not halted.
  waitFor(path) {
    const encoded = path === null ? null : Buffer.from(path, 'utf8');
    if (encoded !== null && encoded.length <= WAITING_BYTES) {
      this.waiting.set(encoded);
      Atomics.store(this.header, WAITING, encoded.length);
    } else {
      Atomics.store(this.header, WAITING, 0);
    }
  }

  // The thread that handles signals, once halt() found a call that has not
  // ended: opens what the run may wait for, for reading, and reads (and drops) what comes
  // until no call is under way; false if it could not, after `limit`
  // milliseconds.
  async release(limit) {
    const length = Atomics.load(this.header, WAITING);
    if (length === 0) return false;
    const fs = require('fs');
    let descriptor;
    try {
      const name = Buffer.from(this.waiting.subarray(0, length)).toString('utf8');
      descriptor = fs.openSync(name, fs.constants.O_RDONLY | fs.constants.O_NONBLOCK);
    } catch {
      return false;
    }
    const drop = Buffer.alloc(1 << 16);
    const end = Date.now() + limit;
    try {
      while (Atomics.load(this.header, BUSY) !== 0) {
        if (Date.now() >= end) return false;
        try {
          if (fs.readSync(descriptor, drop, 0, drop.length, null) > 0) continue;
        } catch {
          // Nothing to read yet.
        }
        await new Promise((resolve) => setTimeout(resolve, 1));
      }
      return true;
    } finally {
      fs.closeSync(descriptor);
    }
  }

  // The thread that handles signals: halts the run's file system calls; true once none is
  // under way (a call may wait for long, such as opening a FIFO that has
  // no reader: then false after `limit` milliseconds).
  async halt(limit) {
    Atomics.store(this.header, HALT, 1);
    const end = Date.now() + limit;
    while (Atomics.load(this.header, BUSY) !== 0) {
      if (Date.now() >= end) return false;
      await new Promise((resolve) => setTimeout(resolve, 1));
    }
    return true;
  }
}

// Whether a file can be reached through a descriptor of its directory:
// Linux shows every descriptor of the process as a link in /proc/self/fd,
// and a path through that link goes wherever the directory is now.
const descriptorsReachable = (() => {
  try {
    return process.platform === 'linux' && require('fs').statSync('/proc/self/fd').isDirectory();
  } catch {
    return false;
  }
})();

// The path by which `temporary` is reached: through its directory's
// descriptor where there is one, else by its path.
function reachPath(temporary) {
  if (temporary.directory < 0 || !descriptorsReachable) return temporary.path;
  return `/proc/self/fd/${temporary.directory}/${temporary.name}`;
}

// Main thread, for a run in a worker: opens the directories of
// `temporaries` anew, through the worker's descriptors, and returns them
// with these descriptors of its own.
function keepDirectories(temporaries) {
  const fs = require('fs');
  const own = new Map();
  return temporaries.map((temporary) => {
    if (temporary.directory < 0 || !descriptorsReachable) return temporary;
    if (!own.has(temporary.directory)) {
      try {
        own.set(temporary.directory, fs.openSync(`/proc/self/fd/${temporary.directory}`, 'r'));
      } catch {
        own.set(temporary.directory, -1);
      }
    }
    return { ...temporary, directory: own.get(temporary.directory) };
  });
}

module.exports = { TemporaryFileList, reachPath, keepDirectories };
