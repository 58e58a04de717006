#!/usr/bin/env node
'use strict';
// The brenvik command under Node: the same arguments, console text, exit
// status and patch files as the native tool.
//
// The tool runs in a worker thread (lib/cli-worker.js); this thread waits
// for it and handles signals as the native tool does: the run is stopped,
// its temporary files are removed (no patch file is torn: each is moved
// under its name whole, in one rename), and then SIGINT, SIGTERM and SIGHUP
// end the process with 128 + the signal number once the run has begun to
// make a temporary file (before, they end it by the signal, as natively),
// while every other signal whose default action ends a process takes that
// action: the process ends by the signal.
//
// SIGUSR1 is first: a listener for it keeps Node from opening its debugger
// on 127.0.0.1:9229 when the signal comes.
const signalNumbers = require('os').constants.signals;
const interrupts = ['SIGHUP', 'SIGINT', 'SIGTERM'];
const fatal = ['SIGUSR1', 'SIGQUIT', 'SIGUSR2', 'SIGALRM', 'SIGXCPU', 'SIGVTALRM', 'SIGPROF', 'SIGSEGV', 'SIGBUS',
               'SIGILL', 'SIGFPE', 'SIGABRT', 'SIGSYS', 'SIGTRAP', 'SIGIO', 'SIGPWR', 'SIGSTKFLT'];
// Listeners run from the event loop, so never before this script has run.
function listen(name, ending) {
  if (!(name in signalNumbers)) return;
  try {
    process.on(name, () => stop(name, ending));
  } catch {
    // A signal that this system lets no program handle (Windows knows few).
  }
}
for (const name of interrupts) listen(name, 'exit');
if (process.platform !== 'win32') for (const name of fatal) listen(name, 'raise');

const fs = require('fs');
const path = require('path');
const { Worker } = require('worker_threads');
const { TemporaryFileList, reachPath, keepDirectories } = require('../lib/temporary-files.js');

const temporaries = new TemporaryFileList();
const worker = new Worker(path.join(__dirname, '..', 'lib', 'cli-worker.js'), {
  argv: process.argv.slice(2),
  workerData: { temporaryFiles: temporaries.shared },
});

let stopping = false;
function stop(name, ending) {
  if (stopping) return;
  stopping = true;
  (async () => {
    // The worker's file system calls halted, its temporary files stay as
    // listed and their directories are held by this thread's descriptors,
    // which outlive the worker. A worker held opening a FIFO or writing to a
    // pipe is released first. One caught in a fault (a SIGSEGV of its own)
    // cannot be stopped: its files go after a moment all the same.
    if (!(await temporaries.halt(500))) await temporaries.release(1500);
    const listed = keepDirectories(temporaries.read());
    await Promise.race([worker.terminate(), new Promise((resolve) => setTimeout(resolve, 2000))]);
    for (const temporary of listed) {
      try {
        fs.unlinkSync(reachPath(temporary));
      } catch {
        // Moved under its name already, or never made.
      }
    }
    if (ending === 'exit' && temporaries.begun()) process.exit(128 + signalNumbers[name]);
    process.removeAllListeners(name);
    process.kill(process.pid, name);
    // Should the signal not end the process, the status says which it was.
    setTimeout(() => process.exit(128 + signalNumbers[name]), 1000);
  })();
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
