// brenvik in memory: run the tool on files given as bytes and get back its
// status, its console text, the files it wrote and its outcome (the JSON
// form of --outcome=, parsed). Works in Node (require this file, or import
// index.mjs) and in a browser's Web Worker (importScripts brenvik-api.js,
// then this file; it defines `self.brenvik`, and loads core.js from beside
// the worker's script unless it is loaded already). Every call runs in a
// fresh instance of the WebAssembly module with a file system of its own
// (lib/core.js), so calls share nothing and may run side by side. In Node
// each call runs in a worker thread of its own (lib/node-run.js), so that
// a long run never holds up the caller's event loop; in a browser the
// caller's Web Worker is that thread.
(function (root, factory) {
  if (typeof module === 'object' && module.exports) {
    module.exports = factory(require('./core.js'), function nodeWasm() {
      const fs = require('fs');
      const path = require('path');
      return fs.readFileSync(path.join(__dirname, 'brenvik-api.wasm'));
    }, require('./node-run.js').runInWorker);
  } else {
    if (!root.brenvikCore && typeof root.importScripts === 'function') root.importScripts('core.js');
    if (!root.brenvikCore) throw new Error('brenvik: load core.js before index.js');
    const core = root.brenvikCore;
    const createBrenvik = root.createBrenvik;
    root.brenvik = factory(core, function browserWasm() {
      return fetch(new URL('brenvik-api.wasm', root.location.href)).then(function (response) {
        if (!response.ok) throw new Error('cannot load brenvik-api.wasm: ' + response.status);
        return response.arrayBuffer();
      });
    }, function runInThisThread(job, wasmModule, inputs) {
      return core.runHere(createBrenvik, job, wasmModule, inputs.map(core.bytesSource));
    });
  }
})(typeof self !== 'undefined' ? self : this, function (core, defaultWasm, runJob) {
  'use strict';

  let compiledDefault = null;

  function compile(wasm) {
    if (wasm instanceof WebAssembly.Module) return Promise.resolve(wasm);
    if (wasm === undefined) {
      if (!compiledDefault) {
        compiledDefault = Promise.resolve()
          .then(defaultWasm)
          .then(function (bytes) { return WebAssembly.compile(bytes); });
        compiledDefault.catch(function () { compiledDefault = null; });
      }
      return compiledDefault;
    }
    if (typeof wasm === 'string' || (typeof URL !== 'undefined' && wasm instanceof URL)) {
      return fetch(wasm).then(function (response) {
        if (!response.ok) throw new Error('cannot load ' + wasm + ': ' + response.status);
        return response.arrayBuffer();
      }).then(function (bytes) { return WebAssembly.compile(bytes); });
    }
    return WebAssembly.compile(wasm);
  }

  // `runJob(job, wasmModule, inputs)` runs the job where this host runs
  // it, and resolves to what core.runHere gives.
  function run(options) {
    let plan;
    try {
      plan = core.planOf(options);
    } catch (error) {
      return Promise.reject(error);
    }
    return compile(plan.wasm).then(function (wasmModule) {
      return runJob(plan.job, wasmModule, plan.inputs);
    }).then(function (ran) { return core.resultOf(ran, plan.inputs); });
  }

  return { run: run };
});
