// brenvik in memory: run the tool on files given as bytes and get back its
// status, its console text, the files it wrote and its outcome (the JSON
// form of --outcome=, parsed). Works in Node (require this file, or import
// index.mjs) and in a browser's Web Worker (importScripts brenvik-api.js,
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
  // Where the run writes its outcome unless the arguments name a file for
  // it: outside WORK, so that no name in `files` and no patch file (which
  // --out-dir= keeps under WORK) can be it, and it is not among the result's
  // files.
  const OUTCOME = '/outcome/outcome.json';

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

  // What a value is, for a message.
  function describe(value) {
    if (value === null) return 'null';
    if (Array.isArray(value)) return 'an array';
    if (ArrayBuffer.isView(value)) return 'a ' + value.constructor.name;
    return typeof value === 'object' ? 'an object' : typeof value === 'string' ? 'a string' : String(value);
  }

  function checkName(name) {
    const parts = name.split('/');
    if (name === '' || name.startsWith('/') || name.includes('\0') ||
        parts.some(function (part) { return part === '' || part === '.' || part === '..'; })) {
      throw new TypeError('files: names must be relative paths without "." or ".." parts: ' + JSON.stringify(name));
    }
    return parts;
  }

  // `path` (absolute, or relative to the working directory) with "." and
  // ".." parts taken out, as the file system resolves it.
  function resolvedPath(path) {
    const parts = [];
    for (const part of (path.startsWith('/') ? path : WORK + '/' + path).split('/')) {
      if (part === '..') parts.pop();
      else if (part !== '' && part !== '.') parts.push(part);
    }
    return '/' + parts.join('/');
  }

  const OPTIONS = ['args', 'files', 'wasm'];

  // The options checked, with their defaults: a TypeError names the first
  // that is wrong. Patch files are written only among the run's files,
  // where the result can return them: an --out-dir= that leads elsewhere is
  // a RangeError.
  function checkOptions(options) {
    if (options === null || typeof options !== 'object' || Array.isArray(options)) {
      throw new TypeError('run(options): options must be an object such as { args: [...], files: {...} }, not ' +
                          describe(options));
    }
    for (const key of Object.keys(options)) {
      if (OPTIONS.indexOf(key) < 0) {
        throw new TypeError('run(options): unknown option ' + JSON.stringify(key) + '; the options are args, files and wasm');
      }
    }
    const args = options.args === undefined ? [] : options.args;
    if (!Array.isArray(args)) throw new TypeError('options.args must be an array of strings, not ' + describe(args));
    args.forEach(function (arg, at) {
      if (typeof arg !== 'string' || arg.includes('\0')) {
        throw new TypeError('options.args[' + at + '] must be a string without NUL characters, not ' +
                            (typeof arg === 'string' ? JSON.stringify(arg) : describe(arg)));
      }
      if (arg.startsWith('--out-dir=')) {
        const directory = resolvedPath(arg.slice('--out-dir='.length));
        if (directory !== WORK && !directory.startsWith(WORK + '/')) {
          throw new RangeError('options.args[' + at + ']: ' + JSON.stringify(arg) + ' leads outside the run\'s files, ' +
                               'where the result could not return the patch files; give a folder that holds some of them, ' +
                               'such as --out-dir=patches with files: { \'patches/.keep\': \'\' }');
        }
      }
    });
    const files = options.files === undefined ? {} : options.files;
    if (files === null || typeof files !== 'object' || Array.isArray(files) || ArrayBuffer.isView(files)) {
      throw new TypeError('options.files must be an object of names and contents, not ' + describe(files));
    }
    for (const name of Object.keys(files)) {
      checkName(name);
      const bytes = files[name];
      if (typeof bytes !== 'string' && !ArrayBuffer.isView(bytes)) {
        throw new TypeError('options.files[' + JSON.stringify(name) + '] must be a Uint8Array or a string, not ' +
                            describe(bytes));
      }
    }
    const wasm = options.wasm;
    if (!(wasm === undefined || wasm instanceof WebAssembly.Module ||
          Object.prototype.toString.call(wasm) === '[object ArrayBuffer]' ||
          ArrayBuffer.isView(wasm) || typeof wasm === 'string' || (typeof URL !== 'undefined' && wasm instanceof URL))) {
      throw new TypeError('options.wasm must be a WebAssembly.Module, bytes or a URL, not ' + describe(wasm));
    }
    // The tool writes its outcome to the last --outcome= it is given: the
    // caller's own, or else this one, put last so that the arguments keep
    // their numbers in the messages.
    let outcomeFile = OUTCOME;
    args.forEach(function (arg) {
      if (arg.startsWith('--outcome=')) outcomeFile = resolvedPath(arg.slice('--outcome='.length));
    });
    const toolArgs = outcomeFile === OUTCOME ? args.concat('--outcome=' + OUTCOME) : args.slice();
    return { args: toolArgs, files: files, wasm: wasm, outcomeFile: outcomeFile };
  }

  // The outcome the run wrote, parsed; null when it wrote none (only an
  // --outcome= of the caller's that could not be written: the console says so).
  function readOutcome(FS, file) {
    const found = FS.analyzePath(file);
    if (!found.exists || !FS.isFile(found.object.mode)) return null;
    return JSON.parse(FS.readFile(file, { encoding: 'utf8' }));
  }

  // Puts the inputs in the file system without copying their bytes: the
  // file system holds the caller's arrays themselves (the tool never writes
  // into a file that is there: it replaces one whole, by renaming a new file
  // over it). Returns, by name, the node and the contents each was given.
  function writeInputs(FS, files) {
    const given = {};
    for (const name of Object.keys(files)) {
      const parts = checkName(name);
      let directory = WORK;
      for (const part of parts.slice(0, -1)) {
        directory += '/' + part;
        const found = FS.analyzePath(directory);
        if (!found.exists) FS.mkdir(directory);
        else if (!FS.isDir(found.object.mode)) throw new TypeError('files: ' + JSON.stringify(name) + ' is in a folder that is also a file');
      }
      const full = WORK + '/' + name;
      const found = FS.analyzePath(full);
      if (found.exists && FS.isDir(found.object.mode)) {
        throw new TypeError('files: ' + JSON.stringify(name) + ' is also a folder');
      }
      let bytes = files[name];
      if (typeof bytes === 'string') {
        bytes = new TextEncoder().encode(bytes);
      } else {
        // Any typed array or DataView, also one made in another realm.
        bytes = new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
      }
      FS.writeFile(full, bytes, { canOwn: true });
      const node = FS.lookupPath(full).node;
      given[name] = { node: node, contents: node.contents, bytes: bytes };
    }
    return given;
  }

  function sameBytes(a, b) {
    if (a.length !== b.length) return false;
    for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
    return true;
  }

  // Every regular file under the working directory that the run created or
  // changed, by name relative to it. An input still in its node with the
  // contents it was given is not read at all.
  function collectOutputs(FS, given) {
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
          const input = Object.prototype.hasOwnProperty.call(given, name) ? given[name] : null;
          if (input) {
            const node = FS.lookupPath(full).node;
            if (node === input.node && node.contents === input.contents && node.usedBytes === input.bytes.length) continue;
          }
          const bytes = FS.readFile(full);
          if (!input || !sameBytes(input.bytes, bytes)) written[name] = bytes;
        }
      }
    };
    visit(WORK, '');
    return written;
  }

  function run(options) {
    let checked;
    try {
      checked = checkOptions(options);
    } catch (error) {
      return Promise.reject(error);
    }
    return compile(checked.wasm).then(function (wasmModule) {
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
        FS.mkdir(OUTCOME.slice(0, OUTCOME.lastIndexOf('/')));
        FS.chdir(WORK);
        const given = writeInputs(FS, checked.files);
        const status = instance.callMain(checked.args);
        const outcome = readOutcome(FS, checked.outcomeFile);
        return {
          status: status,
          console: new TextDecoder('utf-8').decode(new Uint8Array(output)),
          files: collectOutputs(FS, given),
          notes: outcome ? outcome.notes : [],
          outcome: outcome,
        };
      });
    });
  }

  return { run: run };
});
