// The page: collects the files and options, has the worker run brenvik on
// them exactly as the command line would (the same arguments, the files
// under their own names in one directory), and shows what came back.

const $ = (selector) => document.querySelector(selector);

const state = {
  elf: null,          // File
  firmware: [],       // [{ file: File, base: '', start }], in -f order; start: the first bytes, once read
};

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
  showCommand();
}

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
  for (const file of files) {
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
  if (!state.elf) return { problem: 'Choose the ELF file with the patch.' };
  if (state.firmware.length === 0) return { problem: 'Choose one or more firmware files.' };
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
  let problem = add(state.elf.name, state.elf);
  args.push('-e' + state.elf.name);
  for (const entry of state.firmware) {
    problem = problem || baseProblem(entry) || add(entry.file.name, entry.file) || sizeProblem(entry);
    if (entry.base.trim() !== '') args.push('--base=' + entry.base.trim());
    args.push('-f' + entry.file.name);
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
  $('#generate').disabled = running !== null || !planned.args;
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

showChosen();
prepareWorker();
