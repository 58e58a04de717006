// The page: collects the files and options, has the worker run brenvik on
// them exactly as the command line would (the same arguments, the files
// under their own names in one directory), and shows what came back.

const $ = (selector) => document.querySelector(selector);

const state = {
  elf: null,          // File
  firmware: [],       // [{ file: File, base: '', start }], in -f order; start: the first bytes, once read
  patches: [],        // [File], the patch files to check, in --check= order
};

// What the page does: 'make' patch files from an ELF file, or 'check' patch files.
function mode() {
  return document.querySelector('input[name="mode"]:checked').value;
}

// ---- choosing files ---------------------------------------------------------

function formatSize(bytes) {
  return bytes.toLocaleString('en') + (bytes === 1 ? ' byte' : ' bytes');
}

function sameFile(a, b) {
  return a.name === b.name && a.size === b.size && a.lastModified === b.lastModified;
}

function showChosen() {
  const elfBox = $('#elf-chosen');
  elfBox.textContent = state.elf ? state.elf.name + ', ' + formatSize(state.elf.size) : '';

  const table = $('#firmware-list');
  const body = table.tBodies[0];
  body.replaceChildren();
  state.firmware.forEach((entry, index) => {
    const row = body.insertRow();
    row.insertCell().textContent = entry.file.name;
    row.insertCell().textContent = formatSize(entry.file.size);
    const base = document.createElement('input');
    base.type = 'text';
    base.className = 'base';
    base.placeholder = 'e.g. 0xA0000000';
    base.value = entry.base;
    base.setAttribute('aria-label', 'Base address of ' + entry.file.name);
    const check = () => base.setAttribute('aria-invalid', String(baseProblem(entry) !== null));
    base.addEventListener('input', () => { entry.base = base.value; check(); showCommand(); });
    check();
    row.insertCell().append(base);
    const tools = row.insertCell();
    tools.className = 'row-tools';
    const button = (text, label, action, disabled) => {
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = text;
      b.title = label;
      b.setAttribute('aria-label', label + ': ' + entry.file.name);
      b.disabled = disabled;
      b.addEventListener('click', () => {
        action();
        $('#firmware').value = '';  // the list below is what counts now
        showNotice([]);             // the messages were about the list as it was
        showChosen();
      });
      tools.append(b);
    };
    const move = (to) => {
      const [moved] = state.firmware.splice(index, 1);
      state.firmware.splice(to, 0, moved);
    };
    button('↑', 'Earlier', () => move(index - 1), index === 0);
    button('↓', 'Later', () => move(index + 1), index === state.firmware.length - 1);
    button('✕', 'Remove', () => state.firmware.splice(index, 1), false);
  });
  table.hidden = state.firmware.length === 0;

  const patchTable = $('#patch-list');
  const patchBody = patchTable.tBodies[0];
  patchBody.replaceChildren();
  state.patches.forEach((file, index) => {
    const row = patchBody.insertRow();
    row.insertCell().textContent = file.name;
    row.insertCell().textContent = formatSize(file.size);
    const tools = row.insertCell();
    tools.className = 'row-tools';
    const remove = document.createElement('button');
    remove.type = 'button';
    remove.textContent = '✕';
    remove.title = 'Remove';
    remove.setAttribute('aria-label', 'Remove: ' + file.name);
    remove.addEventListener('click', () => {
      state.patches.splice(index, 1);
      $('#patches').value = '';
      showNotice([]);
      showChosen();
    });
    tools.append(remove);
  });
  patchTable.hidden = state.patches.length === 0;
  showCommand();
}

// Adds patch files, in their order: one named as a listed one takes its
// place; returns what the user should be told.
function addPatches(files) {
  const notices = [];
  for (const file of files) {
    const same = state.patches.findIndex((listed) => listed.name === file.name);
    if (same < 0) {
      state.patches.push(file);
    } else if (!sameFile(state.patches[same], file)) {
      notices.push(file.name + ' replaces the patch file of that name listed before.');
      state.patches[same] = file;
    }
  }
  return notices;
}

// A patch file is told by its name, as --check= tells them in a folder.
const isPatchName = (name) => /\.vkp$/i.test(name);

// Messages about the files just chosen or dropped (not about a run).
function showNotice(lines) {
  const list = $('#notice');
  list.replaceChildren(...lines.map((line) => {
    const item = document.createElement('li');
    item.textContent = line;
    return item;
  }));
  list.hidden = lines.length === 0;
}

// The first bytes of a file, enough to tell an ELF file (7F 45 4C 46) and a
// BABE image (BA BE) by their start; throws when the file cannot be read.
async function readStart(file) {
  return new Uint8Array(await file.slice(0, 4).arrayBuffer());
}

const isElfStart = (start) => start.length === 4 && start[0] === 0x7f && start[1] === 0x45 && start[2] === 0x4c && start[3] === 0x46;
const isBabeStart = (start) => start.length >= 2 && start[0] === 0xba && start[1] === 0xbe;

// Adds firmware files chosen together, in their order; returns what the
// user should be told. A file named as one listed earlier replaces it, as
// in a folder; two different files of one name chosen together both stay
// listed, and the command line says that one must be renamed.
function addFirmware(files) {
  const notices = [];
  const chosenNow = new Set();
  for (const { file, start } of files) {
    const same = state.firmware.findIndex((entry) => entry.file.name === file.name);
    const entry = { file, base: '', start };
    if (same < 0) {
      state.firmware.push(entry);
    } else if (!chosenNow.has(state.firmware[same])) {
      if (!sameFile(state.firmware[same].file, file)) notices.push(file.name + ' replaces the file of that name listed before.');
      entry.base = state.firmware[same].base;
      state.firmware[same] = entry;
    } else if (sameFile(state.firmware[same].file, file)) {
      continue;  // the same file twice
    } else {
      state.firmware.push(entry);
      notices.push('Two different files named ' + file.name + ' were chosen: rename one of them, or remove one from the list.');
    }
    chosenNow.add(entry);
  }
  return notices;
}

// Reads the first bytes of each listed firmware file that has none yet,
// and shows the command line again once they are known.
function readStarts() {
  for (const entry of state.firmware) {
    if (entry.start !== undefined) continue;
    entry.start = null;  // being read
    readStart(entry.file).then((start) => { entry.start = start; }, () => { entry.start = new Uint8Array(0); })
      .then(() => { if (state.firmware.includes(entry)) showCommand(); });
  }
}

$('#elf').addEventListener('change', (event) => {
  state.elf = event.target.files[0] || null;
  showNotice([]);
  showChosen();
});

$('#patches').addEventListener('change', (event) => {
  state.patches = [];
  showNotice(addPatches(Array.from(event.target.files)));
  showChosen();
});

function showMode() {
  document.body.classList.toggle('checking', mode() === 'check');
  showCommand();
}
for (const radio of document.querySelectorAll('input[name="mode"]')) radio.addEventListener('change', showMode);

$('#firmware').addEventListener('change', (event) => {
  state.firmware = [];
  showNotice(addFirmware(Array.from(event.target.files, (file) => ({ file }))));
  readStarts();
  showChosen();
});

// What a drop holds: its files and the names of its folders. A folder is
// told by its entry, which can be had only while the drop event lasts; a
// browser without entries gives a folder as a file that cannot be read.
function dropContents(transfer) {
  const files = [];
  const folders = [];
  const items = Array.from(transfer.items || []).filter((item) => item.kind === 'file');
  if (items.length === 0) return { files: Array.from(transfer.files), folders };
  for (const item of items) {
    const entry = typeof item.webkitGetAsEntry === 'function' ? item.webkitGetAsEntry() : null;
    const file = item.getAsFile();
    if (entry && entry.isDirectory) folders.push(entry.name);
    else if (file) files.push(file);
  }
  return { files, folders };
}

// Takes a drop whole: every file is looked at first, and only then does the
// page change, at once, so that what it shows is what it will run.
async function takeDrop({ files, folders }) {
  const notices = folders.map((name) => 'The folder ' + name + ' was skipped: drop the files in it instead.');
  const firmware = [];
  const elves = [];
  const patches = [];
  for (const file of files) {
    if (isPatchName(file.name)) {
      patches.push(file);
      continue;
    }
    let start;
    try {
      start = await readStart(file);
    } catch (error) {
      notices.push(file.name + ' was skipped: it cannot be read' + (error && error.message ? ' (' + error.message + ')' : '') + '.');
      continue;
    }
    if (isElfStart(start)) elves.push(file);
    else firmware.push({ file, start });
  }
  if (elves.length) {
    state.elf = elves[elves.length - 1];
    $('#elf').value = '';
    if (elves.length > 1) notices.push('Several ELF files were dropped; the last one, ' + state.elf.name + ', is used.');
  }
  if (firmware.length) {
    $('#firmware').value = '';
    notices.push(...addFirmware(firmware));
  }
  if (patches.length) {
    $('#patches').value = '';
    notices.push(...addPatches(patches));
    if (mode() !== 'check') {
      notices.push(patches.map((file) => file.name).join(', ') + (patches.length > 1 ? ' are patch files' : ' is a patch file') +
                   ': listed under Check patch files.');
    }
  }
  showNotice(notices);
  showChosen();
}

const dropzone = $('#dropzone');
for (const type of ['dragenter', 'dragover']) {
  document.addEventListener(type, (event) => {
    event.preventDefault();
    dropzone.classList.add('over');
  });
}
document.addEventListener('dragleave', (event) => {
  if (!event.relatedTarget) dropzone.classList.remove('over');
});
let drops = Promise.resolve();  // drops are taken one after the other, in order
document.addEventListener('drop', (event) => {
  event.preventDefault();
  dropzone.classList.remove('over');
  const dropped = dropContents(event.dataTransfer);
  drops = drops.then(() => takeDrop(dropped)).catch((error) => showNotice(['The drop could not be taken: ' + error]));
});

function headerChoice() {
  return document.querySelector('input[name="header"]:checked').value;
}

for (const radio of document.querySelectorAll('input[name="header"]')) {
  radio.addEventListener('change', () => {
    $('#header-text').hidden = headerChoice() !== 'text';
    $('#header-file').hidden = headerChoice() !== 'file';
    showCommand();
  });
}
for (const control of ['#version', '#want-map', '#names', '#header-file']) $(control).addEventListener('change', showCommand);
$('#header-text').addEventListener('input', showCommand);

// ---- the command line -----------------------------------------------------

// A base address as the tool takes it: 1 to 8 hexadecimal digits, with or
// without 0x.
const BASE = /^(0[xX])?[0-9A-Fa-f]{1,8}$/;

// What is wrong with a firmware file's base address, or null.
function baseProblem(entry) {
  const base = entry.base.trim();
  if (base === '' || BASE.test(base)) return null;
  return 'The base address of ' + entry.file.name + ' must be 1 to 8 hexadecimal digits, with or without 0x, ' +
         'such as 0xA0000000 (not ' + JSON.stringify(base) + ').';
}

// brenvik keeps a block's size and its place in a file as 32-bit numbers:
// a raw image must be smaller than 4 GiB, and a CXC container's declared
// size, a 32-bit sum, can never match a file of 4 GiB or more. A firmware
// file that large can only be a BABE image, which starts with the bytes
// BA BE; the page refuses any other before reading it.
const FOUR_GIB = 2 ** 32;

// What keeps brenvik from reading a firmware file for its size, or null.
function sizeProblem(entry) {
  const file = entry.file;
  if (file.size < FOUR_GIB) return null;
  const holds = file.name + ' holds ' + formatSize(file.size);
  if (entry.base.trim() !== '') {
    return holds + ': an image given a base address is read as one block, which must be smaller than 4 GiB ' +
           '(' + formatSize(FOUR_GIB) + ').';
  }
  if (entry.start === null || entry.start === undefined) return 'Looking at the start of ' + file.name + '…';
  if (isBabeStart(entry.start)) return null;
  return holds + ' and does not start with the bytes BA BE: a firmware file of 4 GiB (' + formatSize(FOUR_GIB) +
         ') or more can only be a BABE image, since a raw image or a CXC container must be smaller.';
}

// brenvik reads at most this much of a header file: one byte more than the
// 64 KiB it takes tells it that the file is too large. The page hands it
// no more than that either.
const HEADER_READ = 65536 + 1;

// The files by name as the tool sees them in its directory, and its
// arguments; or a problem that keeps the run from starting. An input is a
// file or text; `limit`, when set, is as much of the file as the tool reads.
function plan() {
  const checking = mode() === 'check';
  if (checking && state.patches.length === 0) return { problem: 'Choose one or more patch files to check.' };
  if (!checking && !state.elf) return { problem: 'Choose the ELF file with the patch.' };
  if (!checking && state.firmware.length === 0) return { problem: 'Choose one or more firmware files.' };
  const inputs = [];
  const taken = new Map();
  const add = (name, file, limit) => {
    const earlier = taken.get(name);
    if (earlier !== undefined) {
      if (typeof earlier !== 'string' && typeof file !== 'string' && sameFile(earlier, file)) return null;
      return 'Two different files are named ' + name + ': rename one of them.';
    }
    taken.set(name, file);
    inputs.push(limit === undefined ? { name, file } : { name, file, limit });
    return null;
  };
  const args = [];
  let problem = null;
  if (!checking) {
    problem = add(state.elf.name, state.elf);
    args.push('-e' + state.elf.name);
  }
  for (const entry of state.firmware) {
    problem = problem || baseProblem(entry) || add(entry.file.name, entry.file) || sizeProblem(entry);
    if (entry.base.trim() !== '') args.push('--base=' + entry.base.trim());
    args.push('-f' + entry.file.name);
  }
  if (checking) {
    for (const file of state.patches) {
      problem = problem || add(file.name, file);
      args.push('--check=' + file.name);
    }
    return problem ? { problem } : { args, inputs, checking };
  }
  if ($('#version').checked) args.push('-v');
  const header = headerChoice();
  if (header === 'file') {
    const file = $('#header-file').files[0];
    if (!file) return { problem: 'Choose the header file, or no header.' };
    problem = problem || add(file.name, file, HEADER_READ);
    args.push('--header=' + file.name);
  } else if (header === 'text') {
    let name = 'header.txt';
    for (let n = 2; taken.has(name); ++n) name = 'header-' + n + '.txt';
    add(name, $('#header-text').value);
    args.push('--header=' + name);
  }
  if ($('#want-map').checked) args.push('--map');
  if ($('#names').checked) args.push('--names');
  return problem ? { problem } : { args, inputs };
}

// Whether two plans run the same: the same arguments and the same inputs
// (the same files, the same text).
function samePlan(a, b) {
  return a.args.length === b.args.length && a.args.every((arg, i) => arg === b.args[i]) &&
         a.inputs.length === b.inputs.length &&
         a.inputs.every((input, i) => input.name === b.inputs[i].name && input.file === b.inputs[i].file &&
                                      input.limit === b.inputs[i].limit);
}

function shellWord(word) {
  return /^[\w@%+=:,./-]+$/.test(word) ? word : "'" + word.replace(/'/g, "'\\''") + "'";
}

function commandLine(planned) {
  return '$ brenvik ' + planned.args.map(shellWord).join(' ');
}

// Shows the command line the page runs, or what is missing before it can
// run; and, once anything differs from the run whose results or error are
// shown, marks those results and takes their downloads away, and clears
// the error.
function showCommand() {
  const planned = plan();
  $('#command').textContent = planned.args ? commandLine(planned) : planned.problem;
  for (const button of document.querySelectorAll('button.run')) button.disabled = running !== null || !planned.args;
  const current = (earlier) => earlier !== null && planned.args !== undefined && samePlan(planned, earlier);
  if (shownPlan !== null) showStale(!current(shownPlan));
  if (errorPlan !== null && !current(errorPlan)) {
    errorPlan = null;
    showError('');
  }
}

// ---- running ----------------------------------------------------------------

let worker = null;     // the worker of the run in progress
let running = null;   // the number of the run in progress, or null
let runs = 0;
let urls = [];        // object URLs of the shown results, revoked when they go
let shownPlan = null; // what the shown results were made from
let errorPlan = null; // what the run that ended in the shown error was given
let wasm = null;      // brenvik's WebAssembly module, once a worker has compiled it

// A worker started ahead of the next run, its scripts loaded: each run has
// a worker of its own, and the next one costs no wait. One that fails
// before it is needed is dropped; the run's own then tells why.
let spare = null;

function prepareWorker() {
  const prepared = new Worker('worker.js');
  prepared.onerror = (event) => {
    event.preventDefault();
    prepared.terminate();
    if (spare === prepared) spare = null;
  };
  spare = prepared;
}

function startWorker() {
  worker = spare || new Worker('worker.js');
  spare = null;
  worker.onmessage = (event) => onWorkerMessage(event.data);
  worker.onerror = (event) => {
    event.preventDefault();
    const message = event.message || 'the worker could not be started';
    stopWorker();
    finish('brenvik could not run here: ' + message);
  };
}

function stopWorker() {
  if (worker) worker.terminate();
  worker = null;
}

function showError(message) {
  $('#error').textContent = message;
  $('#error').hidden = !message;
}

function clearResults() {
  for (const url of urls) URL.revokeObjectURL(url);
  urls = [];
  shownPlan = null;
  errorPlan = null;
  $('#results').hidden = true;
  $('#results').classList.remove('stale');
  $('#stale').hidden = true;
  $('#run-command').textContent = '';
  $('#status').textContent = '';
  $('#status').className = 'status';
  $('#console').textContent = '';
  $('#files').replaceChildren();
  $('#zip-line').hidden = true;
  $('#zip').removeAttribute('href');
  $('#zip-problem').hidden = true;
  $('#map-box').hidden = true;
  $('#made').hidden = false;
  $('#checked').hidden = true;
  $('#check-patches').tBodies[0].replaceChildren();
  $('#check-conflicts').tBodies[0].replaceChildren();
  $('#check-conflicts').hidden = false;
  $('#no-conflicts').hidden = true;
  $('#strip-box').replaceChildren();
  $('#notes').hidden = true;
  $('#note-list').replaceChildren();
  const map = $('#map');
  if (map) map.remove();
  showError('');
}

function showProgress(text, fraction) {
  $('#progress-box').hidden = false;
  $('#progress-text').textContent = text;
  const bar = $('#progress');
  if (fraction === undefined) bar.removeAttribute('value');
  else bar.value = fraction;
}

// Ends the run in progress: its worker goes, and with it every byte it
// read and the WebAssembly module's memory.
function finish(errorMessage) {
  stopWorker();
  prepareWorker();
  running = null;
  $('#progress-box').hidden = true;
  $('#cancel').hidden = true;
  if (errorMessage) {
    showError(errorMessage);
    errorPlan = runPlan;
  }
  showCommand();
}

$('#inputs').addEventListener('submit', (event) => {
  event.preventDefault();
  if (running !== null) return;
  clearResults();
  const planned = plan();
  if (!planned.args) {
    showError(planned.problem);
    return;
  }
  startWorker();
  running = ++runs;
  startedAt = performance.now();
  runPlan = planned;
  $('#cancel').hidden = false;
  showCommand();
  showProgress('Reading the files…', 0);
  const inputs = planned.inputs.map(({ name, file, limit }) =>
    ({ name, file: limit !== undefined && file.size > limit ? file.slice(0, limit) : file }));
  worker.postMessage({ run: running, args: planned.args, inputs, wasm });
});

$('#cancel').addEventListener('click', () => finish('Cancelled.'));

let startedAt = 0;
let runPlan = null;   // what the run in progress was given

function onWorkerMessage(message) {
  if (message.run !== running) return;  // from a run that was cancelled
  if (message.type === 'module') {
    wasm = message.wasm;
  } else if (message.type === 'progress') {
    if (message.stage === 'read') {
      showProgress('Reading ' + message.name + ': ' + message.loaded.toLocaleString('en') + ' of ' +
                   formatSize(message.total) + ' read', message.total ? message.loaded / message.total : 1);
    } else {
      showProgress('brenvik is running…');
    }
  } else if (message.type === 'done') {
    showResult(message, performance.now() - startedAt);
    finish('');
  } else {
    finish('brenvik could not run here: ' + message.message);
  }
}

// The map as a table, from the outcome's spans: one row for each line that
// --map prints, with the name each span lies in under --names.
function showMap(spans) {
  const named = spans.some((span) => span.name !== undefined);
  const table = document.createElement('table');
  table.id = 'map';
  table.className = 'map';
  const head = table.createTHead().insertRow();
  const titles = ['Patch file', 'First address', 'Last address', 'Bytes', 'Read', 'Fill', 'Firmware file'];
  for (const title of named ? titles.concat('Name') : titles) {
    const th = document.createElement('th');
    th.textContent = title;
    head.append(th);
  }
  const body = table.createTBody();
  for (const span of spans) {
    const row = body.insertRow();
    const bytes = parseInt(span.last, 16) - parseInt(span.first, 16) + 1;
    const cells = [span.patchFile, span.first, span.last, bytes, span.read, span.fill, span.firmwareFile];
    if (named) cells.push(span.name || '');
    cells.forEach((value, i) => {
      const cell = row.insertCell();
      cell.textContent = String(value);
      if (i === 1 || i === 2) cell.className = 'address';
      else if (i >= 3 && i <= 5) cell.className = 'number';
    });
  }
  $('#map-box').append(table);
  $('#map-box').hidden = false;
}

// What the run found on the way: the lines --explain would print.
// A note in the page's own words where the page has its own way to do what
// the note says (a base address is typed into the firmware file's row, not
// written as --base= before its -f); every other note as the tool words it.
function pageWords(note) {
  switch (note.kind) {
    case 'dump-needs-base':
      return `${note.path} does not start with an ARM vector table: type the phone address of its first byte ` +
        '(the address the dump was read from, in hexadecimal) into its base address field; nothing in the file tells it';
    case 'vectors-need-base':
      return `the vectors of ${note.path} load handlers below 64 KiB, which do not tell where it lies: type the ` +
        'address the dump was read from into its base address field';
    case 'firmware-not-raw-under-base':
      return `${note.path} is ${note.format}, which tells where its bytes lie itself: clear its base address field`;
    case 'elf-under-base':
      return `${note.path} is an ELF file: choose it as the patch, not as a firmware file`;
    default:
      return note.text;
  }
}

function showNotes(notes) {
  const list = $('#note-list');
  for (const note of notes) {
    const item = document.createElement('li');
    item.textContent = pageWords(note);
    list.append(item);
  }
  $('#notes').hidden = notes.length === 0;
}

function blobLink(link, bytes, name) {
  const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  urls.push(url);
  link.dataset.url = url;
  link.href = url;
  link.download = name;
}

// Results whose inputs have changed stay to be read, marked, with the
// command line they came from; their links lead nowhere until the inputs
// are those of the run again.
function showStale(stale) {
  $('#results').classList.toggle('stale', stale);
  $('#stale').hidden = !stale;
  for (const link of document.querySelectorAll('#files a, #zip')) {
    if (!link.dataset.url) continue;
    if (stale) link.removeAttribute('href');
    else link.href = link.dataset.url;
    link.setAttribute('aria-disabled', String(stale));
  }
}

// The longest name the ZIP is given, in UTF-8 bytes: file systems take
// names of up to 255 bytes, and a browser adds to a name while it downloads
// it (Chromium ".crdownload") or when a file of that name is there (" (1)").
const ZIP_NAME_BYTES = 200;

// The ZIP is named after the ELF file, cut to fit ZIP_NAME_BYTES.
function zipName(elfName) {
  const suffix = '-vkp.zip';
  const encoder = new TextEncoder();
  let base = '';
  let bytes = encoder.encode(suffix).length;
  for (const character of elfName.replace(/\.[^.]*$/, '')) {
    bytes += encoder.encode(character).length;
    if (bytes > ZIP_NAME_BYTES) break;
    base += character;
  }
  return (base || 'patch') + suffix;
}

function showResult(result, milliseconds) {
  $('#results').hidden = false;
  shownPlan = runPlan;
  $('#run-command').textContent = commandLine(runPlan);
  const status = $('#status');
  status.textContent = 'exit status ' + result.status + ' · ' + Math.round(milliseconds) + ' ms';
  status.className = 'status ' + (result.status === 0 ? 'ok' : 'failed');
  $('#console').textContent = result.console;
  if (result.outcome) showNotes(result.outcome.notes);
  if (runPlan.checking) {
    $('#made').hidden = true;
    if (result.outcome && result.outcome.check) showCheck(result.outcome);
    return;
  }

  const list = $('#files');
  for (const file of result.files) {
    const item = document.createElement('li');
    const link = document.createElement('a');
    link.textContent = file.name;
    blobLink(link, file.bytes, file.name);
    const size = document.createElement('span');
    size.className = 'size';
    size.textContent = formatSize(file.bytes.length);
    item.append(link, ' ', size);
    list.append(item);
  }
  if (result.files.length === 0) {
    const item = document.createElement('li');
    item.className = 'none';
    item.textContent = 'No patch file was written.';
    list.append(item);
  }
  if (result.zip) {
    blobLink($('#zip'), result.zip, zipName(runPlan.inputs[0].name));
    $('#zip-size').textContent = formatSize(result.zip.length);
    $('#zip-line').hidden = false;
  }
  if (result.zipProblem) {
    $('#zip-problem').textContent = 'No ZIP: ' + result.zipProblem + '.';
    $('#zip-problem').hidden = false;
  }
  if (runPlan.args.includes('--map') && result.outcome) showMap(result.outcome.spans);
}

// ---- the check view ----------------------------------------------------------

// A path of the outcome as text: a string, or for a name that is not
// well-formed text the object whose `text` shows it.
const pathText = (path) => (typeof path === 'string' ? path : path.text);

const hexNumber = (address) => parseInt(address, 16);

// A write's addresses as numbers: the last may lie past FFFFFFFF, where
// the write wraps to 0.
function writeSpan(write) {
  const first = hexNumber(write.address);
  return { first, last: first + Math.max(write.new.length / 2, 1) - 1 };
}

function cells(row, values, classes = []) {
  values.forEach((value, i) => {
    const cell = row.insertCell();
    cell.textContent = String(value);
    if (classes[i]) cell.className = classes[i];
  });
}

const PASSING = new Set(['valid', 'applies', 'applied']);

// One row for each patch file, from the lines the console printed: the
// file's line (records, bytes, verdict), then the line that names its
// problem, if it has one.
function showCheckedFiles(check) {
  const body = $('#check-patches').tBodies[0];
  let row = null;
  let index = 0;
  for (const line of check.lines) {
    if (line.kind === 'check-patch') {
      const patch = check.patches[index++];
      row = body.insertRow();
      cells(row, [pathText(patch.file), line.records, line.bytes, patch.verdict, ''],
            ['', 'number', 'number', 'verdict ' + (PASSING.has(patch.verdict) ? 'ok' : 'failed'), 'problem']);
    } else if (line.kind === 'check-conflict') {
      row = null;
    } else if (row && row.cells[4].textContent === '') {
      row.cells[4].textContent = line.text.trim();
    }
  }
}

// Who wrote one side of a conflict: a patch file and its line, or the patch being made.
function conflictSide(check, side) {
  if (side.segment !== undefined) return ['the patch (program header ' + side.segment + ')', ''];
  const patch = check.patches[side.patch];
  return [pathText(patch.file), patch.writes[side.write].line];
}

function showConflicts(check) {
  const body = $('#check-conflicts').tBodies[0];
  for (const conflict of check.conflicts) {
    const row = body.insertRow();
    cells(row, [...conflictSide(check, conflict.writes[0]), ...conflictSide(check, conflict.writes[1]),
                conflict.first + '-' + conflict.last], ['', 'number', '', 'number', 'address']);
  }
  $('#check-conflicts').hidden = check.conflicts.length === 0;
  $('#no-conflicts').hidden = check.conflicts.length !== 0;
}

const SVG = 'http://www.w3.org/2000/svg';

function svgElement(name, attributes, title) {
  const element = document.createElementNS(SVG, name);
  for (const [key, value] of Object.entries(attributes)) element.setAttribute(key, String(value));
  if (title !== undefined) {
    const tooltip = document.createElementNS(SVG, 'title');
    tooltip.textContent = title;
    element.append(tooltip);
  }
  return element;
}

const address8 = (value) => (value % 2 ** 32).toString(16).toUpperCase().padStart(8, '0');

// The address space the patch files write, as a strip: a lane for each
// firmware file with the stretches its blocks hold, a lane for each patch
// file with its writes, and the conflicts marked across them. The range
// is that of the writes; the tables above say the same in words.
function showStrip(outcome) {
  const check = outcome.check;
  const box = $('#strip-box');
  const writes = check.patches.map((patch) => patch.writes.map(writeSpan));
  const all = writes.flat();
  if (all.length === 0) {
    const none = document.createElement('p');
    none.className = 'none';
    none.textContent = 'The patch files write nothing.';
    box.append(none);
    return;
  }
  const low = all.reduce((least, span) => Math.min(least, span.first), Infinity);
  const high = all.reduce((most, span) => Math.max(most, span.last), -Infinity);
  const LABEL = 180;
  const WIDTH = 1000;
  const LANE = 22;
  const plot = WIDTH - LABEL - 10;
  const x = (address) => LABEL + (address - low) / (high - low + 1) * plot;
  // A stretch as a bar at least 2 units wide, so that a single byte shows.
  const bar = (first, last, y, height, className, title, least = 2) => {
    const from = x(Math.max(first, low));
    const to = x(Math.min(last, high) + 1);
    return svgElement('rect', { x: from.toFixed(2), y, width: Math.max(to - from, least).toFixed(2), height, class: className }, title);
  };
  const lanes = [];
  outcome.firmwareFiles.forEach((name, index) => {
    const file = pathText(name);
    const held = check.firmware.filter((stretch) => pathText(stretch.file) === file)
      .filter((stretch) => hexNumber(stretch.last) >= low && hexNumber(stretch.first) <= high);
    lanes.push({ label: file, className: 'firmware', key: 'firmware-' + index,
                 bars: held.map((stretch) => [hexNumber(stretch.first), hexNumber(stretch.last), file + ' holds ' + stretch.first + '-' + stretch.last]) });
  });
  check.patches.forEach((patch, index) => {
    const file = pathText(patch.file);
    lanes.push({ label: file, className: 'writes', key: 'patch-' + index,
                 bars: writes[index].map((span, w) => [span.first, span.last,
                   file + ' line ' + patch.writes[w].line + ' writes ' + address8(span.first) + '-' + address8(span.last)]) });
  });
  const top = 4;
  const height = top + lanes.length * LANE + 24;
  const svg = svgElement('svg', { id: 'strip', class: 'strip', viewBox: `0 0 ${WIDTH} ${height}`, role: 'img', 'aria-labelledby': 'strip-title' });
  const title = svgElement('title', { id: 'strip-title' });
  title.textContent = 'Addresses ' + address8(low) + ' to ' + address8(high) + ': ' +
    lanes.map((lane) => lane.label + ' ' + (lane.className === 'firmware' ? 'holds ' : 'writes ') + lane.bars.length +
              (lane.bars.length === 1 ? ' stretch' : ' stretches') + ' there').join('; ') +
    '; ' + (check.conflicts.length ? check.conflicts.length + (check.conflicts.length === 1 ? ' conflict' : ' conflicts') +
            ' at ' + check.conflicts.map((c) => c.first + '-' + c.last).join(', ') : 'no conflict') + '.';
  svg.append(title);
  lanes.forEach((lane, i) => {
    const y = top + i * LANE;
    const group = svgElement('g', { class: 'lane ' + lane.className, 'data-lane': lane.key });
    const label = svgElement('text', { x: LABEL - 8, y: y + LANE / 2 + 4, 'text-anchor': 'end', class: 'lane-label' });
    label.textContent = lane.label.length > 24 ? lane.label.slice(0, 23) + '…' : lane.label;
    group.append(label, svgElement('line', { x1: LABEL, x2: LABEL + plot, y1: y + LANE / 2, y2: y + LANE / 2, class: 'lane-line' }));
    for (const [first, last, text] of lane.bars) group.append(bar(first, last, y + 4, LANE - 8, 'stretch', text));
    svg.append(group);
  });
  const patchTop = top + outcome.firmwareFiles.length * LANE;
  const conflicts = svgElement('g', { class: 'conflicts' });
  for (const conflict of check.conflicts) {
    const [a, b] = conflict.writes.map((side) => conflictSide(check, side));
    conflicts.append(bar(hexNumber(conflict.first), hexNumber(conflict.last), patchTop, check.patches.length * LANE, 'conflict',
                         'conflict: ' + a[0] + ' line ' + a[1] + ' and ' + b[0] + ' line ' + b[1] + ' at ' + conflict.first + '-' + conflict.last, 5));
  }
  svg.append(conflicts);
  const axisY = top + lanes.length * LANE + 16;
  for (const [at, anchor, value] of [[LABEL, 'start', low], [LABEL + plot, 'end', high]]) {
    const text = svgElement('text', { x: at, y: axisY, 'text-anchor': anchor, class: 'axis' });
    text.textContent = address8(value);
    svg.append(text);
  }
  box.append(svg);
}

function showCheck(outcome) {
  showCheckedFiles(outcome.check);
  showConflicts(outcome.check);
  showStrip(outcome);
  $('#checked').hidden = false;
}

showMode();
showChosen();
prepareWorker();
