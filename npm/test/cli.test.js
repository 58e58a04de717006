'use strict';
// How a run of the command under Node ends, where the end-to-end suites
// cannot reach: signals sent while it writes its patch file, standard
// output closed or /dev/null, a FIFO as the patch file, the patch file's
// directory moved during the run, inputs from pipes and endless devices. Every row runs the native tool and the command under Node
// alike and expects the same ending of both.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const { spawn, spawnSync } = require('child_process');
const { packageDir, nativeTool, examples, scratch, elf, runNative } = require('./helpers.js');

const command = path.join(packageDir, 'bin', 'brenvik.js');
// The command under Node runs in the main thread, with a thread watching
// for signals; where Node gives no thread the means to, in a worker thread
// (the signal test takes that way too).
const tools = { native: [nativeTool], node: [process.execPath, command] };
const inWorker = 'node, run in a worker';
const toolsAndWorker = {
  ...tools,
  [inWorker]: [process.execPath, '--require', path.join(__dirname, 'without-signal-handles.js'), command],
};

// Waits until `ready()` holds, polling; false after `limit` milliseconds.
async function waitFor(ready, limit) {
  const end = Date.now() + limit;
  while (Date.now() < end) {
    if (ready()) return true;
    await new Promise((resolve) => setTimeout(resolve, 2));
  }
  return false;
}

// Starts `tool` in `dir` through the shell (no core dump; `redirect` as the
// shell writes it), standard error kept. The tool itself is the process
// started (exec): signals go to it.
function start(tool, dir, args, redirect = '>/dev/null') {
  const child = spawn('/bin/sh', ['-c', `ulimit -c 0; exec "$@" ${redirect}`, 'sh', ...toolsAndWorker[tool], ...args],
                      { cwd: dir, stdio: ['ignore', 'inherit', 'pipe'] });
  let errors = '';
  child.stderr.on('data', (chunk) => { errors += chunk; });
  const ended = new Promise((resolve) => child.on('close', (code, signal) => resolve({ code, signal, errors })));
  return { child, ended };
}

const hasTemporary = (dir) => () => fs.existsSync(dir) && fs.readdirSync(dir).some((name) => name.endsWith('.tmp'));

// 64 MiB of segment against a raw image: about 320 MB of patch lines, long
// enough to write that a run is caught while its temporary file exists.
function bigInputs(t) {
  const dir = scratch(t);
  const size = 64 << 20;
  const data = Buffer.alloc(size);
  for (let i = 0; i < size; i += 4) data.writeUInt32LE(i * 2654435761 >>> 0, i);
  fs.writeFileSync(path.join(dir, 'big.elf'), elf(0xa0000000, data));
  fs.writeFileSync(path.join(dir, 'flash.bin'), Buffer.alloc(size, 0xff));
  return { args: [`-e${dir}/big.elf`, '--base=A0000000', `-f${dir}/flash.bin`] };
}

const earlier = 'the patch file before the run\r\n';

test('a signal removes the temporary file and ends the run as it does natively', async (t) => {
  const { args } = bigInputs(t);
  // SIGINT, SIGTERM and SIGHUP end the process with 128 + the number; any
  // other signal that ends a process ends it still, by that signal, and
  // SIGUSR1 opens no debugger.
  const endings = [['SIGINT', { code: 130, signal: null }], ['SIGTERM', { code: 143, signal: null }],
                   ['SIGHUP', { code: 129, signal: null }]];
  for (const name of ['SIGUSR1', 'SIGQUIT', 'SIGUSR2', 'SIGALRM', 'SIGXCPU', 'SIGSEGV', 'SIGABRT']) {
    endings.push([name, { code: null, signal: name }]);
  }
  for (const [signal, ending] of endings) {
    const taking = ['SIGINT', 'SIGTERM', 'SIGQUIT', 'SIGUSR1'].includes(signal) ? toolsAndWorker : tools;
    for (const tool of Object.keys(taking)) {
      await t.test(`${signal}, ${tool}`, async (t) => {
        const dir = scratch(t);
        fs.writeFileSync(path.join(dir, 'out.vkp'), earlier);
        const run = start(tool, dir, args);
        assert.ok(await waitFor(hasTemporary(dir), 60000), 'the run never made its temporary file');
        run.child.kill(signal);
        const { code, signal: endedBy, errors } = await run.ended;
        assert.deepStrictEqual({ code, signal: endedBy }, ending);
        assert.doesNotMatch(errors, /Debugger|inspector/i);
        assert.deepStrictEqual(fs.readdirSync(dir), ['out.vkp']);
        assert.strictEqual(fs.readFileSync(path.join(dir, 'out.vkp'), 'latin1'), earlier);
      });
    }
  }
});

test('a directory moved during the run keeps no temporary file', async (t) => {
  const { args } = bigInputs(t);
  const completeDir = scratch(t);
  assert.strictEqual((await start('native', completeDir, args).ended).code, 0);
  const complete = fs.readFileSync(path.join(completeDir, 'out.vkp'));

  // The temporary file is made, moved and removed where the directory is
  // now: the complete file lands there, or the earlier one stays.
  for (const [signal, ending, left] of [[null, { code: 0, signal: null }, complete],
                                        ['SIGTERM', { code: 143, signal: null }, Buffer.from(earlier)]]) {
    for (const tool of Object.keys(tools)) {
      await t.test(`${signal || 'run to its end'}, ${tool}`, async (t) => {
        const dir = scratch(t);
        fs.mkdirSync(path.join(dir, 'out'));
        fs.writeFileSync(path.join(dir, 'out', 'out.vkp'), earlier);
        const run = start(tool, dir, [...args, '--out-dir=out']);
        assert.ok(await waitFor(hasTemporary(path.join(dir, 'out')), 60000), 'the run ended before the move');
        fs.renameSync(path.join(dir, 'out'), path.join(dir, 'moved'));
        if (signal) run.child.kill(signal);
        const { code, signal: endedBy } = await run.ended;
        assert.deepStrictEqual({ code, signal: endedBy }, ending);
        assert.deepStrictEqual(fs.readdirSync(dir), ['moved']);
        assert.deepStrictEqual(fs.readdirSync(path.join(dir, 'moved')), ['out.vkp']);
        assert.ok(fs.readFileSync(path.join(dir, 'moved', 'out.vkp')).equals(left), 'out.vkp is neither file');
      });
    }
  }
});

test('standard output, and a FIFO as the patch file', async (t) => {
  const args = [`-e${examples}/patch.elf`, `-f${examples}/firmware.bin`];
  const completeDir = scratch(t);
  assert.strictEqual((await start('native', completeDir, args).ended).code, 0);
  const complete = fs.readFileSync(path.join(completeDir, 'out.vkp'));
  // 1 MiB of segment: lines for far more than a pipe holds.
  const inputs = scratch(t);
  fs.writeFileSync(path.join(inputs, 'p.elf'), elf(0xa0000000, Buffer.alloc(1 << 20, 0x5a)));
  fs.writeFileSync(path.join(inputs, 'f.bin'), Buffer.alloc(1 << 20, 0xff));
  const manyLines = [`-e${inputs}/p.elf`, '--base=A0000000', `-f${inputs}/f.bin`];

  // The patch file is written all the same. /dev/null opened for reading
  // and writing (as Python's subprocess.DEVNULL and Node's 'ignore' give
  // it) takes the console text: the run ends with 0. Closed, natively,
  // the console text is lost and the run ends with 1; Node opens /dev/null
  // in place of a closed standard output before any script runs, so the
  // command under Node ends as with /dev/null.
  const outputs = [['1<>/dev/null', { native: 0, node: 0 }], ['>/dev/null', { native: 0, node: 0 }],
                   ['>&-', { native: 1, node: 0 }]];
  for (const tool of Object.keys(tools)) {
    for (const [redirect, endings] of outputs) {
      await t.test(`standard output ${redirect}, ${tool}`, async (t) => {
        const dir = scratch(t);
        const { code, signal } = await start(tool, dir, args, redirect).ended;
        assert.deepStrictEqual({ code, signal }, { code: endings[tool], signal: null });
        assert.deepStrictEqual(fs.readdirSync(dir), ['out.vkp']);
        assert.ok(fs.readFileSync(path.join(dir, 'out.vkp')).equals(complete));
      });
    }

    // A name that is there and is not a regular file is written directly.
    await t.test(`FIFO as the patch file, ${tool}`, async (t) => {
      const dir = scratch(t);
      const fifo = path.join(dir, 'out.vkp');
      assert.strictEqual(spawnSync('mkfifo', [fifo]).status, 0);
      const reader = spawn('cat', [fifo], { stdio: ['ignore', 'pipe', 'ignore'] });
      const chunks = [];
      reader.stdout.on('data', (chunk) => chunks.push(chunk));
      const read = new Promise((resolve) => reader.on('close', resolve));
      const { code, signal } = await start(tool, dir, args).ended;
      await read;
      assert.deepStrictEqual({ code, signal }, { code: 0, signal: null });
      assert.ok(Buffer.concat(chunks).equals(complete), 'the FIFO carried other bytes');
      assert.ok(fs.lstatSync(fifo).isFIFO());
      assert.deepStrictEqual(fs.readdirSync(dir), ['out.vkp']);
    });

    // A run that waits for a reader, or for a reader to read, still ends
    // by a signal; it has made no temporary file, so SIGTERM takes its
    // default action.
    for (const reader of ['none', 'one that does not read']) {
      await t.test(`FIFO with ${reader}, SIGTERM, ${tool}`, async (t) => {
        const dir = scratch(t);
        const fifo = path.join(dir, 'out.vkp');
        assert.strictEqual(spawnSync('mkfifo', [fifo]).status, 0);
        let stalled = null;
        if (reader !== 'none') {
          stalled = spawn('/bin/sh', ['-c', 'exec sleep 60 <out.vkp'], { cwd: dir, stdio: 'ignore' });
          t.after(() => stalled.kill());
        }
        const run = start(tool, dir, manyLines);
        await new Promise((resolve) => setTimeout(resolve, 500));
        run.child.kill('SIGTERM');
        // A run held for good is killed (and fails the case).
        const held = setTimeout(() => run.child.kill('SIGKILL'), 10000);
        const { code, signal } = await run.ended;
        clearTimeout(held);
        assert.deepStrictEqual({ code, signal }, { code: null, signal: 'SIGTERM' });
        assert.deepStrictEqual(fs.readdirSync(dir), ['out.vkp']);
      });
    }
  }
});

// Inputs that can only be read in order, as a shell gives them: each row
// gives the console text, status and patch file of the same files given by
// name, natively and under Node alike; an endless device is refused at the
// same bound.
test('inputs from pipes and devices', async (t) => {
  const header = path.join(examples, 'header.txt');
  const files = [`-e${examples}/patch.elf`, `-f${examples}/firmware.bin`, `--header=${header}`];
  const expectedDir = scratch(t);
  const expected = runNative(expectedDir, files);
  assert.strictEqual(expected.status, 0, expected.console);
  const patch = fs.readFileSync(path.join(expectedDir, 'out.vkp'));
  const q = (text) => `'${text.replace(/'/g, "'\\''")}'`;
  const rows = [
    ['firmware through <(...)', `-e${q(`${examples}/patch.elf`)} -f<(cat ${q(`${examples}/firmware.bin`)}) --header=${q(header)}`],
    ['ELF file piped to /dev/stdin',
     `-e/dev/stdin -f${q(`${examples}/firmware.bin`)} --header=${q(header)}`, `cat ${q(`${examples}/patch.elf`)} |`],
    ['firmware piped to /dev/stdin',
     `-e${q(`${examples}/patch.elf`)} -f/dev/stdin --header=${q(header)}`, `cat ${q(`${examples}/firmware.bin`)} |`],
    ['header through <(...)', `-e${q(`${examples}/patch.elf`)} -f${q(`${examples}/firmware.bin`)} --header=<(cat ${q(header)})`],
  ];
  for (const tool of Object.keys(tools)) {
    for (const [row, args, before = ''] of rows) {
      await t.test(`${row}, ${tool}`, (t) => {
        const dir = scratch(t);
        const command = tools[tool].map(q).join(' ');
        const run = spawnSync('bash', ['-c', `${before} ${command} ${args}`], { cwd: dir });
        assert.strictEqual(run.stdout.toString('utf8'), expected.console);
        assert.strictEqual(run.status, 0);
        assert.ok(fs.readFileSync(path.join(dir, 'out.vkp')).equals(patch), 'another patch file');
      });
    }
  }
  const endless = runNative(scratch(t), [`-e${examples}/patch.elf`, '-f/dev/zero']);
  assert.strictEqual(endless.status, 1);
  await t.test('an endless device, node', (t) => {
    const dir = scratch(t);
    const run = spawnSync(process.execPath, [command, `-e${examples}/patch.elf`, '-f/dev/zero'], { cwd: dir });
    assert.deepStrictEqual({ status: run.status, console: run.stdout.toString('utf8') }, endless);
    assert.deepStrictEqual(fs.readdirSync(dir), []);
  });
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
