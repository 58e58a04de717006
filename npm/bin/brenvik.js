#!/usr/bin/env node
'use strict';
// The brenvik command under Node: the same arguments, console text, exit
// status and patch files as the native tool.
//
// The tool runs in a worker thread (lib/cli-worker.js); this thread waits
// for it and handles SIGINT, SIGTERM and SIGHUP as the native tool does:
// the run is stopped, its temporary files are removed (no patch file is
// torn: each is moved under its name whole, in one rename) and the process
// ends with 128 + the signal number.
const fs = require('fs');
const path = require('path');
const { Worker } = require('worker_threads');
const { TemporaryFileList } = require('../lib/temporary-files.js');

const temporaries = new TemporaryFileList();
const worker = new Worker(path.join(__dirname, '..', 'lib', 'cli-worker.js'), {
  argv: process.argv.slice(2),
  workerData: { temporaryFiles: temporaries.shared },
});

let stopping = false;
const signalNumbers = { SIGHUP: 1, SIGINT: 2, SIGTERM: 15 };
for (const [name, number] of Object.entries(signalNumbers)) {
  process.on(name, () => {
    if (stopping) return;
    stopping = true;
    worker.terminate().finally(() => {
      for (const temporary of temporaries.read()) {
        try {
          fs.unlinkSync(temporary);
        } catch {
          // Moved under its name already, or never made.
        }
      }
      process.exit(128 + number);
    });
  });
}

worker.on('error', (error) => {
  if (stopping) return;
  process.stderr.write(`brenvik: ${error && error.stack ? error.stack : error}\n`);
  process.exitCode = 1;
});
worker.on('exit', (code) => {
  if (stopping) return;
  if (process.exitCode === undefined) process.exitCode = code;
});
