// brenvik in memory: run the tool on files given as bytes and get back its
// status, its console text and the files it wrote. Works in Node (require
// this file) and in a browser's Web Worker (importScripts brenvik-api.js,
// then this file; it defines `self.brenvik`). Every call runs in a fresh
// instance of the WebAssembly module with a file system of its own, so calls
// share nothing and may run side by side.
(function (root, factory) {
  if (typeof module === 'object' && module.exports) {
    module.exports = factory(require('./brenvik-api.js'), function nodeWasm() {
      const fs = require('fs');
      const path = require('path');
      return fs.readFileSync(path.join(__dirname, 'brenvik-api.wasm'));
    });
  } else {
    root.brenvik = factory(root.createBrenvik, function browserWasm() {
      return fetch(new URL('brenvik-api.wasm', root.location.href)).then(function (response) {
        if (!response.ok) throw new Error('cannot load brenvik-api.wasm: ' + response.status);
        return response.arrayBuffer();
      });
    });
  }
})(typeof self !== 'undefined' ? self : this, function (createBrenvik, defaultWasm) {
  'use strict';

  // Where the tool runs in its file system: names in `files` are relative to it.
  const WORK = '/work';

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

  function checkName(name) {
    const parts = name.split('/');
    if (name === '' || name.startsWith('/') || parts.some(function (part) { return part === '' || part === '.' || part === '..'; })) {
      throw new TypeError('file names must be relative paths without "." or ".." parts: ' + JSON.stringify(name));
    }
    return parts;
  }

  function writeInputs(FS, files) {
    for (const name of Object.keys(files)) {
      const parts = checkName(name);
      let directory = WORK;
      for (const part of parts.slice(0, -1)) {
        directory += '/' + part;
        if (!FS.analyzePath(directory).exists) FS.mkdir(directory);
      }
      let bytes = files[name];
      if (typeof bytes === 'string') {
        bytes = new TextEncoder().encode(bytes);
      } else if (ArrayBuffer.isView(bytes)) {
        // Any typed array or DataView, also one made in another realm.
        bytes = new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
      } else {
        throw new TypeError('files[' + JSON.stringify(name) + '] must be a Uint8Array');
      }
      FS.writeFile(WORK + '/' + name, bytes);
    }
  }

  function sameBytes(a, b) {
    if (!a || a.length !== b.length) return false;
    for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
    return true;
  }

  // Every regular file under the working directory that the run created or
  // changed, by name relative to it.
  function collectOutputs(FS, inputs) {
    const written = {};
    const visit = function (directory, prefix) {
      for (const entry of FS.readdir(directory)) {
        if (entry === '.' || entry === '..') continue;
        const full = directory + '/' + entry;
        const name = prefix + entry;
        const mode = FS.lstat(full).mode;
        if (FS.isDir(mode)) {
          visit(full, name + '/');
        } else if (FS.isFile(mode)) {
          const bytes = FS.readFile(full);
          if (!sameBytes(inputs[name], bytes)) written[name] = new Uint8Array(bytes);
        }
      }
    };
    visit(WORK, '');
    return written;
  }

  function run(options) {
    const args = (options && options.args) || [];
    const files = (options && options.files) || {};
    if (!Array.isArray(args) || args.some(function (arg) { return typeof arg !== 'string'; })) {
      return Promise.reject(new TypeError('args must be an array of strings'));
    }
    return compile(options && options.wasm).then(function (wasmModule) {
      const output = [];
      const collect = function (byte) { if (byte !== null) output.push(byte & 0xff); };
      return createBrenvik({
        instantiateWasm: function (imports, receive) {
          WebAssembly.instantiate(wasmModule, imports).then(function (instance) { receive(instance, wasmModule); });
          return {};
        },
        // Messages as bytes, in the order written; the tool writes all of
        // them to standard output.
        stdin: function () { return null; },
        stdout: collect,
        stderr: collect,
        print: function () {},
        printErr: function () {},
        // The end of the tool's main() must not end the host program.
        quit: function (status, toThrow) { throw toThrow; },
      }).then(function (instance) {
        const FS = instance.FS;
        FS.mkdir(WORK);
        FS.chdir(WORK);
        writeInputs(FS, files);
        const inputs = {};
        for (const name of Object.keys(files)) inputs[name] = FS.readFile(WORK + '/' + name);
        const status = instance.callMain(args.slice());
        return {
          status: status,
          console: new TextDecoder('utf-8').decode(new Uint8Array(output)),
          files: collectOutputs(FS, inputs),
        };
      });
    });
  }

  return { run: run };
});
