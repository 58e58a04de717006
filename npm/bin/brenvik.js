#!/usr/bin/env node
'use strict';
// The brenvik command under Node: the same arguments, console text, exit
// status and patch files as the native tool.
//
// The tool runs in this, the main thread: Node bootstraps every worker
// thread anew, which takes longer than most runs. The main thread
// runs no JavaScript while the WebAssembly code runs, so the signals are
// watched by a worker thread (lib/cli-signals.js), started as the run
// opens its first file and waited for before the run makes its first
// temporary file: until then a signal ends the process by its default
// action, as natively, where there is nothing to remove. Where Node gives
// no worker the means to watch for signals, the tool runs in a worker
// thread (lib/cli-worker.js) and this thread handles them.
//
// A signal ends the run as the native tool does: the run is stopped, its
// temporary files are removed (no patch file is torn: each is moved under
// its name whole, in one rename), and then SIGINT, SIGTERM and SIGHUP end
// the process with 128 + the signal number once the run has begun to make a
// temporary file (before, they end it by the signal, as natively), while
// every other signal whose default action ends a process takes that
// action: the process ends by the signal.
const signalNumbers = require('os').constants.signals;
const interrupts = ['SIGHUP', 'SIGINT', 'SIGTERM'];
const fatal = process.platform === 'win32' ? [] :
  ['SIGUSR1', 'SIGQUIT', 'SIGUSR2', 'SIGALRM', 'SIGXCPU', 'SIGVTALRM', 'SIGPROF', 'SIGSEGV', 'SIGBUS',
   'SIGILL', 'SIGFPE', 'SIGABRT', 'SIGSYS', 'SIGTRAP', 'SIGIO', 'SIGPWR', 'SIGSTKFLT'];

const path = require('path');
const { TemporaryFileList } = require('../lib/temporary-files.js');

// Whether a worker thread can watch for signals: with the handles that
// process.on() uses itself, which Node reaches from a worker only through
// process.binding().
function signalsWatchable() {
  if (typeof process.binding !== 'function') return false;
  const quiet = process.noDeprecation;
  process.noDeprecation = true;
  try {
    return typeof process.binding('signal_wrap').Signal === 'function';
  } catch {
    return false;
  } finally {
    process.noDeprecation = quiet;
  }
}

const temporaries = new TemporaryFileList();
if (signalsWatchable()) runHere();
else runInWorker();

function runHere() {
  // SIGUSR1 makes Node open its debugger on 127.0.0.1:9229; a listener
  // added and removed leaves the signal its default action, which ends the
  // process, until the watching thread takes it.
  if ('SIGUSR1' in signalNumbers && process.platform !== 'win32') {
    const none = () => {};
    process.on('SIGUSR1', none);
    process.removeListener('SIGUSR1', none);
  }
  let watcher = null;
  const watch = () => {
    if (watcher) return;
    const { Worker } = require('worker_threads');
    try {
      watcher = new Worker(path.join(__dirname, '..', 'lib', 'cli-signals.js'), {
        workerData: { temporaryFiles: temporaries.shared, interrupts, fatal },
      });
      // Ended with the process, which it never keeps.
      watcher.unref();
    } catch {
      // No thread to be had: the run goes on, and signals take their
      // default action.
      watcher = {};
      temporaries.watching(false);
    }
  };
  require('../lib/cli-files.js').takeOverFileCalls(temporaries, {
    beforeOpen: watch,
    // Ten seconds for a thread to start: should it not, the run goes on
    // without one rather than never.
    beforeTemporary: () => temporaries.awaitWatching(10000),
    keepStandardStreams: true,
  });
  // The run ends the process with the tool's exit status, unless a signal
  // is being handled: then with the status that the signal gives.
  const exit = process.exit;
  temporaries.exit = (status) => exit.call(process, status);
  process.exit = function (status) {
    temporaries.enter();
    temporaries.leave();
    return exit.call(process, status);
  };
  // The module reads its arguments from process.argv.
  require('../lib/brenvik-cli.js');
}

function runInWorker() {
  const fs = require('fs');
  const { Worker } = require('worker_threads');
  const { reachPath, keepDirectories } = require('../lib/temporary-files.js');

  // Listeners run from the event loop, so never before this script has run.
  // SIGUSR1 is first: a listener for it keeps Node from opening its
  // debugger on 127.0.0.1:9229 when the signal comes.
  function listen(name, ending) {
    if (!(name in signalNumbers)) return;
    try {
      process.on(name, () => stop(name, ending));
    } catch {
      // A signal that this system lets no program handle (Windows knows few).
    }
  }
  for (const name of interrupts) listen(name, 'exit');
  for (const name of fatal) listen(name, 'raise');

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
}
