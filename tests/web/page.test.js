// The web page in a real browser: Debian's Chromium, driven by playwright-core,
// loads the built page (BRENVIK_WEB_DIR) from a server on 127.0.0.1, is given
// files through the page's inputs, generates, and everything it shows and
// lets download must be what the native brenvik (BRENVIK_NATIVE) prints and
// writes for the same files and arguments, byte for byte.
'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');
const zlib = require('node:zlib');

const CHROMIUM = process.env.BRENVIK_CHROMIUM || '/usr/bin/chromium';
const ON_CI = !!process.env.CI && !/^(0|false|no|off)$/i.test(process.env.CI);

let playwright = null;
const missing = [];
if (!fs.existsSync(CHROMIUM)) missing.push(CHROMIUM + ' not found (on Debian: apt-get install chromium)');
// playwright-core: installed in tests/web by hand, or in the build tree by
// the test's fixture (web.page.install, BRENVIK_WEB_NODE_MODULES).
for (const from of [null, process.env.BRENVIK_WEB_NODE_MODULES]) {
  if (playwright) break;
  try {
    playwright = require(from ? path.join(from, 'playwright-core') : 'playwright-core');
  } catch {
    playwright = null;
  }
}
if (!playwright) {
  missing.push('playwright-core not installed (with npm: cd tests/web && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund; ' +
               'it never downloads a browser)');
}
if (missing.length) {
  if (ON_CI) {
    console.error('web test cannot run on CI: ' + missing.join('; '));
    process.exit(1);
  }
  console.log('web test skipped: ' + missing.join('; ') + '; then run it with ctest --preset wasm -R web.page');
  process.exit(0);
}

for (const name of ['BRENVIK_WEB_DIR', 'BRENVIK_NATIVE', 'BRENVIK_EXAMPLES', 'BRENVIK_WEB_WORK']) {
  if (!process.env[name]) throw new Error(name + ' must be set (CTest sets it)');
}
const ROOT = path.resolve(process.env.BRENVIK_WEB_DIR);
const NATIVE = process.env.BRENVIK_NATIVE;
const EXAMPLES = process.env.BRENVIK_EXAMPLES;
const WORK = process.env.BRENVIK_WEB_WORK;

// ---- fixtures ----------------------------------------------------------------

const example = (name) => fs.readFileSync(path.join(EXAMPLES, name));

// A raw flash image that starts with an ARM vector table whose handlers lie
// just above `base` (so the image is placed at `base`), the rest a pattern.
function rawImage(base, length) {
  const image = Buffer.alloc(length);
  for (let i = 0; i < length; ++i) image[i] = (i * 7 + 0x21) & 0xff;
  for (let i = 0; i < 8; ++i) {
    image.writeUInt32LE(0xe59ff018, 4 * i);
    image.writeUInt32LE((base + 0x100 + 4 * i) >>> 0, 32 + 4 * i);
  }
  return image;
}

// A CXC container: one 4096-byte header chunk, then the flash contents that
// start at `base`.
function cxcContainer(base, body) {
  const header = Buffer.alloc(4096, 0x3c);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(1, 34);
  header.writeUInt32LE(0x1000, 56);
  header.writeUInt32LE(body.length, 60);
  header.writeUInt32LE(body.length, 72);
  header.writeUInt32LE(base, 76);
  return Buffer.concat([header, body]);
}

// The example's firmware with its vector table erased: a plain dump, which
// brenvik cannot place without --base.
function dumpWithoutVectorTable() {
  const dump = Buffer.from(example('firmware.bin'));
  dump.fill(0xff, 0, 0x40);
  return dump;
}

// ---- the native tool -----------------------------------------------------------

// Runs the native brenvik in a directory of its own holding `files`; returns
// its exit status, what it printed, every file it wrote and its outcome
// (--outcome=, written beside the directory: the console text is the same).
function runNative(caseName, files, args) {
  const dir = path.join(WORK, caseName);
  const outcomeFile = dir + '.outcome.json';
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  for (const [name, bytes] of Object.entries(files)) {
    fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
    fs.writeFileSync(path.join(dir, name), bytes);
  }
  const run = spawnSync(NATIVE, [...args, '--outcome=' + outcomeFile], { cwd: dir });
  if (run.error) throw run.error;
  const written = {};
  for (const name of fs.readdirSync(dir).sort()) {
    if (!(name in files) && fs.statSync(path.join(dir, name)).isFile()) written[name] = fs.readFileSync(path.join(dir, name));
  }
  const outcome = JSON.parse(fs.readFileSync(outcomeFile, 'utf8'));
  return { status: run.status, console: run.stdout.toString('utf8'), files: written, outcome };
}

// ---- a stored ZIP, read back ----------------------------------------------------

// Every entry of a ZIP archive by name, from its central directory, each
// checked against its CRC-32 and its local header.
function readZip(zip) {
  const end = zip.length - 22;
  assert.equal(zip.readUInt32LE(end), 0x06054b50, 'end of central directory');
  const count = zip.readUInt16LE(end + 10);
  let at = zip.readUInt32LE(end + 16);
  const entries = {};
  for (let i = 0; i < count; ++i) {
    assert.equal(zip.readUInt32LE(at), 0x02014b50, 'central directory entry');
    const method = zip.readUInt16LE(at + 10);
    const crc = zip.readUInt32LE(at + 16);
    const size = zip.readUInt32LE(at + 20);
    const nameLength = zip.readUInt16LE(at + 28);
    const extraLength = zip.readUInt16LE(at + 30);
    const commentLength = zip.readUInt16LE(at + 32);
    const local = zip.readUInt32LE(at + 42);
    const name = zip.toString('utf8', at + 46, at + 46 + nameLength);
    assert.equal(method, 0, name + ': stored');
    assert.equal(zip.readUInt32LE(local), 0x04034b50, name + ': local header');
    assert.equal(zip.toString('utf8', local + 30, local + 30 + zip.readUInt16LE(local + 26)), name);
    const data = local + 30 + zip.readUInt16LE(local + 26) + zip.readUInt16LE(local + 28);
    const bytes = zip.subarray(data, data + size);
    assert.equal(zlib.crc32(bytes), crc, name + ': CRC-32');
    entries[name] = Buffer.from(bytes);
    at += 46 + nameLength + extraLength + commentLength;
  }
  return entries;
}

// ---- the page ---------------------------------------------------------------------

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm',
};

function serve() {
  const served = [];
  const server = http.createServer((request, response) => {
    served.push(request.url);
    let name = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    if (name.endsWith('/')) name += 'index.html';
    const file = path.join(ROOT, path.normalize(name));
    if (!file.startsWith(ROOT + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => resolve({ server, served, origin: 'http://127.0.0.1:' + server.address().port }));
  });
}

const file = (name, buffer) => ({ name, mimeType: 'application/octet-stream', buffer });

// A file of `size` bytes that starts with `start` and holds no disk blocks
// beyond it: a size the page must refuse costs nothing to make.
function sparseFile(filePath, size, start = Buffer.alloc(0)) {
  fs.writeFileSync(filePath, start);
  fs.truncateSync(filePath, size);
  return filePath;
}

// The first bytes of a BABE image (magic, version 2, the header words it
// takes, one record), enough for the page to tell one by its start.
function babeStart() {
  const header = Buffer.alloc(1160);
  header[0] = 0xba;
  header[1] = 0xbe;
  header[3] = 2;
  header.writeUInt32LE(0x10000, 8);
  header.writeUInt32LE(1, 744);
  header.writeUInt32LE(0xa0000000, 1152);
  header.writeUInt32LE(0x1000, 1156);
  return header;
}

// Drags files and folders of the disk onto the page and drops them there, as
// a file manager does: a folder arrives as the browser gives one.
async function dropPaths(page, paths) {
  const cdp = await page.context().newCDPSession(page);
  const box = await page.locator('#dropzone').boundingBox();
  const at = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  const data = { items: [], files: paths, dragOperationsMask: 1 };
  for (const type of ['dragEnter', 'dragOver', 'drop']) await cdp.send('Input.dispatchDragEvent', { type, ...at, data });
  await cdp.detach();
}

const notices = (page) => page.$$eval('#notice li', (items) => items.map((li) => li.textContent));
const chosenFirmware = (page) => page.$$eval('#firmware-list tbody tr', (rows) => rows.map((row) => row.cells[0].textContent));

// Clicks Generate (or Check) and waits until the run has ended, with a result or an error.
async function generate(page, button = '#generate') {
  await page.click(button);
  await page.locator('#progress-box').waitFor({ state: 'hidden' });
  assert.equal(await page.isVisible('#error'), false, 'the page shows an error: ' + await page.textContent('#error'));
  assert.equal(await page.isVisible('#results'), true, 'the page shows no result');
}

// Every patch file the page offers, downloaded through its link.
async function downloadAll(page) {
  const links = page.locator('#files a[download]');
  const files = {};
  for (let i = 0; i < await links.count(); ++i) {
    const link = links.nth(i);
    const name = await link.getAttribute('download');
    const [download] = await Promise.all([page.waitForEvent('download'), link.click()]);
    assert.equal(download.suggestedFilename(), name);
    assert.equal(await link.textContent(), name);
    files[name] = fs.readFileSync(await download.path());
  }
  return files;
}

async function downloadZip(page) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#zip')]);
  assert.match(download.suggestedFilename(), /\.zip$/);
  return readZip(fs.readFileSync(await download.path()));
}

// The page's result must be the native tool's: console text, exit status,
// notes (shown whether or not the command line asks for them), and the same
// patch files by name and bytes, also inside the ZIP (`zip`: patched
// firmware files and a ported patch file are offered one by one only).
async function assertSameAsNative(page, expected, { zip = true } = {}) {
  assert.equal(await page.textContent('#console'), expected.console);
  // The notes the page words its own way (a base address is typed into a
  // field, not given as --base=) name the same file and no option; the rest
  // read as the tool words them.
  const pageWorded = new Set(['dump-needs-base', 'vectors-need-base', 'firmware-not-raw-under-base', 'elf-under-base']);
  const shown = await page.$$eval('#note-list li', (items) => items.map((li) => li.textContent));
  assert.equal(shown.length, expected.outcome.notes.length, shown.join('\n'));
  for (const [i, note] of expected.outcome.notes.entries()) {
    if (pageWorded.has(note.kind)) {
      assert.ok(shown[i].includes(note.path) && !shown[i].includes('--base'), shown[i]);
    } else {
      assert.equal(shown[i], note.text);
    }
  }
  assert.equal(await page.isVisible('#notes'), expected.outcome.notes.length > 0);
  assert.match(await page.textContent('#status'), new RegExp('^exit status ' + expected.status + ' '));
  const downloaded = await downloadAll(page);
  assert.deepEqual(Object.keys(downloaded).sort(), Object.keys(expected.files).sort(), 'patch file names');
  for (const [name, bytes] of Object.entries(expected.files)) {
    assert.ok(downloaded[name].equals(bytes), name + ' differs from the native one');
  }
  if (Object.keys(expected.files).length && zip) assert.deepEqual(await downloadZip(page), expected.files);
  else assert.equal(await page.isVisible('#zip'), false, 'a ZIP without patch files');
}

// Chromium with a profile of its own under WORK. No network beyond
// 127.0.0.1 here: these flags keep it from trying.
async function launch(profileName, extraArgs = []) {
  const profile = path.join(WORK, profileName);
  fs.rmSync(profile, { recursive: true, force: true });
  fs.mkdirSync(profile, { recursive: true });
  return playwright.chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    acceptDownloads: true,
    viewport: { width: 1000, height: 800 },
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync', ...extraArgs],
  });
}

// What each run was handed, as [name, size] pairs: the page's messages to
// its workers, recorded in every page.
function recordHandedOver() {
  window.handedOver = [];
  const post = Worker.prototype.postMessage;
  Worker.prototype.postMessage = function (message, ...rest) {
    if (message && message.inputs) {
      window.handedOver.push(message.inputs.map((input) => [input.name, typeof input.file === 'string' ? input.file.length : input.file.size]));
    }
    return post.call(this, message, ...rest);
  };
}

describe('the web page in Chromium', () => {
  let site;
  let context;
  let page;
  const requests = [];
  const problems = [];  // script errors on any of the pages

  before(async () => {
    site = await serve();
    context = await launch('chromium-profile');
    await context.addInitScript(recordHandedOver);
    context.on('request', (request) => requests.push(request.url()));
    const watch = (watched) => watched.on('pageerror', (error) => problems.push(String(error)));
    context.on('page', watch);
    page = context.pages()[0] || await context.newPage();
    watch(page);
    await page.goto(site.origin + '/');
  });

  after(async () => {
    if (context) await context.close();
    if (site) site.server.close();
  });

  it('turns the bundled example into the native patch file, with header, map, names, notes and ZIP', async () => {
    const inputs = { 'patch.elf': example('patch.elf'), 'firmware.bin': example('firmware.bin'), 'header.txt': example('header.txt') };
    const expected = runNative('example', inputs, ['-epatch.elf', '-ffirmware.bin', '-v', '--header=header.txt', '--map', '--names']);
    assert.equal(expected.status, 0, expected.console);
    assert.ok(expected.outcome.notes.length > 0, 'the example has notes to show');

    await page.setInputFiles('#elf', file('patch.elf', inputs['patch.elf']));
    await page.setInputFiles('#firmware', file('firmware.bin', inputs['firmware.bin']));
    await page.check('#version');
    await page.check('#want-map');
    await page.check('#names');
    await page.check('input[name="header"][value="file"]');
    await page.setInputFiles('#header-file', file('header.txt', inputs['header.txt']));
    await generate(page);
    await assertSameAsNative(page, expected);

    // The map as a table: one row per line that --map printed, in order,
    // each with the name its span lies in.
    const rows = await page.$$eval('#map tbody tr', (trs) => trs.map((tr) => Array.from(tr.cells, (td) => td.textContent)));
    const lines = expected.console.trimEnd().split('\n');
    assert.equal(rows.length, 3, 'the example has three stretches');
    assert.deepEqual(rows.map((row) => row[7]), expected.outcome.spans.map((span) => span.name));
    assert.ok(rows.every((row) => row[7] !== ''), 'every span of the example lies in a name');
    assert.deepEqual(rows.map(([patch, first, last, bytes, read, fill, firmware, name]) =>
      `${patch} ${first}-${last} ${bytes} bytes, ${read} read, ${fill} fill, ${firmware}, ${name}`), lines.slice(-3));

    await page.screenshot({ path: path.join(WORK, 'web-page.png'), fullPage: true });
  });

  it('replaces the first run with a container and a raw image, header given as text', async () => {
    const header = 'Two firmware files\n\n;kept as it is\n';
    const inputs = {
      'patch.elf': example('patch.elf'),
      'phone_app.cxc': cxcContainer(0xa0000000, example('firmware.bin').subarray(0, 0x2000)),
      'flash_f0.bin': rawImage(0xa00f0000, 0x10000),
      'header.txt': Buffer.from(header),
    };
    const expected = runNative('container', inputs, ['-epatch.elf', '-fphone_app.cxc', '-fflash_f0.bin', '-v', '--header=header.txt']);
    assert.equal(expected.status, 0, expected.console);
    assert.equal(Object.keys(expected.files).length, 2, 'one patch file for each firmware file');

    await page.setInputFiles('#firmware', [file('phone_app.cxc', inputs['phone_app.cxc']), file('flash_f0.bin', inputs['flash_f0.bin'])]);
    await page.uncheck('#want-map');
    await page.uncheck('#names');
    await page.check('input[name="header"][value="text"]');
    await page.fill('#header-text', header);
    await generate(page);
    await assertSameAsNative(page, expected);
    assert.equal(await page.$('#map'), null, 'the first run\'s map is gone');
  });

  it('shows the command line\'s message for a dump without a vector table, then places it with a base address', async () => {
    const inputs = { 'patch.elf': example('patch.elf'), 'flash_a0.bin': dumpWithoutVectorTable() };
    const refused = runNative('no_vector_table', inputs, ['-epatch.elf', '-fflash_a0.bin']);
    assert.equal(refused.status, 1, refused.console);
    assert.deepEqual(refused.files, {});

    await page.setInputFiles('#firmware', file('flash_a0.bin', inputs['flash_a0.bin']));
    await page.uncheck('#version');
    await page.check('input[name="header"][value="none"]');
    await generate(page);
    await assertSameAsNative(page, refused);
    // The note says what to do in the page's own terms, and doing it (below)
    // gives the native patch.
    const notes = await page.$$eval('#note-list li', (items) => items.map((li) => li.textContent));
    assert.ok(notes.some((note) => note.includes('flash_a0.bin') && note.includes('into its base address field')), notes.join('\n'));

    // A base address the tool would refuse is caught before the run, with
    // what it must be; one it takes lets the page run.
    const base = '#firmware-list input.base';
    for (const refused of ['zz', '0x', '123456789', '0xA00000000', '-1', '0xA000 0000']) {
      await page.fill(base, refused);
      assert.equal(await page.isEnabled('#generate'), false, refused);
      assert.equal(await page.getAttribute(base, 'aria-invalid'), 'true', refused);
      assert.equal(await page.textContent('#command'), 'The base address of flash_a0.bin must be 1 to 8 hexadecimal digits, ' +
                   'with or without 0x, such as 0xA0000000 (not ' + JSON.stringify(refused) + ').');
    }
    for (const taken of ['A0000000', '0Xa0000000', '1', ' 0xA0000000 ']) {
      await page.fill(base, taken);
      assert.equal(await page.isEnabled('#generate'), true, taken);
      assert.equal(await page.getAttribute(base, 'aria-invalid'), 'false', taken);
    }
    const placed = runNative('base', inputs, ['-epatch.elf', '--base=0xA0000000', '-fflash_a0.bin']);
    assert.equal(placed.status, 0, placed.console);
    await page.fill(base, '0xA0000000');
    await generate(page);
    await assertSameAsNative(page, placed);
  });

  it('takes dropped files, telling the ELF file by its contents', async () => {
    const inputs = { 'firmware.bin': example('firmware.bin'), 'volume-patch': example('patch.elf') };
    const expected = runNative('dropped', inputs, ['-evolume-patch', '-ffirmware.bin']);
    assert.equal(expected.status, 0, expected.console);

    const fresh = await context.newPage();
    await fresh.goto(site.origin + '/');
    const dropped = await fresh.evaluateHandle((files) => {
      const transfer = new DataTransfer();
      for (const [name, base64] of files) {
        transfer.items.add(new File([Uint8Array.from(atob(base64), (c) => c.charCodeAt(0))], name));
      }
      return transfer;
    }, Object.entries(inputs).map(([name, bytes]) => [name, bytes.toString('base64')]));
    await fresh.dispatchEvent('#dropzone', 'drop', { dataTransfer: dropped });
    await fresh.locator('#generate:enabled').waitFor();
    await generate(fresh);
    await assertSameAsNative(fresh, expected);
    await fresh.close();
  });

  it('takes the files of a drop that holds folders and skips the folders, saying so; shows what it runs', async () => {
    const dir = path.join(WORK, 'drop');
    fs.rmSync(dir, { recursive: true, force: true });
    fs.mkdirSync(path.join(dir, 'dumps'), { recursive: true });
    fs.writeFileSync(path.join(dir, 'volume.elf'), example('patch.elf'));
    fs.writeFileSync(path.join(dir, 'dumps', 'flash_f0.bin'), rawImage(0xa00f0000, 0x10000));
    const skipped = 'The folder dumps was skipped: drop the files in it instead.';

    const fresh = await context.newPage();
    await fresh.goto(site.origin + '/');
    await fresh.setInputFiles('#elf', file('patch.elf', example('patch.elf')));
    await fresh.setInputFiles('#firmware', file('firmware.bin', example('firmware.bin')));
    // The folder first, then an ELF file: the ELF file is taken, and the page shows it.
    await dropPaths(fresh, [path.join(dir, 'dumps'), path.join(dir, 'volume.elf')]);
    await fresh.locator('#notice li').first().waitFor();
    assert.deepEqual(await notices(fresh), [skipped]);
    assert.equal(await fresh.textContent('#elf-chosen'), 'volume.elf, 9,056 bytes');
    assert.equal(await fresh.textContent('#command'), '$ brenvik -evolume.elf -ffirmware.bin');
    // A folder alone changes nothing but the message.
    await fresh.evaluate(() => document.querySelector('#notice').replaceChildren());
    await dropPaths(fresh, [path.join(dir, 'dumps')]);
    await fresh.locator('#notice li').first().waitFor();
    assert.deepEqual(await notices(fresh), [skipped]);
    assert.equal(await fresh.textContent('#command'), '$ brenvik -evolume.elf -ffirmware.bin');
    // As the message says: the files in the folder, dropped, are added.
    await dropPaths(fresh, [path.join(dir, 'dumps', 'flash_f0.bin')]);
    await fresh.waitForFunction(() => document.querySelectorAll('#firmware-list tbody tr').length === 2);
    assert.deepEqual(await notices(fresh), []);
    assert.equal(await fresh.textContent('#command'), '$ brenvik -evolume.elf -ffirmware.bin -fflash_f0.bin');

    const inputs = { 'volume.elf': example('patch.elf'), 'firmware.bin': example('firmware.bin'), 'flash_f0.bin': rawImage(0xa00f0000, 0x10000) };
    const expected = runNative('drop_with_folder', inputs, ['-evolume.elf', '-ffirmware.bin', '-fflash_f0.bin']);
    assert.equal(expected.status, 0, expected.console);
    await generate(fresh);
    await assertSameAsNative(fresh, expected);
    await fresh.close();
  });

  it('marks the results once an input differs from the run, and offers their patch files only while it does not', async () => {
    const inputs = { 'patch.elf': example('patch.elf'), 'flash_a0.bin': dumpWithoutVectorTable() };
    const first = runNative('stale_first', inputs, ['-epatch.elf', '--base=0xA0000000', '-fflash_a0.bin']);
    const second = runNative('stale_second', inputs, ['-epatch.elf', '--base=0xA0000000', '-fflash_a0.bin', '-v']);
    assert.equal(first.status, 0, first.console);

    const fresh = await context.newPage();
    await fresh.goto(site.origin + '/');
    await fresh.setInputFiles('#elf', file('patch.elf', inputs['patch.elf']));
    await fresh.setInputFiles('#firmware', file('flash_a0.bin', inputs['flash_a0.bin']));
    await fresh.fill('#firmware-list input.base', '0xA0000000');
    await generate(fresh);
    const ran = await fresh.textContent('#command');
    assert.equal(await fresh.textContent('#run-command'), ran);
    assert.equal(await fresh.isVisible('#stale'), false);

    // Whatever differs, the results say they are not for what is shown, and nothing of them can be downloaded.
    const offered = () => fresh.locator('#files a[href], #zip[href]').count();
    const changes = [
      ['another base address', () => fresh.fill('#firmware-list input.base', '0xA0100000'), () => fresh.fill('#firmware-list input.base', '0xA0000000')],
      ['an option', () => fresh.check('#version'), () => fresh.uncheck('#version')],
      ['a header text', async () => { await fresh.check('input[name="header"][value="text"]'); await fresh.fill('#header-text', ';x'); },
        () => fresh.check('input[name="header"][value="none"]')],
      // A file chosen again may have changed since: a run of its own tells.
      ['the ELF file chosen again', () => fresh.setInputFiles('#elf', file('patch.elf', inputs['patch.elf'])), null],
    ];
    for (const [what, change, undo] of changes) {
      await change();
      assert.equal(await fresh.isVisible('#stale'), true, what);
      assert.equal(await fresh.textContent('#run-command'), ran, what);
      assert.equal(await offered(), 0, what);
      if (!undo) break;
      await undo();
      assert.equal(await fresh.isVisible('#stale'), false, what + ' undone');
      assert.equal(await fresh.textContent('#command'), ran, what + ' undone');
      assert.equal(await offered(), 2, what + ' undone');
      await assertSameAsNative(fresh, first);
    }
    // As the mark says: Generate runs on what is chosen now.
    await fresh.check('#version');
    await generate(fresh);
    assert.equal(await fresh.isVisible('#stale'), false);
    assert.equal(await fresh.textContent('#run-command'), await fresh.textContent('#command'));
    await assertSameAsNative(fresh, second);
    await fresh.close();
  });

  it('checks two patch files against a firmware image as the native tool does: verdicts, pairs, firmware, strip, outcome', async () => {
    const firmware = example('firmware.bin');
    const old = firmware.subarray(0x1230, 0x1234).toString('hex').toUpperCase();
    const inputs = {
      'firmware.bin': firmware,
      'a.vkp': Buffer.from(`; applies\r\nA0001230: ${old} 11223344\r\n`),
      // Other bytes where a.vkp writes, over old bytes the firmware does not hold; and a write far from both.
      'b.vkp': Buffer.from('A0001232: 0000 5566\r\nA00F0000: FF 00\r\n'),
    };
    const expected = runNative('check', inputs, ['-ffirmware.bin', '--check=a.vkp', '--check=b.vkp']);
    assert.equal(expected.status, 1, expected.console);
    assert.deepEqual(expected.outcome.check.patches.map((patch) => patch.verdict), ['applies', 'does not fit']);
    assert.equal(expected.outcome.check.conflicts.length, 1);

    const fresh = await context.newPage();
    await fresh.goto(site.origin + '/');
    await fresh.check('input[name="mode"][value="check"]');
    assert.equal(await fresh.isVisible('#elf'), false, 'the ELF file is not asked for');
    await fresh.setInputFiles('#firmware', file('firmware.bin', firmware));
    await fresh.setInputFiles('#patches', [file('a.vkp', inputs['a.vkp']), file('b.vkp', inputs['b.vkp'])]);
    assert.equal(await fresh.textContent('#command'), '$ brenvik -ffirmware.bin --check=a.vkp --check=b.vkp');
    await generate(fresh, '#check-run');
    await assertSameAsNative(fresh, expected);
    assert.equal(await fresh.textContent('#announce'), 'Check ended: exit status 1. 2 patch files: 1 applies, 1 does not fit. 1 pair of files conflict.');

    // A row for each patch file, saying what the console's lines say; the
    // verdicts counted, each a filter.
    const table = (selector) => fresh.$$eval(selector + ' tbody tr:not(.pair-stretches)', (trs) => trs.map((tr) => Array.from(tr.cells, (td) => td.textContent)));
    const lines = expected.console.split('\n');
    const rows = await table('#check-patches');
    const count = (n, one, many) => `${n} ${Number(n) === 1 ? one : many}`;
    assert.deepEqual(rows.map(([name, records, bytes, verdict]) =>
                       `'${name}': ${count(records, 'record', 'records')}, ${count(bytes, 'byte', 'bytes')}: ${verdict}`),
                     lines.filter((line) => line.startsWith("'") && / records?, /.test(line)));
    assert.equal(rows[0][4], '');
    assert.match(rows[1][4], /^line 1: at A0001232 /);
    assert.deepEqual(await fresh.$$eval('#verdict-filter button', (bs) => bs.map((b) => b.textContent)), ['all 2', 'applies 1', 'does not fit 1']);
    await fresh.click('#verdict-filter button[data-verdict="does not fit"]');
    assert.deepEqual((await table('#check-patches')).map((row) => row[0]), ['b.vkp']);
    await fresh.click('#verdict-filter button[data-verdict="all"]');
    assert.equal((await table('#check-patches')).length, 2);

    // One row for the pair of files, as the console words it where it
    // prints pairs, else from the conflict; its stretches on demand.
    const pairs = await table('#check-pairs');
    assert.equal(pairs.length, 1);
    const [a, aLine, b, bLine, places, first] = pairs[0];
    if (expected.outcome.check.pairs) {
      assert.ok(lines.includes(`'${a}' and '${b}' write different bytes at ${places} place${places === '1' ? '' : 's'}, first ${first} (${a} line ${aLine}, ${b} line ${bLine})`),
                expected.console);
    } else {
      assert.deepEqual([a, aLine, b, bLine, first], ['a.vkp', '2', 'b.vkp', '1', 'A0001232']);
      assert.ok(lines.includes(`conflict: 'a.vkp' line 2 and 'b.vkp' line 1 write different bytes at A0001232-A0001233`), expected.console);
    }
    assert.equal(await fresh.isVisible('#check-pairs .pair-stretches'), false);
    await fresh.click('#check-pairs button.stretches');
    assert.match(await fresh.textContent('#check-pairs .pair-stretches'), /^A0001232-A0001233: a\.vkp line 2, b\.vkp line 1/);

    // Where the firmware lies, in words.
    assert.deepEqual(await fresh.$$eval('#firmware-blocks li', (items) => items.map((li) => li.textContent)),
                     expected.outcome.check.firmware.map((stretch) => `${stretch.file} holds ${stretch.first}-${stretch.last} ` +
                       `(${(parseInt(stretch.last, 16) - parseInt(stretch.first, 16) + 1).toLocaleString('en')} bytes)`));

    // The strip: two clusters side by side (the writes near A0001230 and the
    // one at A00F0000), the firmware's lane, a lane for each patch file, and
    // the conflict marked in the lanes of both files, under their writes.
    const strip = await fresh.evaluate(() => {
      const across = (element) => { const box = element.getBoundingClientRect(); return [box.left, box.right]; };
      const lane = (key) => Array.from(document.querySelectorAll(`#strip [data-lane="${key}"] rect.stretch`), across);
      const marks = (key) => Array.from(document.querySelectorAll(`#strip [data-lane="${key}"] .conflict`), across);
      const under = (key) => { const rects = Array.from(document.querySelectorAll(`#strip [data-lane="${key}"] rect`)); return rects.findIndex((r) => r.classList.contains('conflict')) < rects.findIndex((r) => r.classList.contains('stretch')); };
      return { firmware: lane('firmware-0'), a: lane('patch-0'), b: lane('patch-1'), aMarks: marks('patch-0'), bMarks: marks('patch-1'),
               under: under('patch-0') && under('patch-1'), title: document.querySelector('#strip-title').textContent,
               zoom: Array.from(document.querySelectorAll('#strip-tools .zoom button'), (b) => b.textContent) };
    });
    assert.equal(strip.firmware.length, 2, 'the firmware clipped to each cluster');
    assert.equal(strip.a.length, 1);
    assert.equal(strip.b.length, 2);
    assert.equal(strip.aMarks.length, 1);
    assert.equal(strip.bMarks.length, 1);
    assert.ok(strip.under, 'a conflict is drawn under the writes');
    const meets = ([left, right], [otherLeft, otherRight]) => left < otherRight && otherLeft < right;
    assert.ok(meets(strip.aMarks[0], strip.a[0]) && meets(strip.bMarks[0], strip.b[0]), JSON.stringify(strip));
    assert.ok(!meets(strip.bMarks[0], strip.b[1]), JSON.stringify(strip));
    assert.ok(strip.a[0][1] - strip.a[0][0] > 100, 'the writes near A0001230 are not squeezed by the far one: ' + JSON.stringify(strip));
    assert.deepEqual(strip.zoom, ['A0001230-A0001233', 'A00F0000-A00F0000']);
    assert.match(strip.title, /^Where the patch files write: 2 clusters from A0001230 to A00F0000; lanes of patch files 1 to 2 of 2; .*2 conflict marks in these lanes/);

    // A conflict mark is reached by keyboard and leads to its pair's row.
    await fresh.focus('#strip [data-lane="patch-1"] a.conflict-link');
    await fresh.keyboard.press('Enter');
    assert.equal(await fresh.evaluate(() => document.activeElement.id), 'pair-0');
    // Zoomed into a cluster, the strip shows it alone.
    await fresh.click('#strip-tools .zoom button:nth-of-type(2)');
    assert.equal(await fresh.locator('#strip [data-lane="patch-1"] rect.stretch').count(), 1);
    await fresh.click('#strip-tools button:has-text("Whole range")');
    assert.equal(await fresh.locator('#strip [data-lane="patch-1"] rect.stretch').count(), 2);
    await fresh.screenshot({ path: path.join(WORK, 'web-check.png'), fullPage: true });

    // The outcome, downloaded, is the native one's.
    const [download] = await Promise.all([fresh.waitForEvent('download'), fresh.click('#outcome-download')]);
    assert.equal(download.suggestedFilename(), 'outcome.json');
    assert.deepEqual(JSON.parse(fs.readFileSync(await download.path(), 'utf8')).check, expected.outcome.check);

    // What is shown is what ran: in the other view, or with one patch file fewer, the results are marked.
    await fresh.check('input[name="mode"][value="make"]');
    assert.equal(await fresh.isVisible('#stale'), true, 'the other view');
    await fresh.check('input[name="mode"][value="check"]');
    assert.equal(await fresh.isVisible('#stale'), false, 'back in the check view');
    await fresh.click('#patch-list tbody tr:nth-child(2) button[title="Remove"]');
    assert.equal(await fresh.isVisible('#stale'), true, 'a patch file removed');
    assert.equal(await fresh.isEnabled('#outcome-download'), false, 'a stale outcome is not offered');
    await fresh.close();
  });

  it('checks a collection: pages of pairs, a bounded strip and text alternative, the console cut only with a link to all of it', async () => {
    // 3,000 patch files in a chain: each writes two bytes, over the second
    // byte of the one before it, other bytes (2,999 pairs of files); the
    // first also writes past FFFFFFFF, where the write wraps to 0.
    const FILES = 3000;
    const inputs = {};
    const args = [];
    for (let f = 0; f < FILES; ++f) {
      const name = `p${String(f).padStart(4, '0')}.vkp`;
      const bytes = (f % 255).toString(16).toUpperCase().padStart(2, '0');
      let text = `${(0xa0001000 + f).toString(16).toUpperCase()}: ${bytes}${bytes}\r\n`;
      if (f === 0) text += 'FFFFFFFF: 0102\r\n';
      inputs[name] = Buffer.from(text);
      args.push('--check=' + name);
    }
    const expected = runNative('collection', inputs, args);
    assert.equal(expected.status, 1, expected.console.slice(0, 2000));

    const fresh = await context.newPage();
    await fresh.goto(site.origin + '/');
    await fresh.check('input[name="mode"][value="check"]');
    await fresh.setInputFiles('#patches', Object.entries(inputs).map(([name, bytes]) => file(name, bytes)));
    await generate(fresh, '#check-run');
    assert.notEqual(await fresh.evaluate(() => document.activeElement.tagName), 'BODY', 'the focus stays on the page\'s controls');
    // The console: all of it shown, or its start and end with what is left out and the whole as a download.
    const shown = await fresh.textContent('#console');
    if (expected.console.length <= 200000) {
      assert.equal(shown, expected.console);
      assert.equal(await fresh.isVisible('#console-cut'), false);
    } else {
      assert.ok(shown.length < 210000 && expected.console.startsWith(shown.slice(0, shown.indexOf('…\n'))));
      assert.match(await fresh.textContent('#console-cut'), /are not shown here/);
      const [download] = await Promise.all([fresh.waitForEvent('download'), fresh.click('#console-link')]);
      assert.equal(fs.readFileSync(await download.path(), 'utf8'), expected.console);
    }
    // 2,999 pairs: a page of 100 rows at a time.
    assert.equal(await fresh.locator('#check-pairs tbody tr').count(), 100);
    const pager = fresh.locator('#check-pairs + nav.pager');
    assert.equal(await pager.locator('span').textContent(), 'rows 1–100 of 2,999');
    await pager.locator('button', { hasText: 'Last' }).click();
    assert.equal(await pager.locator('span').textContent(), 'rows 2,901–2,999 of 2,999');
    assert.equal(await fresh.locator('#check-patches tbody tr').count(), 100);
    // The strip: 30 lanes of patch files at a time, the wrapped write in a
    // cluster of its own at 0, its text alternative a few sentences.
    const strip = await fresh.evaluate(() => ({ lanes: document.querySelectorAll('#strip [data-lane^="patch-"]').length,
                                                height: document.querySelector('#strip').getBoundingClientRect().height,
                                                title: document.querySelector('#strip-title').textContent }));
    assert.equal(strip.lanes, 30);
    assert.ok(strip.height < 800, 'strip height ' + strip.height);
    assert.ok(strip.title.length < 600, strip.title);
    assert.match(strip.title, /^Where the patch files write: 3 clusters from 00000000 to FFFFFFFF;/);
    await fresh.click('#strip-tools button:has-text("Later lanes")');
    assert.equal(await fresh.locator('#strip [data-lane="patch-59"]').count(), 1);
    assert.equal(await fresh.locator('#strip [data-lane="patch-29"]').count(), 0);
    await fresh.close();
  });

  // Bounded: a read that never ends fails this test alone, not the file.
  it('reads a 64 MiB firmware file to its end while the worker\'s garbage is collected over and over', { timeout: 240000 }, async () => {
    // A read in progress holds on to nothing the collector starts from but
    // what the page keeps: collected mid-read, it would never end.
    const own = await launch('chromium-gc', ['--js-flags=--expose-gc']);
    const dir = path.join(WORK, 'gc');
    fs.rmSync(dir, { recursive: true, force: true });
    fs.mkdirSync(dir, { recursive: true });
    const image = path.join(dir, 'flash.bin');
    fs.writeFileSync(image, rawImage(0xa0000000, 64 * 1024 * 1024));
    const patch = Buffer.from('A0000100: 00 01\r\n');
    try {
      const ownPage = own.pages()[0] || await own.newPage();
      await ownPage.goto(site.origin + '/');
      await ownPage.check('input[name="mode"][value="check"]');
      await ownPage.setInputFiles('#firmware', image);
      await ownPage.setInputFiles('#patches', file('a.vkp', patch));
      for (let round = 0; round < 3; ++round) {
        await ownPage.click('#check-run');
        while (await ownPage.isVisible('#progress-box')) {
          for (const worker of ownPage.workers()) await worker.evaluate(() => self.gc()).catch(() => {});
        }
        assert.equal(await ownPage.isVisible('#error'), false, await ownPage.textContent('#error'));
        assert.match(await ownPage.textContent('#console'), /'a\.vkp': 1 record,/);
      }
    } finally {
      await own.close();
      fs.rmSync(dir, { recursive: true, force: true });
    }
  });

  it('names a file changed on disk since it was chosen; refuses a patch file over 64 MiB from its size', async () => {
    const dir = path.join(WORK, 'changed');
    fs.rmSync(dir, { recursive: true, force: true });
    fs.mkdirSync(dir, { recursive: true });
    const patch = path.join(dir, 'a.vkp');
    fs.writeFileSync(patch, 'A0000100: 00 01\r\n');
    const fresh = await context.newPage();
    await fresh.goto(site.origin + '/');
    await fresh.check('input[name="mode"][value="check"]');
    await fresh.setInputFiles('#patches', patch);
    fs.writeFileSync(patch, 'A0000100: 00 01\r\nA0000200: 00 02\r\n');
    await fresh.click('#check-run');
    await fresh.locator('#error').waitFor({ state: 'visible' });
    assert.match(await fresh.textContent('#error'), /^brenvik could not run here: a\.vkp could not be read \(.*\): it may have changed on disk since it was chosen\. Choose it again\.$/);

    const large = sparseFile(path.join(dir, 'large.vkp'), 100 * 1024 * 1024, Buffer.from('A0000100: 00 01\r\n'));
    await fresh.setInputFiles('#patches', [patch, large]);
    assert.equal(await fresh.textContent('#command'), 'large.vkp holds 104,857,600 bytes: brenvik checks a patch file of at most 64 MiB ' +
                 '(67,108,864 bytes); remove it from the list.');
    assert.equal(await fresh.isEnabled('#check-run'), false);
    await fresh.setInputFiles('#patches', sparseFile(path.join(dir, 'edge.vkp'), 64 * 1024 * 1024, Buffer.from('A0000100: 00 01\r\n')));
    assert.equal(await fresh.textContent('#command'), '$ brenvik --check=edge.vkp');
    await fresh.close();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  it('takes a dropped folder as --check=DIR, with its subfolders; keeps two dropped files of one name apart', async () => {
    const dir = path.join(WORK, 'collection');
    fs.rmSync(dir, { recursive: true, force: true });
    for (const sub of ['patches/b', 'patches/a', 'other']) fs.mkdirSync(path.join(dir, sub), { recursive: true });
    const files = {
      'patches/b/two.vkp': 'A0000200: 00 02\r\n',
      'patches/a/One.VKP': 'A0000100: 00 01\r\n',
      'patches/top.vkp': 'A0000100: 00 03\r\n',
      'patches/readme.txt': 'not a patch file\n',
      'other/top.vkp': 'A0000300: 00 04\r\n',
    };
    for (const [name, text] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), text);
    const fresh = await context.newPage();
    await fresh.goto(site.origin + '/');
    await fresh.check('input[name="mode"][value="check"]');
    await dropPaths(fresh, [path.join(dir, 'patches')]);
    await fresh.locator('#check-run:enabled').waitFor();
    assert.equal(await fresh.textContent('#command'), '$ brenvik --check=patches');
    assert.deepEqual(await fresh.$$eval('#patch-list tbody tr', (rows) => rows.map((row) => row.cells[0].textContent + ' ' + row.cells[1].textContent)),
                     ['patches/ a folder: 3 patch files, 51 bytes']);
    await generate(fresh, '#check-run');
    assert.deepEqual(await fresh.evaluate(() => window.handedOver.at(-1).map(([name]) => name)),
                     ['patches/a/One.VKP', 'patches/b/two.vkp', 'patches/top.vkp']);
    const inputs = {};
    for (const name of ['patches/a/One.VKP', 'patches/b/two.vkp', 'patches/top.vkp', 'patches/readme.txt']) inputs[name] = files[name];
    const expected = runNative('folder', inputs, ['--check=patches']);
    assert.equal(await fresh.textContent('#console'), expected.console);

    // Two files named top.vkp in one drop (from two folders; a browser may
    // also rename the second itself): both listed, and the page says which to rename.
    const dropped = await fresh.evaluateHandle((texts) => {
      const transfer = new DataTransfer();
      for (const text of texts) transfer.items.add(new File([text], 'top.vkp'));
      return transfer;
    }, [files['patches/top.vkp'], files['other/top.vkp']]);
    await fresh.dispatchEvent('#dropzone', 'drop', { dataTransfer: dropped });
    await fresh.locator('#notice li').first().waitFor();
    assert.deepEqual(await notices(fresh), ['Two different patch files named top.vkp were chosen: rename one of them, or remove one from the list.']);
    assert.deepEqual(await fresh.$$eval('#patch-list tbody tr', (rows) => rows.map((row) => row.cells[0].textContent)), ['patches/', 'top.vkp', 'top.vkp']);
    assert.equal(await fresh.textContent('#command'), 'Two different files are named top.vkp: rename one of them.');
    await fresh.close();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  it('keeps the Check button readable in the dark theme, labels the progress bar and announces the end of a run', async () => {
    const fresh = await context.newPage();
    await fresh.emulateMedia({ colorScheme: 'dark' });
    await fresh.goto(site.origin + '/');
    await fresh.check('input[name="mode"][value="check"]');
    await fresh.setInputFiles('#patches', file('a.vkp', Buffer.from('A0000100: 00 01\r\n')));
    const contrast = await fresh.evaluate(() => {
      const style = getComputedStyle(document.querySelector('#check-run'));
      const luminance = (color) => {
        const [r, g, b] = color.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number).map((v) => v / 255)
          .map((v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4));
        return 0.2126 * r + 0.7152 * g + 0.0722 * b;
      };
      const [light, dark] = [luminance(style.color), luminance(style.backgroundColor)].sort((x, y) => y - x);
      return (light + 0.05) / (dark + 0.05);
    });
    assert.ok(contrast >= 4.5, 'contrast ' + contrast);
    assert.equal(await fresh.getAttribute('#progress', 'aria-label'), 'Progress of the run');
    assert.equal(await fresh.getAttribute('#announce', 'aria-live'), 'polite');
    await fresh.focus('#check-run');
    await fresh.keyboard.press('Enter');
    await fresh.locator('#progress-box').waitFor({ state: 'hidden' });
    assert.equal(await fresh.evaluate(() => document.activeElement.id), 'results-heading');
    assert.match(await fresh.textContent('#announce'), /^Check ended: exit status 0\. 1 patch file: 1 valid\. No conflict\.$/);
    await fresh.close();
  });

  it('refuses a firmware file of 4 GiB or more that brenvik cannot read, without reading it; reads a header only as far as brenvik does', async () => {
    const dir = path.join(WORK, 'large');
    fs.rmSync(dir, { recursive: true, force: true });
    fs.mkdirSync(dir, { recursive: true });
    const fourGiB = 2 ** 32;
    const notBabe = 'flash.bin holds 4,294,967,296 bytes and does not start with the bytes BA BE: a firmware file of 4 GiB ' +
                    '(4,294,967,296 bytes) or more can only be a BABE image, since a raw image or a CXC container must be smaller.';
    const cases = [
      // [what, size, start, base, the command line or the problem]
      ['a raw image of 4 GiB', fourGiB, rawImage(0xa0000000, 64), '', notBabe],
      ['one byte less', fourGiB - 1, rawImage(0xa0000000, 64), '', '$ brenvik -epatch.elf -fflash.bin'],
      ['a BABE image of 4 GiB', fourGiB, babeStart(), '', '$ brenvik -epatch.elf -fflash.bin'],
      ['a BABE image of 4 GiB given a base address', fourGiB, babeStart(), '0xA0000000',
        'flash.bin holds 4,294,967,296 bytes: an image given a base address is read as one block, which must be ' +
        'smaller than 4 GiB (4,294,967,296 bytes).'],
      ['a dump one byte less given a base address', fourGiB - 1, Buffer.alloc(0), '0xA0000000', '$ brenvik -epatch.elf --base=0xA0000000 -fflash.bin'],
    ];
    const fresh = await context.newPage();
    await fresh.goto(site.origin + '/');
    await fresh.setInputFiles('#elf', file('patch.elf', example('patch.elf')));
    for (const [index, [what, size, start, base, shown]] of cases.entries()) {
      // A folder for each: the browser takes a path chosen again for no change.
      fs.mkdirSync(path.join(dir, String(index)));
      await fresh.setInputFiles('#firmware', sparseFile(path.join(dir, String(index), 'flash.bin'), size, start));
      await fresh.fill('#firmware-list input.base', base);
      await fresh.waitForFunction(() => !document.querySelector('#command').textContent.startsWith('Looking at'));
      assert.equal(await fresh.textContent('#command'), shown, what);
      assert.equal(await fresh.isEnabled('#generate'), shown.startsWith('$'), what);
    }

    // A header file is read as far as brenvik reads one: a byte past the
    // 64 KiB it takes. The page gives the same result as the native run on
    // the whole file, and hands over no more.
    const header = sparseFile(path.join(dir, 'header.txt'), 1048576, Buffer.from('; a header of 1 MiB\n'));
    await fresh.setInputFiles('#firmware', file('firmware.bin', example('firmware.bin')));
    await fresh.check('input[name="header"][value="file"]');
    await fresh.setInputFiles('#header-file', header);
    const expected = runNative('large_header', { 'patch.elf': example('patch.elf'), 'firmware.bin': example('firmware.bin'),
                                                 'header.txt': fs.readFileSync(header) }, ['-epatch.elf', '-ffirmware.bin', '--header=header.txt']);
    assert.equal(expected.status, 1, expected.console);
    await generate(fresh);
    await assertSameAsNative(fresh, expected);
    assert.deepEqual(await fresh.evaluate(() => window.handedOver.at(-1)),
                     [['patch.elf', 9056], ['firmware.bin', example('firmware.bin').length], ['header.txt', 65537]]);
    await fresh.close();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  it('keeps two different firmware files of one name chosen together, and will not run until one goes', async () => {
    const other = rawImage(0xa00f0000, 0x10000);
    const fresh = await context.newPage();
    await fresh.goto(site.origin + '/');
    await fresh.setInputFiles('#elf', file('patch.elf', example('patch.elf')));
    await fresh.setInputFiles('#firmware', [file('firmware.bin', example('firmware.bin')), file('firmware.bin', other)]);
    assert.deepEqual(await chosenFirmware(fresh), ['firmware.bin', 'firmware.bin']);
    assert.deepEqual(await notices(fresh), ['Two different files named firmware.bin were chosen: rename one of them, or remove one from the list.']);
    assert.equal(await fresh.textContent('#command'), 'Two different files are named firmware.bin: rename one of them.');
    assert.equal(await fresh.isEnabled('#generate'), false);

    // Renamed, both are run; or one is removed from the list.
    const inputs = { 'patch.elf': example('patch.elf'), 'firmware.bin': example('firmware.bin'), 'flash_f0.bin': other };
    await fresh.setInputFiles('#firmware', [file('firmware.bin', inputs['firmware.bin']), file('flash_f0.bin', other)]);
    await generate(fresh);
    await assertSameAsNative(fresh, runNative('renamed', inputs, ['-epatch.elf', '-ffirmware.bin', '-fflash_f0.bin']));
    await fresh.setInputFiles('#firmware', [file('firmware.bin', example('firmware.bin')), file('firmware.bin', other)]);
    await fresh.click('#firmware-list tbody tr:nth-child(2) button[title="Remove"]');
    assert.deepEqual(await notices(fresh), []);
    assert.equal(await fresh.textContent('#command'), '$ brenvik -epatch.elf -ffirmware.bin');
    await generate(fresh);
    await assertSameAsNative(fresh, runNative('one_removed', { 'patch.elf': example('patch.elf'), 'firmware.bin': example('firmware.bin') },
                                              ['-epatch.elf', '-ffirmware.bin']));
    await fresh.close();
  });

  it('names the ZIP after the ELF file, cut so short that the browser saves it under that name', async () => {
    // The browser saves to a folder here, under the names the page gives,
    // as it does for a user: a name it cannot save there is cancelled.
    const own = await launch('chromium-downloads');
    const folder = path.join(WORK, 'downloads');
    fs.rmSync(folder, { recursive: true, force: true });
    fs.mkdirSync(folder);
    const ownPage = own.pages()[0] || await own.newPage();
    const cdp = await own.newCDPSession(ownPage);
    await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: folder, eventsEnabled: true });
    const begun = [];
    let ended = null;  // told how the download ended: completed or canceled
    cdp.on('Browser.downloadWillBegin', (event) => begun.push(event.suggestedFilename));
    cdp.on('Browser.downloadProgress', (event) => { if (event.state !== 'inProgress') ended(event.state); });
    try {
      await ownPage.goto(site.origin + '/');
      await ownPage.setInputFiles('#firmware', file('firmware.bin', example('firmware.bin')));
      // [ELF file name, ZIP name]: at most 200 bytes of UTF-8, whole characters.
      const names = [
        ['p'.repeat(251) + '.elf', 'p'.repeat(192) + '-vkp.zip'],
        ['ä'.repeat(120) + '.elf', 'ä'.repeat(96) + '-vkp.zip'],
      ];
      for (const [elfName, zipName] of names) {
        const expected = runNative('long_name', { [elfName]: example('patch.elf'), 'firmware.bin': example('firmware.bin') },
                                   ['-e' + elfName, '-ffirmware.bin']);
        await ownPage.setInputFiles('#elf', file(elfName, example('patch.elf')));
        await generate(ownPage);
        begun.length = 0;
        const end = new Promise((resolve) => { ended = resolve; });
        await ownPage.click('#zip');
        assert.equal(await end, 'completed');
        assert.deepEqual(begun, [zipName]);
        assert.deepEqual(readZip(fs.readFileSync(path.join(folder, zipName))), expected.files);
      }
    } finally {
      await own.close();
    }
  });

  it('shows an error, and no stale result, when brenvik cannot be loaded', async () => {
    const broken = await context.newPage();
    await broken.route('**/brenvik-api.wasm', (route) => route.fulfill({ status: 404, body: '' }));
    await broken.goto(site.origin + '/');
    await broken.setInputFiles('#elf', file('patch.elf', example('patch.elf')));
    await broken.setInputFiles('#firmware', file('firmware.bin', example('firmware.bin')));
    await broken.click('#generate');
    await broken.locator('#error').waitFor({ state: 'visible' });
    assert.match(await broken.textContent('#error'), /brenvik-api\.wasm: 404/);
    assert.equal(await broken.isVisible('#results'), false);
    assert.equal(await broken.isEnabled('#generate'), true, 'the page can try again');
    await broken.close();
  });

  it('applies the chosen patch files to the firmware, or refuses in the check\'s words; draws the free runs on the strip', async () => {
    const firmware = example('firmware.bin');
    const old = firmware.subarray(0x1230, 0x1234).toString('hex').toUpperCase();
    const inputs = {
      'firmware.bin': firmware,
      'a.vkp': Buffer.from(`A0001230: ${old} 11223344\r\n`),
      'bad.vkp': Buffer.from(`A0000100: ${firmware[0x100] === 0 ? '01' : '00'} 77\r\n`),
    };
    const fresh = await context.newPage();
    await fresh.goto(site.origin + '/');
    await fresh.check('input[name="mode"][value="check"]');
    await fresh.setInputFiles('#firmware', file('firmware.bin', firmware));
    await fresh.setInputFiles('#patches', file('a.vkp', inputs['a.vkp']));
    assert.equal(await fresh.textContent('#apply-command'), '$ brenvik -ffirmware.bin --apply=a.vkp');

    // Applied: the patched copy to download, as the native tool writes it, and no ZIP of it.
    const applied = runNative('apply', inputs, ['-ffirmware.bin', '--apply=a.vkp']);
    assert.equal(applied.status, 0, applied.console);
    await generate(fresh, '#apply-run');
    await assertSameAsNative(fresh, applied, { zip: false });
    assert.equal(await fresh.isVisible('#zip-line'), false);
    assert.equal(await fresh.textContent('#files-heading'), 'Patched firmware files');
    const rows = () => fresh.$$eval('#apply-files tbody tr', (trs) => trs.map((tr) => Array.from(tr.cells, (td) => td.textContent)));
    assert.deepEqual(await rows(), [['a.vkp', 'apply', 'applies', 'applied', 'written']]);
    assert.equal(await fresh.isVisible('#apply-refusal'), false);
    assert.match(await fresh.textContent('#announce'), /^Apply ended: exit status 0; 1 patched firmware file written\.$/);

    // A file that does not fit: nothing to download, the refusal in the check's words.
    await fresh.setInputFiles('#patches', [file('a.vkp', inputs['a.vkp']), file('bad.vkp', inputs['bad.vkp'])]);
    assert.equal(await fresh.isVisible('#stale'), true, 'the patch files changed');
    const refused = runNative('refused', inputs, ['-ffirmware.bin', '--apply=a.vkp', '--apply=bad.vkp']);
    assert.equal(refused.status, 1, refused.console);
    await generate(fresh, '#apply-run');
    await assertSameAsNative(fresh, refused, { zip: false });
    assert.deepEqual(await rows(), [['a.vkp', 'apply', 'applies', 'applied', 'written'], ['bad.vkp', 'apply', 'does not fit', 'does not fit', 'refused']]);
    const said = await fresh.$$eval('#apply-refusal-lines li', (items) => items.map((li) => li.textContent));
    const consoleLines = refused.console.split('\n').map((line) => line.trim());
    assert.ok(said.length >= 3, said.join('\n'));
    for (const line of said) assert.ok(consoleLines.includes(line), line);
    assert.equal(said[0], "'bad.vkp': 1 record, 1 byte: does not fit");
    assert.equal(said[said.length - 1], "refusing to apply 'bad.vkp': nothing written");
    await fresh.screenshot({ path: path.join(WORK, 'web-apply.png'), fullPage: true });

    // The check with --free: the free runs in words and as a lane of the strip.
    await fresh.setInputFiles('#patches', file('a.vkp', inputs['a.vkp']));
    await fresh.check('#free');
    assert.equal(await fresh.textContent('#command'), '$ brenvik -ffirmware.bin --check=a.vkp --free');
    const free = runNative('free', inputs, ['-ffirmware.bin', '--check=a.vkp', '--free']);
    assert.ok(free.outcome.free.length > 0, free.console);
    await generate(fresh, '#check-run');
    assert.equal(await fresh.textContent('#console'), free.console);
    const largest = free.outcome.free[0];
    assert.match(await fresh.textContent('#free-summary'),
                 new RegExp(`^Free space .*: ${free.outcome.free.length} runs? .* the largest ${largest.first}-${largest.last} \\(`));
    assert.ok(await fresh.locator('#strip [data-lane="free"] rect.stretch').count() > 0);
    assert.match(await fresh.textContent('#strip-title'), /of free space, no patch file writes there/);
    await fresh.screenshot({ path: path.join(WORK, 'web-free.png'), fullPage: true });
    // Without --free, no lane and no words.
    await fresh.uncheck('#free');
    await generate(fresh, '#check-run');
    assert.equal(await fresh.locator('#strip [data-lane="free"]').count(), 0);
    assert.equal(await fresh.isVisible('#free-summary'), false);
    await fresh.close();
  });

  it('ports a patch onto a new firmware build: a row for each record, the ported file to download', async () => {
    // Code-like bytes (no FF), the same in both builds but for the part
    // before the record, which grows by 0x40 bytes.
    let seed = 11;
    const code = (length) => Buffer.from(Array.from({ length }, () => {
      seed = (seed * 1103515245 + 12345) >>> 0;
      return (seed >>> 16) % 0xf0;
    }));
    const [before, newBefore, middle, rest] = [code(0x300), code(0x340), code(0x200), code(0x300)];
    const free = Buffer.alloc(0x1000, 0xff);
    const oldImage = Buffer.concat([before, middle, rest, free]);
    const newImage = Buffer.concat([newBefore, middle, rest, free]);
    const patch = Buffer.from(`;hook\r\n+A0000000\r\n340: ${oldImage.subarray(0x340, 0x344).toString('hex').toUpperCase()} 00BF00BF\r\n`);
    const args = ['--base=A0000000', '-fold.bin', '--port=p.vkp', '--base=A0000000', '--onto=new/new.bin'];
    const expected = runNative('port', { 'old.bin': oldImage, 'new/new.bin': newImage, 'p.vkp': patch }, args);
    assert.equal(expected.status, 0, expected.console);

    const fresh = await context.newPage();
    await fresh.goto(site.origin + '/');
    await fresh.check('input[name="mode"][value="port"]');
    assert.equal(await fresh.isVisible('#elf'), false, 'the ELF file is not asked for');
    assert.equal(await fresh.textContent('#command'), 'Choose the firmware files the patch was made for.');
    await fresh.setInputFiles('#firmware', file('old.bin', oldImage));
    await fresh.fill('#firmware-list input.base', 'A0000000');
    await fresh.setInputFiles('#port-patch', file('p.vkp', patch));
    await fresh.setInputFiles('#onto', file('new.bin', newImage));
    await fresh.fill('#onto-list input.base', 'A0000000');
    assert.equal(await fresh.textContent('#command'), '$ brenvik ' + args.join(' '));
    await generate(fresh, '#port-run');
    await assertSameAsNative(fresh, expected, { zip: false });
    assert.equal(await fresh.isVisible('#zip-line'), false);
    const rows = () => fresh.$$eval('#port-records tbody tr', (trs) => trs.map((tr) => Array.from(tr.cells, (td) => td.textContent)));
    assert.deepEqual(await rows(), [['3', 'A0000340', 'A0000380', 'ported', '', '']]);
    assert.equal(await fresh.textContent('#port-summary'), '1 of 1 record ported: out.vkp written.');
    await fresh.screenshot({ path: path.join(WORK, 'web-port.png'), fullPage: true });

    // The record's neighbourhood changed in the new build: refused, nothing to download.
    const changed = Buffer.from(newImage);
    for (let at = 0x300; at < 0x3c0; ++at) changed[at] ^= 0x5a;
    const refused = runNative('port-refused', { 'old.bin': oldImage, 'new/new.bin': changed, 'p.vkp': patch }, args);
    assert.equal(refused.status, 1, refused.console);
    await fresh.setInputFiles('#onto', file('new.bin', changed));
    await fresh.fill('#onto-list input.base', 'A0000000');
    await generate(fresh, '#port-run');
    await assertSameAsNative(fresh, refused, { zip: false });
    const [row] = await rows();
    assert.deepEqual([row[1], row[2], row[3]], ['A0000340', '—', 'refused']);
    assert.notEqual(row[4], '');
    assert.equal(await fresh.textContent('#port-summary'), '0 of 1 record ported; nothing written.');
    await fresh.close();
  });

  it('ran without a script error and asked no other origin for anything', () => {
    assert.deepEqual(problems, []);
    // The worker's requests are seen too: it fetches the WebAssembly module.
    assert.ok(requests.includes(site.origin + '/brenvik-api.wasm'), 'requests seen: ' + requests.join(', '));
    const foreign = requests.filter((url) => !url.startsWith(site.origin + '/') && !url.startsWith('blob:' + site.origin + '/') && !url.startsWith('data:'));
    assert.deepEqual(foreign, []);
    assert.ok(site.served.includes('/worker.js'));
  });
});
