'use strict';
// Runs brenvik (built with emscripten, files on the real file system) in a
// worker thread, so that the main thread stays free to handle signals while
// the WebAssembly code runs. See bin/brenvik.js.
//
// The tool creates its temporary files with O_CREAT | O_EXCL beside the
// file they replace and renames or removes them when done. Those three
// calls are watched here and the names of the temporary files that exist
// are kept in memory shared with the main thread: if a signal ends the run,
// the main thread stops this thread and removes them.
const fs = require('fs');
const path = require('path');
const { workerData } = require('worker_threads');
const { TemporaryFileList } = require('./temporary-files.js');

const temporaries = new TemporaryFileList(workerData.temporaryFiles);

const exclusive = fs.constants.O_CREAT | fs.constants.O_EXCL;
const { openSync, renameSync, unlinkSync } = fs;

fs.openSync = function (name, flags, mode) {
  if (typeof flags !== 'number' || (flags & exclusive) !== exclusive) return openSync(name, flags, mode);
  // Listed before it is made: a signal may come at any moment after.
  const full = path.resolve(String(name));
  temporaries.add(full);
  try {
    return openSync(name, flags, mode);
  } catch (error) {
    temporaries.remove(full);
    throw error;
  }
};
fs.renameSync = function (from, to) {
  renameSync(from, to);
  temporaries.remove(path.resolve(String(from)));
};
fs.unlinkSync = function (name) {
  unlinkSync(name);
  temporaries.remove(path.resolve(String(name)));
};

// The module reads its arguments from process.argv (set by the main thread)
// and ends this thread with the tool's exit status.
require('./brenvik-cli.js');
