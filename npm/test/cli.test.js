'use strict';
// What the end-to-end suites cannot do to the command under Node: stop it
// with a signal in the middle of writing a patch file.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const { spawn } = require('child_process');
const { packageDir, scratch, elf } = require('./helpers.js');

const command = path.join(packageDir, 'bin', 'brenvik.js');

// Waits until `ready()` holds, polling; false after `limit` milliseconds.
async function waitFor(ready, limit) {
  const end = Date.now() + limit;
  while (Date.now() < end) {
    if (ready()) return true;
    await new Promise((resolve) => setTimeout(resolve, 2));
  }
  return false;
}

test('a signal leaves no temporary and no torn patch file', async (t) => {
  // 32 MiB of segment against a raw image: the patch file takes long enough
  // to write that the run is caught while its temporary file exists.
  const size = 32 << 20;
  const dir = scratch(t);
  const data = Buffer.alloc(size);
  for (let i = 0; i < size; i += 4) data.writeUInt32LE(i * 2654435761 >>> 0, i);
  fs.writeFileSync(path.join(dir, 'big.elf'), elf(0xa0000000, data));
  fs.writeFileSync(path.join(dir, 'flash.bin'), Buffer.alloc(size, 0xff));
  const previous = 'the patch file before the run\r\n';

  for (const [signal, status] of [['SIGINT', 130], ['SIGTERM', 143], ['SIGHUP', 129]]) {
    await t.test(signal, async () => {
      fs.writeFileSync(path.join(dir, 'out.vkp'), previous);
      const child = spawn(process.execPath, [command, '-ebig.elf', '--base=A0000000', '-fflash.bin'],
                          { cwd: dir, stdio: 'ignore' });
      const exited = new Promise((resolve) => child.on('exit', (code, signalName) => resolve({ code, signalName })));
      const temporary = () => fs.readdirSync(dir).some((name) => name.endsWith('.tmp'));
      assert.ok(await waitFor(temporary, 60000), 'the run never made its temporary file');
      child.kill(signal);
      const { code, signalName } = await exited;
      assert.strictEqual(signalName, null);
      assert.strictEqual(code, status);
      assert.deepStrictEqual(fs.readdirSync(dir).sort(), ['big.elf', 'flash.bin', 'out.vkp']);
      assert.strictEqual(fs.readFileSync(path.join(dir, 'out.vkp'), 'latin1'), previous);
    });
  }
});

test('temporary files are named with the process id of the run', async (t) => {
  const dir = scratch(t);
  const data = Buffer.alloc(8 << 20, 0x5a);
  fs.writeFileSync(path.join(dir, 'p.elf'), elf(0xa0000000, data));
  fs.writeFileSync(path.join(dir, 'f.bin'), Buffer.alloc(8 << 20, 0xff));
  const child = spawn(process.execPath, [command, '-ep.elf', '--base=A0000000', '-ff.bin'], { cwd: dir, stdio: 'ignore' });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  let seen = [];
  await waitFor(() => (seen = fs.readdirSync(dir).filter((name) => name.endsWith('.tmp'))).length > 0, 60000);
  await exited;
  if (seen.length === 0) t.skip('the run ended before its temporary file was seen');
  else assert.deepStrictEqual(seen, [`.out.vkp.${child.pid}-0.tmp`]);
});
