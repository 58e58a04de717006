'use strict';
// What the package's tests share: where things are, scratch folders and
// small input files built in place.
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

// The installed package (node_modules/brenvik), the native tool to compare
// with and the bundled example, as the test leg sets them.
const packageDir = process.env.BRENVIK_PACKAGE;
const nativeTool = process.env.BRENVIK_NATIVE;
const examples = process.env.BRENVIK_EXAMPLES;
if (!packageDir || !nativeTool || !examples) {
  throw new Error('set BRENVIK_PACKAGE, BRENVIK_NATIVE and BRENVIK_EXAMPLES (ctest --preset wasm does)');
}

function scratch(t) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'brenvik-node-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// An ELF32 file with one loadable segment of `data` at `address`.
function elf(address, data) {
  const header = Buffer.alloc(52 + 32);
  header.set([0x7f, 0x45, 0x4c, 0x46, 1, 1, 1], 0);
  header.writeUInt16LE(2, 16);          // executable
  header.writeUInt16LE(40, 18);         // ARM
  header.writeUInt32LE(1, 20);
  header.writeUInt32LE(52, 28);         // program headers right after
  header.writeUInt16LE(52, 40);
  header.writeUInt16LE(32, 42);
  header.writeUInt16LE(1, 44);
  header.writeUInt32LE(1, 52);          // PT_LOAD
  header.writeUInt32LE(84, 56);         // its bytes after the table
  header.writeUInt32LE(address, 60);
  header.writeUInt32LE(address, 64);
  header.writeUInt32LE(data.length, 68);
  header.writeUInt32LE(data.length, 72);
  return Buffer.concat([header, data]);
}

// Every file in `dir`, by name, with its bytes.
function filesIn(dir) {
  const files = {};
  for (const name of fs.readdirSync(dir)) {
    const full = path.join(dir, name);
    if (fs.statSync(full).isFile()) files[name] = fs.readFileSync(full);
  }
  return files;
}

// The native tool run in `dir`: its status and what it printed.
function runNative(dir, args) {
  const result = spawnSync(nativeTool, args, { cwd: dir });
  return { status: result.status, console: result.stdout.toString('utf8') };
}

module.exports = { packageDir, nativeTool, examples, scratch, elf, filesIn, runNative };
