// brenvik in memory: run the tool on files given as bytes and get back its
// status, its console text, the files it wrote and its outcome (the JSON
// form of --outcome=, parsed). Works in Node (require this file, or import
// index.mjs) and in a browser's Web Worker (importScripts brenvik-api.js,
// then this file; it defines `self.brenvik`). Every call runs in a fresh
// instance of the WebAssembly module with a file system of its own, so calls
// share nothing and may run side by side. In Node each call runs in a
// worker thread of its own (lib/run-worker.js), so that a long run never
// holds up the caller's event loop; in a browser the caller's Web Worker
// is that thread.
(function (root, factory) {
  if (typeof module === 'object' && module.exports) {
    module.exports = factory(require('./brenvik-api.js'), function nodeWasm() {
      const fs = require('fs');
      const path = require('path');
      return fs.readFileSync(path.join(__dirname, 'brenvik-api.wasm'));
    }, function nodeThread(checked, wasmModule) {
      return require('./run-worker.js').runInWorker(checked, wasmModule);
    });
  } else {
    root.brenvik = factory(root.createBrenvik, function browserWasm() {
      return fetch(new URL('brenvik-api.wasm', root.location.href)).then(function (response) {
        if (!response.ok) throw new Error('cannot load brenvik-api.wasm: ' + response.status);
        return response.arrayBuffer();
      });
    }, null);
  }
})(typeof self !== 'undefined' ? self : this, function (createBrenvik, defaultWasm, inAnotherThread) {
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

  // A lone surrogate: text with no UTF-8 form, which the tool would be given
  // as something else.
  const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?:^|[^\uD800-\uDBFF])[\uDC00-\uDFFF]/;

  function checkName(name) {
    if (LONE_SURROGATE.test(name)) {
      throw new TypeError('files: names must be text with a UTF-8 form, without lone surrogates: ' + JSON.stringify(name));
    }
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
      if (typeof arg !== 'string' || arg.includes('\0') || LONE_SURROGATE.test(arg)) {
        throw new TypeError('options.args[' + at + '] must be a string without NUL characters or lone surrogates, not ' +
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
    let outcomeArgument = -1;
    args.forEach(function (arg, at) {
      if (arg.startsWith('--outcome=')) {
        outcomeFile = resolvedPath(arg.slice('--outcome='.length));
        outcomeArgument = at;
      }
    });
    const toolArgs = outcomeFile === OUTCOME ? args.concat('--outcome=' + OUTCOME) : args.slice();
    return { args: toolArgs, files: files, wasm: wasm, outcomeFile: outcomeFile, outcomeArgument: outcomeArgument };
  }

  // The contents of an input as bytes: a string as UTF-8; any typed array or
  // DataView, also one made in another realm, as the bytes it views.
  function bytesOf(contents) {
    if (typeof contents === 'string') return new TextEncoder().encode(contents);
    return new Uint8Array(contents.buffer, contents.byteOffset, contents.byteLength);
  }

  // Fills `bytes` with random bytes, in the pieces getRandomValues takes.
  function fillRandom(bytes) {
    const random = typeof crypto === 'object' && crypto && typeof crypto.getRandomValues === 'function'
      ? function (piece) { crypto.getRandomValues(piece); }
      : require('crypto').randomFillSync;
    for (let at = 0; at < bytes.length; at += 65536) random(bytes.subarray(at, Math.min(at + 65536, bytes.length)));
  }

  // The devices of the run's file system, as a system without a terminal
  // has them. emscripten's /dev/random and /dev/urandom give one byte per
  // call into the host (an endless one takes minutes to reach the tool's
  // bound) and its /dev/tty reads the host process's own standard input:
  // here the random devices give their bytes a piece at a time, /dev/zero
  // is there as on every POSIX system, and there is no terminal.
  function setDevices(FS) {
    const devices = [['/dev/random', fillRandom], ['/dev/urandom', fillRandom],
                     ['/dev/zero', function (bytes) { bytes.fill(0); }]];
    devices.forEach(function (device, at) {
      const number = FS.makedev(64 + at, 0);
      FS.registerDevice(number, {
        read: function (stream, buffer, offset, length) {
          device[1](buffer.subarray(offset, offset + length));
          return length;
        },
        write: function (stream, buffer, offset, length) { return length; },
      });
      if (FS.analyzePath(device[0]).exists) FS.unlink(device[0]);
      FS.mkdev(device[0], number);
    });
    for (const terminal of ['/dev/tty', '/dev/tty1']) {
      if (FS.analyzePath(terminal).exists) FS.unlink(terminal);
    }
  }

  // An --outcome= of the caller's that names a device: what is written
  // there (accepted, as /dev/null accepts it) cannot be read back, and the
  // result could not give it.
  function checkOutcomeFile(FS, checked) {
    const found = FS.analyzePath(checked.outcomeFile);
    if (checked.outcomeArgument < 0 || !found.exists) return;
    const mode = found.object.mode;
    if (FS.isFile(mode) || FS.isDir(mode)) return;
    const arg = checked.args[checked.outcomeArgument];
    throw new RangeError('options.args[' + checked.outcomeArgument + ']: ' + JSON.stringify(arg) +
                         ' names a device, where the outcome could not be read back; leave it out (the result ' +
                         'holds the outcome) or name a file, such as --outcome=outcome.json');
  }

  // The outcome the run wrote, parsed; null when it wrote none (only an
  // --outcome= of the caller's that could not be written: the console says
  // so). The tool writes no outcome over an input, which is then still as
  // it was given, nor over a patch file it has just written, which then
  // stays: patch text, never a JSON form.
  function readOutcome(FS, file, given) {
    const found = FS.analyzePath(file);
    if (!found.exists || !FS.isFile(found.object.mode)) return null;
    const name = file.startsWith(WORK + '/') ? file.slice(WORK.length + 1) : null;
    if (name !== null && Object.prototype.hasOwnProperty.call(given, name) &&
        unchanged(FS.lookupPath(file).node, given[name])) {
      return null;
    }
    const text = FS.readFile(file, { encoding: 'utf8' });
    try {
      return JSON.parse(text);
    } catch (error) {
      if (error instanceof SyntaxError) return null;
      throw error;
    }
  }

  // Puts the inputs in the file system, each by `put(full, index)`, which
  // returns its node; checks that no name is both a file and a folder.
  // Returns, by name, the node each was given and its index.
  function writeInputs(FS, names, put) {
    const given = {};
    names.forEach(function (name, index) {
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
      given[name] = { node: put(full, index), index: index };
    });
    return given;
  }

  // The caller's arrays themselves, without copying their bytes: the file
  // system holds them (the tool never writes into a file that is there: it
  // replaces one whole, by renaming a new file over it).
  function ownedInputs(FS, inputs) {
    return function (full, index) {
      FS.writeFile(full, inputs[index], { canOwn: true });
      const node = FS.lookupPath(full).node;
      node.given = { contents: node.contents, length: inputs[index].length };
      return node;
    };
  }

  // Whether the run left an input's node as it was given.
  function unchanged(node, input) {
    if (node !== input.node) return false;
    if (node.lazy) return !node.lazy.materialized;  // an input of lib/run-worker.js
    return node.contents === node.given.contents && node.usedBytes === node.given.length;
  }

  // Every regular file under the working directory that the run created or
  // changed, by name relative to it, each with the index of the input of
  // that name (-1 for none). An input still in its node as it was given is
  // not read at all.
  function collectOutputs(FS, given) {
    const written = [];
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
          if (input && unchanged(FS.lookupPath(full).node, input)) continue;
          written.push({ name: name, input: input ? input.index : -1, bytes: FS.readFile(full) });
        }
      }
    };
    visit(WORK, '');
    return written;
  }

  function sameBytes(a, b) {
    if (a.length !== b.length) return false;
    for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
    return true;
  }

  // The result from what a run gave back: an input that the run replaced
  // with the same bytes is not among its files.
  function resultOf(ran, inputs) {
    const files = {};
    for (const file of ran.written) {
      if (file.input < 0 || !sameBytes(inputs[file.input], file.bytes)) files[file.name] = file.bytes;
    }
    return {
      status: ran.status,
      console: new TextDecoder('utf-8').decode(ran.console),
      files: files,
      notes: ran.outcome ? ran.outcome.notes.map((note) => note.text) : [],
      outcome: ran.outcome,
    };
  }

  // The console's bytes as the tool writes them, one at a time, kept in
  // pieces of a fixed size: an array of numbers holds no more than 2^27
  // elements (a run that prints more lost its end, and its outcome, with
  // it), and takes eight bytes or more for each.
  function consoleBytes() {
    const PIECE = 1 << 20;
    const pieces = [];
    let piece = new Uint8Array(PIECE);
    let used = 0;
    return {
      push: function (byte) {
        if (used === PIECE) {
          pieces.push(piece);
          piece = new Uint8Array(PIECE);
          used = 0;
        }
        piece[used++] = byte;
      },
      bytes: function () {
        const all = new Uint8Array(pieces.length * PIECE + used);
        pieces.forEach(function (full, i) { all.set(full, i * PIECE); });
        all.set(piece.subarray(0, used), pieces.length * PIECE);
        return all;
      },
    };
  }

  // Runs the tool in this thread, in a fresh instance of `wasmModule`;
  // `put(FS, names)` makes the function that puts each input in its file
  // system. Resolves to its status, console bytes, outcome and the files
  // written (see collectOutputs).
  function runInThisThread(checked, wasmModule, names, put) {
    const output = consoleBytes();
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
      setDevices(FS);
      const given = writeInputs(FS, names, put(FS));
      checkOutcomeFile(FS, checked);
      const status = instance.callMain(checked.args);
      return {
        status: status,
        console: output.bytes(),
        outcome: readOutcome(FS, checked.outcomeFile, given),
        written: collectOutputs(FS, given),
      };
    });
  }

  function run(options) {
    let checked;
    try {
      checked = checkOptions(options);
    } catch (error) {
      return Promise.reject(error);
    }
    const names = Object.keys(checked.files);
    const inputs = names.map(function (name) { return bytesOf(checked.files[name]); });
    return compile(checked.wasm).then(function (wasmModule) {
      if (inAnotherThread) return inAnotherThread({ args: checked.args, names: names, inputs: inputs,
                                                    outcomeFile: checked.outcomeFile,
                                                    outcomeArgument: checked.outcomeArgument }, wasmModule);
      return runInThisThread(checked, wasmModule, names, function (FS) { return ownedInputs(FS, inputs); });
    }).then(function (ran) { return resultOf(ran, inputs); });
  }

  const api = { run: run };
  // For lib/run-worker.js: the run in the thread it is.
  Object.defineProperty(api, 'runInThisThread', { value: runInThisThread });
  return api;
});
