'use strict';
// The thread that watches for signals while brenvik runs in the main thread
// (see bin/brenvik.js): the main thread, busy with the WebAssembly code,
// runs no JavaScript listener until the run is over, while this thread's
// event loop is free. Node delivers process.on() signal events to the main
// thread alone, so the signals are taken here with the handles that
// process.on() uses itself (process.binding('signal_wrap'); bin/brenvik.js
// checks that they are there before it starts this thread).
//
// A signal ends the run as the native tool does: the run's file system
// calls are halted, its temporary files removed (no patch file is torn:
// each is moved under its name whole, in one rename), and then SIGINT,
// SIGTERM and SIGHUP end the process with 128 + the signal number once the
// run has begun to make a temporary file (before, they end it by the
// signal, as natively), while every other signal whose default action ends
// a process takes that action: the process ends by the signal.
const fs = require('fs');
const { workerData } = require('worker_threads');
const { TemporaryFileList, reachPath } = require('./temporary-files.js');

const signalNumbers = require('os').constants.signals;
const temporaries = new TemporaryFileList(workerData.temporaryFiles);

const Signal = (() => {
  // Without a warning of the deprecated call (--pending-deprecation).
  const quiet = process.noDeprecation;
  process.noDeprecation = true;
  try {
    return process.binding('signal_wrap').Signal;
  } catch {
    return null;
  } finally {
    process.noDeprecation = quiet;
  }
})();

const handles = [];
let stopping = false;

function stop(name, ending) {
  if (stopping) return;
  stopping = true;
  (async () => {
    // A run held opening a FIFO or writing to a pipe is released first.
    // One held for good is not waited for: its files go after a moment
    // all the same. The run stays, halted, so the directories of its
    // temporary files are still held by its descriptors.
    if (!(await temporaries.halt(500))) await temporaries.release(1500);
    for (const temporary of temporaries.read()) {
      try {
        fs.unlinkSync(reachPath(temporary));
      } catch {
        // Moved under its name already, or never made.
      }
    }
    const status = 128 + signalNumbers[name];
    if (ending === 'exit' && temporaries.begun()) {
      temporaries.end(status);
      // A run held in a system call for good cannot take its status: the
      // signal ends the process instead.
      setTimeout(() => raise(name, status), 2000);
      return;
    }
    raise(name, status);
  })();
}

// Ends the process by the signal `name`: its default action, once no
// handle takes it.
function raise(name, status) {
  for (const handle of handles) handle.close();
  process.kill(process.pid, name);
  // Should the signal not end the process, the status says which it was.
  setTimeout(() => temporaries.end(status), 1000);
}

function watch(name, ending) {
  if (!(name in signalNumbers)) return;
  const handle = new Signal();
  handle.onsignal = () => stop(name, ending);
  // A signal that this system lets no program handle (Windows knows few).
  if (handle.start(signalNumbers[name]) !== 0) {
    handle.close();
    return;
  }
  handles.push(handle);
}

if (Signal) {
  for (const name of workerData.interrupts) watch(name, 'exit');
  for (const name of workerData.fatal) watch(name, 'raise');
}
// The run waits for this before it makes a temporary file.
temporaries.watching(Signal !== null);
