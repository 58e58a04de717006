'use strict';
// Runs brenvik (built with emscripten, files on the real file system) in a
// worker thread, where Node lets no thread but the main one watch for
// signals (see bin/brenvik.js): the main thread stays free to handle them
// while the WebAssembly code runs here. The file system calls are those of
// lib/cli-files.js.
const { workerData } = require('worker_threads');
const { TemporaryFileList } = require('./temporary-files.js');
const { takeOverFileCalls } = require('./cli-files.js');

takeOverFileCalls(new TemporaryFileList(workerData.temporaryFiles));

// The module reads its arguments from process.argv (set by the main thread)
// and ends this thread with the tool's exit status.
require('./brenvik-cli.js');
