// The in-memory run, wherever it runs: what a call of run() is given,
// checked and made into a job; the job run in a fresh instance of the
// WebAssembly module in this thread, with a file system of its own; and the
// result made of what the run gave back. lib/index.js (the API) uses it in
// the caller's thread, and under Node lib/run-worker.js in the thread that
// runs the job; it uses neither. Loaded by require() in Node, and in a
// browser's Web Worker by importScripts (it defines `self.brenvikCore`).
(function (root, factory) {
  if (typeof module === 'object' && module.exports) module.exports = factory();
  else root.brenvikCore = factory();
})(typeof self !== 'undefined' ? self : this, function () {
  'use strict';

  // Where the tool runs in its file system: names in `files` are relative to it.
  const WORK = '/work';
  // Where the run writes its outcome unless the arguments name a file for
  // it: outside WORK, so that no name in `files` and no patch file (which
  // --out-dir= keeps under WORK) can be it, and it is not among the result's
  // files.
  const OUTCOME = '/outcome/outcome.json';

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
    return { args: args, files: files, wasm: wasm };
  }

  // The contents of an input as bytes: a string as UTF-8; any typed array or
  // DataView, also one made in another realm, as the bytes it views.
  function bytesOf(contents) {
    if (typeof contents === 'string') return new TextEncoder().encode(contents);
    return new Uint8Array(contents.buffer, contents.byteOffset, contents.byteLength);
  }

  // What run(options) asks for, checked (see checkOptions): the job, which
  // holds no bytes and can be handed to another thread, the inputs' bytes in
  // the order of the job's names, and the module option.
  //
  // The tool writes its outcome to the last --outcome= it is given: the
  // caller's own, or else this one, put last so that the arguments keep
  // their numbers in the messages.
  function planOf(options) {
    const checked = checkOptions(options);
    let outcomeFile = OUTCOME;
    let outcomeArgument = -1;
    checked.args.forEach(function (arg, at) {
      if (arg.startsWith('--outcome=')) {
        outcomeFile = resolvedPath(arg.slice('--outcome='.length));
        outcomeArgument = at;
      }
    });
    const args = outcomeFile === OUTCOME ? checked.args.concat('--outcome=' + OUTCOME) : checked.args.slice();
    const names = Object.keys(checked.files);
    return {
      job: { args: args, names: names, outcomeFile: outcomeFile, outcomeArgument: outcomeArgument },
      inputs: names.map(function (name) { return bytesOf(checked.files[name]); }),
      wasm: checked.wasm,
    };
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
  function checkOutcomeFile(FS, job) {
    const found = FS.analyzePath(job.outcomeFile);
    if (job.outcomeArgument < 0 || !found.exists) return;
    const mode = found.object.mode;
    if (FS.isFile(mode) || FS.isDir(mode)) return;
    const arg = job.args[job.outcomeArgument];
    throw new RangeError('options.args[' + job.outcomeArgument + ']: ' + JSON.stringify(arg) +
                         ' names a device, where the outcome could not be read back; leave it out (the result ' +
                         'holds the outcome) or name a file, such as --outcome=outcome.json');
  }

  // An input's bytes as the file system asks for them: `length`, and
  // `read(into, offset, count, position)`, which puts some of the `count`
  // bytes from `position` (less than `length`) into `into` at `offset` and
  // returns how many, at least one.
  //
  // The caller's own array, read where it is: never copied whole, never
  // written.
  function bytesSource(bytes) {
    return {
      length: bytes.length,
      read: function (into, offset, count, position) {
        into.set(bytes.subarray(position, position + count), offset);
        return Math.min(count, bytes.length - position);
      },
    };
  }

  // Makes `full` a regular file of `source.length` bytes (see bytesSource)
  // whose bytes are read from `source` as the tool reads them. One that the
  // run writes to or cuts first takes in all its bytes, and is from then on
  // a file like any other (the tool replaces a file rather than writing into
  // it, so that never happens on its own paths). Returns its node, and
  // whether it is still as given.
  //
  // The one place that reaches into the in-memory file system (MEMFS)
  // itself, since emscripten's documented file system API has no regular
  // file whose bytes a function gives: its nodes with operations of their
  // own (FS.createDevice; FS.registerDevice with FS.makedev and FS.mkdev)
  // are character devices, which the tool reads as streams without a size,
  // and FS.createLazyFile reads by synchronous XMLHttpRequest. So the node
  // of an empty file is given its size (`usedBytes`), reads of its own
  // (`stream_ops.read`), and on a write or a cut its bytes (`contents`).
  function lazyFile(FS, full, source) {
    const length = source.length;
    FS.writeFile(full, new Uint8Array(0));
    const node = FS.lookupPath(full).node;
    node.usedBytes = length;
    let taken = false;
    const read = function (into, offset, count, position) {
      const end = Math.min(length, position + count);
      let at = position;
      while (at < end) at += source.read(into, offset + (at - position), end - at, at);
      return at - position;
    };
    const take = function () {
      if (taken) return;
      const bytes = new Uint8Array(length);
      read(bytes, 0, length, 0);
      taken = true;
      node.contents = bytes;
      node.usedBytes = length;
    };
    const fileOps = node.stream_ops;
    const nodeOps = node.node_ops;
    node.stream_ops = Object.assign({}, fileOps, {
      read: function (stream, buffer, offset, count, position) {
        if (taken) return fileOps.read(stream, buffer, offset, count, position);
        return read(buffer, offset, count, position);
      },
      write: function (...args) {
        take();
        return fileOps.write(...args);
      },
    });
    node.node_ops = Object.assign({}, nodeOps, {
      setattr: function (target, attr) {
        if (attr.size !== undefined) take();
        return nodeOps.setattr(target, attr);
      },
    });
    return { node: node, untouched: function () { return !taken; } };
  }

  // Puts the inputs in the file system, by the job's names, from
  // `sources` (see bytesSource); checks that no name is both a file and a
  // folder. Returns, by name, the node each was given, its index and
  // whether it is still as given.
  function writeInputs(FS, names, sources) {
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
      const file = lazyFile(FS, full, sources[index]);
      given[name] = { node: file.node, index: index, untouched: file.untouched };
    });
    return given;
  }

  // Whether the run left the input `name` (if it is one) at `full` as it
  // was given.
  function unchanged(FS, full, given, name) {
    if (name === null || !Object.prototype.hasOwnProperty.call(given, name)) return false;
    const input = given[name];
    return FS.lookupPath(full).node === input.node && input.untouched();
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
    if (unchanged(FS, file, given, name)) return null;
    const text = FS.readFile(file, { encoding: 'utf8' });
    try {
      return JSON.parse(text);
    } catch (error) {
      if (error instanceof SyntaxError) return null;
      throw error;
    }
  }

  // Every regular file under the working directory that the run created or
  // changed, by name relative to it, each with the index of the input of
  // that name (-1 for none). An input still as it was given is not read at
  // all.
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
          if (unchanged(FS, full, given, name)) continue;
          const input = Object.prototype.hasOwnProperty.call(given, name) ? given[name].index : -1;
          written.push({ name: name, input: input, bytes: FS.readFile(full) });
        }
      }
    };
    visit(WORK, '');
    return written;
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

  // Runs `job` (see planOf) in this thread, in a fresh instance of
  // `wasmModule` made by `createBrenvik` (the factory of brenvik-api.js),
  // its inputs read from `sources` (see bytesSource). Resolves to its
  // status, console bytes, outcome and the files written (see
  // collectOutputs).
  function runHere(createBrenvik, job, wasmModule, sources) {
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
      const given = writeInputs(FS, job.names, sources);
      checkOutcomeFile(FS, job);
      const status = instance.callMain(job.args);
      return {
        status: status,
        console: output.bytes(),
        outcome: readOutcome(FS, job.outcomeFile, given),
        written: collectOutputs(FS, given),
      };
    });
  }

  function sameBytes(a, b) {
    if (a.length !== b.length) return false;
    for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
    return true;
  }

  // The result from what a run gave back (see runHere): an input that the
  // run replaced with the same bytes is not among its files.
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

  return { planOf: planOf, bytesSource: bytesSource, runHere: runHere, resultOf: resultOf };
});
