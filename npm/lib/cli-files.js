'use strict';
// The file system calls of brenvik under Node (built with emscripten, files
// on the real file system), wherever the run takes place: the main thread
// (bin/brenvik.js) or, where Node lets no other thread watch for signals, a
// worker thread (lib/cli-worker.js).
//
// emscripten turns the tool's system calls into calls of Node's fs module
// by path. A few of those are taken over here, so that the run does what
// the native tool does:
//
// - Temporary files. The tool creates them with O_CREAT | O_EXCL in the
//   directory of the file they replace, which it holds open, and renames or
//   removes them when done. They are listed in memory shared with the
//   thread that handles signals: if a signal ends the run, that thread
//   halts the run's file system calls and removes them (see
//   lib/temporary-files.js). On Linux a temporary file is made, renamed and removed
//   through the descriptor of its directory (/proc/self/fd/<n>/<name>), as
//   the native tool does with openat and renameat: a directory moved during
//   the run takes the file, complete or removed, along.
// - Files that are not regular (a FIFO or a device as the patch file) are
//   written in order: emscripten writes every file at a position, which
//   such files refuse. A call that may wait (opening a FIFO, writing to a
//   pipe) names what it waits for, so that a signal can release it.
// - Streams (a pipe, a FIFO, a character device: any input that is neither
//   a regular file nor a block device, as the tool tells them) are read in
//   order: emscripten reads every file from a position of its own, which
//   such files refuse ("Invalid seek").
const fs = require('fs');
const path = require('path');
const { reachPath } = require('./temporary-files.js');

const exclusive = fs.constants.O_CREAT | fs.constants.O_EXCL;
const { openSync, closeSync, renameSync, unlinkSync, lstatSync, readSync, writeSync } = fs;

// Takes over the calls for the run that lists its temporary files in
// `temporaries` (a TemporaryFileList). `hooks.beforeOpen()` is called
// before each file that the tool opens (by flags as numbers, which
// emscripten gives, unlike Node's own calls such as fs.readFileSync), and
// `hooks.beforeTemporary()` before each temporary file is made, where
// given. With `hooks.keepStandardStreams`, the process's standard input,
// output and error stay open when the tool closes them as it ends (the
// process closes them as it ends, a moment later): a worker thread that
// starts meanwhile would take their numbers for descriptors of its own,
// which Node's event loop refuses to close.
function takeOverFileCalls(temporaries, hooks = {}) {
  // The directories the tool holds open, by descriptor, with their full path
  // when they were opened; the descriptors of files written in order; and
  // those of streams, read in order.
  const directories = new Map();
  const inOrder = new Set();
  const streams = new Set();

  function fullPath(name) {
    return path.resolve(String(name));
  }

  // The directory held open that `full` is named in, or -1.
  function directoryOf(full) {
    const parent = path.dirname(full);
    let found = -1;
    for (const [descriptor, directory] of directories) {
      if (directory === parent) found = descriptor;
    }
    return found;
  }

  // Where `name` is reached: a listed temporary file through its directory's
  // descriptor, anything else by its path.
  function reach(name) {
    const temporary = temporaries.find(fullPath(name));
    return temporary ? reachPath(temporary) : name;
  }

  // Each call taken over waits, once the thread that handles signals has
  // halted the run, until the run is ended.
  function halting(call) {
    return function (...args) {
      temporaries.enter();
      try {
        return call(...args);
      } finally {
        temporaries.leave();
      }
    };
  }

  fs.openSync = halting((name, flags, mode) => {
    if (hooks.beforeOpen && typeof flags === 'number') hooks.beforeOpen();
    if (typeof flags === 'number' && (flags & exclusive) === exclusive) {
      if (hooks.beforeTemporary) hooks.beforeTemporary();
      const full = fullPath(name);
      const temporary = { path: full, directory: directoryOf(full), name: path.basename(full) };
      // Listed before it is made: a signal may come at any moment after.
      temporaries.add(temporary);
      try {
        return openSync(reachPath(temporary), flags, mode);
      } catch (error) {
        temporaries.remove(full);
        throw error;
      }
    }
    const target = reach(name);
    // Opening a FIFO for writing waits for a reader.
    const fifo = (fs.statSync(target, { throwIfNoEntry: false }) || { isFIFO: () => false }).isFIFO();
    if (fifo) temporaries.waitFor(fullPath(target));
    let descriptor;
    try {
      descriptor = openSync(target, flags, mode);
    } finally {
      if (fifo) temporaries.waitFor(null);
    }
    const status = fs.fstatSync(descriptor);
    if (status.isDirectory()) {
      directories.set(descriptor, fullPath(name));
    } else if (!status.isFile()) {
      inOrder.add(descriptor);
      if (!status.isBlockDevice()) streams.add(descriptor);
    }
    return descriptor;
  });
  fs.closeSync = halting((descriptor) => {
    directories.delete(descriptor);
    inOrder.delete(descriptor);
    streams.delete(descriptor);
    if (hooks.keepStandardStreams && descriptor >= 0 && descriptor <= 2) return;
    closeSync(descriptor);
  });
  fs.lstatSync = halting((name, options) => lstatSync(reach(name), options));
  fs.renameSync = halting((from, to) => {
    const temporary = temporaries.find(fullPath(from));
    let target = to;
    if (temporary && path.dirname(fullPath(to)) === path.dirname(temporary.path)) {
      target = reachPath({ ...temporary, name: path.basename(fullPath(to)) });
    }
    renameSync(reach(from), target);
    if (temporary) temporaries.remove(temporary.path);
  });
  fs.unlinkSync = halting((name) => {
    unlinkSync(reach(name));
    temporaries.remove(fullPath(name));
  });

  // (buffer, offset, length, position): no position for a stream.
  fs.readSync = (descriptor, ...rest) => {
    if (streams.has(descriptor) && rest.length >= 4) rest[3] = null;
    return readSync(descriptor, ...rest);
  };

  fs.writeSync = halting((descriptor, ...rest) => {
    // A FIFO, a device or standard output (perhaps a pipe) may wait for room.
    const mayWait = inOrder.has(descriptor) || descriptor === 1 || descriptor === 2;
    // (buffer, offset, length, position): no position for a file written in order.
    if (inOrder.has(descriptor) && rest.length >= 4 && typeof rest[0] !== 'string') rest[3] = null;
    if (mayWait) temporaries.waitFor(`/proc/self/fd/${descriptor}`);
    try {
      return writeSync(descriptor, ...rest);
    } finally {
      if (mayWait) temporaries.waitFor(null);
    }
  });
}

module.exports = { takeOverFileCalls };
