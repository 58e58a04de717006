// The page: collects the files and options, has the worker run brenvik on
// them exactly as the command line would (the same arguments, the files
// under their own names in one directory), and shows what came back.

const $ = (selector) => document.querySelector(selector);

const state = {
  elf: null,          // File
  firmware: [],       // [{ file: File, base: '', start }], in -f order; start: the first bytes, once read
  patches: [],        // the patch files to check, in --check= order: each { name, file }, or for a
                      // dropped folder { name, files: [{ path, file }] }, its .vkp files by path
  portPatch: null,    // File: the patch file to port (--port=)
  onto: [],           // the new firmware's files, as `firmware` (--onto=)
};

// What the page does: 'make' patch files from an ELF file, 'check' patch
// files (or apply them), or 'port' a patch.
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

// A list of firmware files (-f, or --onto=) in `table`, each with its base
// address and buttons to reorder or remove it; `input` is where they were chosen.
function showFirmwareList(table, list, input) {
  const body = table.tBodies[0];
  body.replaceChildren();
  list.forEach((entry, index) => {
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
        $(input).value = '';  // the list below is what counts now
        showNotice([]);       // the messages were about the list as it was
        showChosen();
      });
      tools.append(b);
    };
    const move = (to) => {
      const [moved] = list.splice(index, 1);
      list.splice(to, 0, moved);
    };
    button('↑', 'Earlier', () => move(index - 1), index === 0);
    button('↓', 'Later', () => move(index + 1), index === list.length - 1);
    button('✕', 'Remove', () => list.splice(index, 1), false);
  });
  table.hidden = list.length === 0;
}

function showChosen() {
  const elfBox = $('#elf-chosen');
  elfBox.textContent = state.elf ? state.elf.name + ', ' + formatSize(state.elf.size) : '';
  $('#port-patch-chosen').textContent = state.portPatch ? state.portPatch.name + ', ' + formatSize(state.portPatch.size) : '';
  showFirmwareList($('#firmware-list'), state.firmware, '#firmware');
  showFirmwareList($('#onto-list'), state.onto, '#onto');

  const patchTable = $('#patch-list');
  const patchBody = patchTable.tBodies[0];
  patchBody.replaceChildren();
  state.patches.forEach((entry, index) => {
    const row = patchBody.insertRow();
    if (entry.files) {
      const bytes = entry.files.reduce((sum, { file }) => sum + file.size, 0);
      row.insertCell().textContent = entry.name + '/';
      row.insertCell().textContent = 'a folder: ' + count(entry.files.length, 'patch file') + ', ' + formatSize(bytes);
    } else {
      row.insertCell().textContent = entry.name;
      row.insertCell().textContent = formatSize(entry.file.size);
    }
    const file = entry;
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

// "3 patch files", "1 patch file".
const count = (number, word, words = word + 's') => number.toLocaleString('en') + ' ' + (number === 1 ? word : words);

// Whether two entries of the patch list are the same files.
function samePatchEntry(a, b) {
  if (!a.files !== !b.files) return false;
  if (!a.files) return sameFile(a.file, b.file);
  return a.files.length === b.files.length &&
         a.files.every((one, i) => one.path === b.files[i].path && sameFile(one.file, b.files[i].file));
}

// Adds patch files and folders ({ name, file } or { name, files }), in
// their order; returns what the user should be told. One named as a
// listed one from an earlier choice takes its place, as in a folder; two
// different ones of one name chosen or dropped together both stay listed,
// and the command line says that one must be renamed.
function addPatches(entries) {
  const notices = [];
  const chosenNow = new Set();
  for (const entry of entries) {
    const same = state.patches.findIndex((listed) => listed.name === entry.name);
    const what = entry.files ? 'folder' : 'patch file';
    // Two of one name chosen together are two files (one choice or drop
    // cannot hold a file twice), even of one size and time.
    const together = same >= 0 && chosenNow.has(state.patches[same]);
    if (same < 0) {
      state.patches.push(entry);
    } else if (!together && samePatchEntry(state.patches[same], entry)) {
      continue;  // the same again
    } else if (!together) {
      notices.push(entry.name + ' replaces the ' + what + ' of that name listed before.');
      state.patches[same] = entry;
    } else {
      state.patches.push(entry);
      notices.push('Two different ' + what + 's named ' + entry.name + ' were chosen: rename one of them, or remove one from the list.');
    }
    chosenNow.add(entry);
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
function addFirmware(files, list = state.firmware) {
  const notices = [];
  const chosenNow = new Set();
  for (const { file, start } of files) {
    const same = list.findIndex((entry) => entry.file.name === file.name);
    const entry = { file, base: '', start };
    if (same < 0) {
      list.push(entry);
    } else if (!chosenNow.has(list[same])) {
      if (!sameFile(list[same].file, file)) notices.push(file.name + ' replaces the file of that name listed before.');
      entry.base = list[same].base;
      list[same] = entry;
    } else if (sameFile(list[same].file, file)) {
      continue;  // the same file twice
    } else {
      list.push(entry);
      notices.push('Two different files named ' + file.name + ' were chosen: rename one of them, or remove one from the list.');
    }
    chosenNow.add(entry);
  }
  return notices;
}

// Reads the first bytes of each listed firmware file that has none yet,
// and shows the command line again once they are known.
function readStarts() {
  for (const entry of state.firmware.concat(state.onto)) {
    if (entry.start !== undefined) continue;
    entry.start = null;  // being read
    readStart(entry.file).then((start) => { entry.start = start; }, () => { entry.start = new Uint8Array(0); })
      .then(() => { if (state.firmware.includes(entry) || state.onto.includes(entry)) showCommand(); });
  }
}

$('#elf').addEventListener('change', (event) => {
  state.elf = event.target.files[0] || null;
  showNotice([]);
  showChosen();
});

$('#patches').addEventListener('change', (event) => {
  state.patches = [];
  showNotice(addPatches(Array.from(event.target.files, (file) => ({ name: file.name, file }))));
  showChosen();
});

function showMode() {
  document.body.classList.toggle('checking', mode() === 'check');
  document.body.classList.toggle('porting', mode() === 'port');
  showCommand();
}
for (const radio of document.querySelectorAll('input[name="mode"]')) radio.addEventListener('change', showMode);

$('#firmware').addEventListener('change', (event) => {
  state.firmware = [];
  showNotice(addFirmware(Array.from(event.target.files, (file) => ({ file }))));
  readStarts();
  showChosen();
});

$('#onto').addEventListener('change', (event) => {
  state.onto = [];
  showNotice(addFirmware(Array.from(event.target.files, (file) => ({ file })), state.onto));
  readStarts();
  showChosen();
});

$('#port-patch').addEventListener('change', (event) => {
  state.portPatch = event.target.files[0] || null;
  showNotice([]);
  showChosen();
});

// What a drop holds: its files and the entries of its folders. A folder is
// told by its entry, which can be had only while the drop event lasts (it
// can be read after); a browser without entries gives a folder as a file
// that cannot be read.
function dropContents(transfer) {
  const files = [];
  const folders = [];
  const items = Array.from(transfer.items || []).filter((item) => item.kind === 'file');
  if (items.length === 0) return { files: Array.from(transfer.files), folders };
  for (const item of items) {
    const entry = typeof item.webkitGetAsEntry === 'function' ? item.webkitGetAsEntry() : null;
    const file = item.getAsFile();
    if (entry && entry.isDirectory) folders.push(entry);
    else if (file) files.push(file);
  }
  return { files, folders };
}

// The patch files under a dropped folder, as --check= reads a folder: every
// file named *.vkp in any case, in its subfolders too, by path from the
// folder's own name, sorted by path.
async function folderPatches(folder) {
  const found = [];
  const visit = async (directory, prefix) => {
    const reader = directory.createReader();
    for (;;) {  // a reader gives a folder's entries a batch at a time
      const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
      if (batch.length === 0) break;
      for (const child of batch) {
        const path = prefix + '/' + child.name;
        if (child.isDirectory) await visit(child, path);
        else if (child.isFile && isPatchName(child.name)) found.push({ path, file: await new Promise((resolve, reject) => child.file(resolve, reject)) });
      }
    }
  };
  await visit(folder, folder.name);
  return found.sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
}

// Takes a drop whole: every file is looked at first, and only then does the
// page change, at once, so that what it shows is what it will run.
async function takeDrop({ files, folders }) {
  const notices = [];
  const firmware = [];
  const elves = [];
  const patches = [];
  for (const folder of folders) {
    let found;
    try {
      found = await folderPatches(folder);
    } catch (error) {
      notices.push('The folder ' + folder.name + ' was skipped: it cannot be read' + (error && error.message ? ' (' + error.message + ')' : '') + '.');
      continue;
    }
    if (found.length) patches.push({ name: folder.name, files: found });
    else notices.push('The folder ' + folder.name + ' was skipped: drop the files in it instead.');
  }
  for (const file of files) {
    if (isPatchName(file.name)) {
      patches.push({ name: file.name, file });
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
      notices.push(patches.map((entry) => entry.name).join(', ') + (patches.length > 1 ? ' are patch files' : ' is a patch file') +
                   ' (or a folder of them): listed under Check patch files.');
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
for (const control of ['#version', '#want-map', '#names', '#header-file', '#free']) $(control).addEventListener('change', showCommand);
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

// brenvik checks a patch file of at most 64 MiB: a larger one it refuses
// from its size, without reading it, and so does the page.
const PATCH_MOST = 64 * 1024 * 1024;

function patchSizeProblem(name, file) {
  if (file.size <= PATCH_MOST) return null;
  return name + ' holds ' + formatSize(file.size) + ': brenvik checks a patch file of at most 64 MiB (' +
         formatSize(PATCH_MOST) + '); remove it from the list.';
}

// brenvik reads at most this much of a header file: one byte more than the
// 64 KiB it takes tells it that the file is too large. The page hands it
// no more than that either.
const HEADER_READ = 65536 + 1;

// The view each action belongs to: Apply is in the check view.
const viewOf = (action) => (action === 'apply' ? 'check' : action);

// Where the new firmware's files go in the tool's directory: beside the
// old ones, whose names they often have.
const NEW_FOLDER = 'new/';

// The files by name as the tool sees them in its directory, and its
// arguments; or a problem that keeps the run from starting. An input is a
// file or text; `limit`, when set, is as much of the file as the tool reads.
// `action`: 'make', 'check', 'apply' or 'port'; by default what the view's
// main button does.
function plan(action = mode()) {
  const checking = action === 'check' || action === 'apply';
  const porting = action === 'port';
  if (checking && state.patches.length === 0) {
    return { problem: 'Choose one or more patch files to ' + (action === 'apply' ? 'apply.' : 'check.') };
  }
  if (action === 'apply' && state.firmware.length === 0) return { problem: 'Choose the firmware files to apply the patch files to.' };
  if (porting && state.firmware.length === 0) return { problem: 'Choose the firmware files the patch was made for.' };
  if (porting && !state.portPatch) return { problem: 'Choose the patch file to port.' };
  if (porting && state.onto.length === 0) return { problem: 'Choose the firmware files of the new version.' };
  if (action === 'make' && !state.elf) return { problem: 'Choose the ELF file with the patch.' };
  if (action === 'make' && state.firmware.length === 0) return { problem: 'Choose one or more firmware files.' };
  const inputs = [];
  const taken = new Map();
  // `alike`: whether a file of the same name, size and time is taken as the
  // same (not for patch files: the list holds each once).
  const add = (name, file, limit, alike = sameFile) => {
    const earlier = taken.get(name);
    if (earlier !== undefined) {
      if (typeof earlier !== 'string' && typeof file !== 'string' && alike(earlier, file)) return null;
      return 'Two different files are named ' + name + ': rename one of them.';
    }
    taken.set(name, file);
    inputs.push(limit === undefined ? { name, file } : { name, file, limit });
    return null;
  };
  const args = [];
  let problem = null;
  if (action === 'make') {
    problem = add(state.elf.name, state.elf);
    args.push('-e' + state.elf.name);
  }
  for (const entry of state.firmware) {
    problem = problem || baseProblem(entry) || add(entry.file.name, entry.file) || sizeProblem(entry);
    if (entry.base.trim() !== '') args.push('--base=' + entry.base.trim());
    args.push('-f' + entry.file.name);
  }
  if (checking) {
    for (const entry of state.patches) {
      if (entry.files) {
        if (taken.has(entry.name)) problem = problem || 'Two different inputs are named ' + entry.name + ': rename one of them.';
        taken.set(entry.name, entry.name);
        for (const { path, file } of entry.files) problem = problem || add(path, file) || patchSizeProblem(path, file);
      } else {
        problem = problem || add(entry.name, entry.file, undefined, (a, b) => a === b) || patchSizeProblem(entry.name, entry.file);
      }
      args.push((action === 'apply' ? '--apply=' : '--check=') + entry.name);
    }
    if (action === 'check' && $('#free').checked) args.push('--free');
    return problem ? { problem } : { args, inputs, checking, action };
  }
  if (porting) {
    const patch = state.portPatch;
    problem = problem || add(patch.name, patch) || patchSizeProblem(patch.name, patch);
    args.push('--port=' + patch.name);
    for (const entry of state.onto) {
      const name = NEW_FOLDER + entry.file.name;
      problem = problem || baseProblem(entry) || add(name, entry.file) || sizeProblem(entry);
      if (entry.base.trim() !== '') args.push('--base=' + entry.base.trim());
      args.push('--onto=' + name);
    }
    if (taken.has(NEW_FOLDER.slice(0, -1))) problem = problem || 'A file is named ' + NEW_FOLDER.slice(0, -1) + ', the folder the new firmware goes in: rename it.';
    return problem ? { problem } : { args, inputs, action };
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
  return problem ? { problem } : { args, inputs, action };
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
  const applying = plan('apply');
  $('#apply-command').textContent = applying.args ? commandLine(applying) : applying.problem;
  $('#apply-run').disabled = running !== null || !applying.args;
  // A run's results stay current in its own view only, while its action
  // would run on the same again.
  const current = (earlier) => {
    if (earlier === null || viewOf(earlier.action) !== mode()) return false;
    const now = earlier.action === 'apply' ? applying : planned;
    return now.args !== undefined && samePlan(now, earlier);
  };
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
  $('#console-cut').hidden = true;
  $('#files').replaceChildren();
  $('#zip-line').hidden = true;
  $('#zip').removeAttribute('href');
  $('#zip-problem').hidden = true;
  $('#map-box').hidden = true;
  $('#made').hidden = false;
  $('#files-heading').textContent = 'Patch files';
  $('#checked').hidden = true;
  $('#free-summary').hidden = true;
  $('#applied').hidden = true;
  $('#apply-refusal').hidden = true;
  $('#ported').hidden = true;
  $('#check-cancelled').hidden = true;
  shownOutcome = null;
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

// Says a thing to a screen reader without moving its focus.
function announce(text) {
  $('#announce').textContent = text;
}

// Ends the run in progress: its worker goes, and with it every byte it
// read and the WebAssembly module's memory. The focus, on Cancel while the
// run lasted, goes to what the run left: its result, or the button that
// starts it again.
function finish(errorMessage, said) {
  stopWorker();
  prepareWorker();
  running = null;
  if (showing) showing.cancelled = true;
  showing = null;
  const hadFocus = document.activeElement === $('#cancel') || document.activeElement === document.body ||
                   document.activeElement === null;
  $('#progress-box').hidden = true;
  $('#cancel').hidden = true;
  if (errorMessage) {
    showError(errorMessage);
    errorPlan = runPlan;
  }
  showCommand();
  announce(errorMessage || said || '');
  if (hadFocus) {
    const buttons = { make: '#generate', check: '#check-run', apply: '#apply-run', port: '#port-run' };
    const target = !$('#results').hidden ? $('#results-heading') : $(buttons[runPlan ? runPlan.action : 'make']);
    target.focus();
  }
}

$('#inputs').addEventListener('submit', (event) => {
  event.preventDefault();
  if (running !== null) return;
  clearResults();
  const planned = plan(event.submitter && event.submitter.id === 'apply-run' ? 'apply' : mode());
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
  $('#cancel').focus();  // the button pressed is disabled while the run lasts
  const inputs = planned.inputs.map(({ name, file, limit }) =>
    ({ name, file: limit !== undefined && file.size > limit ? file.slice(0, limit) : file }));
  // Patched images can be large: only patch files made from an ELF file go into a ZIP.
  worker.postMessage({ run: running, args: planned.args, inputs, wasm, zip: planned.action === 'make' });
});

$('#cancel').addEventListener('click', () => {
  if (showing) {
    // The tool has ended: what it printed stays, the rest is not built.
    $('#check-cancelled').hidden = false;
    finish('', 'Cancelled: the tables and the strip of this run were not built.');
  } else {
    finish('Cancelled.');
  }
});

let showing = null;   // while a run's results are being built: { cancelled }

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
    // The worker is done: its memory goes now, while the results are built.
    stopWorker();
    const token = { cancelled: false };
    showing = token;
    showResult(message, performance.now() - startedAt, token).then((said) => {
      if (!token.cancelled) finish('', said);
    }, (error) => {
      if (!token.cancelled) finish('The results could not be shown: ' + ((error && error.message) || error));
    });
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
    case 'firmware-not-raw-under-base': {
      const format = { elf: 'an ELF file', babe: 'a BABE image', cxc: 'a CXC container' }[note.format] ||
        'a file of another format';
      return `${note.path} is ${format}, which tells where its bytes lie itself: clear its base address field`;
    }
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
  $('#outcome-download').disabled = stale;
  for (const link of document.querySelectorAll('#files a, #zip, #console-link')) {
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

// The console text shown at most: the page shows no more than this of it
// at once (a <pre> of many megabytes holds the page up for seconds); the
// whole text is offered for download, and the page says what it left out.
const CONSOLE_SHOWN = 200000;

function showConsole(text) {
  const pre = $('#console');
  if (text.length <= CONSOLE_SHOWN) {
    pre.textContent = text;
    return;
  }
  const headEnd = text.lastIndexOf('\n', CONSOLE_SHOWN / 2) + 1 || CONSOLE_SHOWN / 2;
  const tailStart = text.indexOf('\n', text.length - CONSOLE_SHOWN / 2) + 1 || text.length - CONSOLE_SHOWN / 2;
  let lines = 0;
  for (let at = text.indexOf('\n', headEnd); at >= 0 && at < tailStart; at = text.indexOf('\n', at + 1)) ++lines;
  pre.textContent = text.slice(0, headEnd) + '…\n' + text.slice(tailStart);
  $('#console-cut-text').textContent = 'The console text holds ' + text.length.toLocaleString('en') + ' characters: ' +
    count(lines, 'line') + ' in the middle (' + (tailStart - headEnd).toLocaleString('en') +
    ' characters, where the … is) are not shown here.';
  blobLink($('#console-link'), new TextEncoder().encode(text), 'brenvik-console.txt');
  $('#console-cut').hidden = false;
}

// The outcome of the shown run, offered as JSON: written out when asked.
let shownOutcome = null;

$('#outcome-download').addEventListener('click', () => {
  if (!shownOutcome || $('#results').classList.contains('stale')) return;
  const url = URL.createObjectURL(new Blob([JSON.stringify(shownOutcome, null, 2) + '\n'], { type: 'application/json' }));
  const link = document.createElement('a');
  link.href = url;
  link.download = 'outcome.json';
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
});

// Shows a run's result; resolves to what is announced once it is shown.
async function showResult(result, milliseconds, token) {
  $('#results').hidden = false;
  shownPlan = runPlan;
  $('#run-command').textContent = commandLine(runPlan);
  const status = $('#status');
  status.textContent = 'exit status ' + result.status + ' · ' + Math.round(milliseconds) + ' ms';
  status.className = 'status ' + (result.status === 0 ? 'ok' : 'failed');
  showConsole(result.console);
  shownOutcome = result.outcome || null;
  $('#outcome-line').hidden = !shownOutcome;
  if (result.outcome) showNotes(result.outcome.notes);
  if (runPlan.action === 'check') {
    $('#made').hidden = true;
    if (!result.outcome || !result.outcome.check) return 'Check ended: exit status ' + result.status + '.';
    showProgress('Showing the results…');
    return 'Check ended: exit status ' + result.status + '. ' + await showCheck(result.outcome, token);
  }
  const what = { make: ['Patch files', 'No patch file was written.'],
                 apply: ['Patched firmware files', 'No patched firmware file was written.'],
                 port: ['Ported patch file', 'No ported patch file was written.'] }[runPlan.action];
  $('#files-heading').textContent = what[0];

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
    item.textContent = what[1];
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
  if (runPlan.action === 'apply') {
    const said = result.outcome && result.outcome.apply ? showApplied(result.outcome.apply) : '';
    return 'Apply ended: exit status ' + result.status + '; ' +
      (result.files.length ? count(result.files.length, 'patched firmware file') + ' written.' : 'nothing written.') + said;
  }
  if (runPlan.action === 'port') {
    const said = result.outcome && result.outcome.port ? showPorted(result.outcome.port) : '';
    return 'Port ended: exit status ' + result.status + '; ' +
      (result.files.length ? 'the ported patch file written.' : 'nothing written.') + said;
  }
  if (runPlan.args.includes('--map') && result.outcome) showMap(result.outcome.spans);
  return 'Generate ended: exit status ' + result.status + '; ' +
    (result.files.length ? count(result.files.length, 'patch file') + ' written.' : 'no patch file written.');
}

// ---- the check view ----------------------------------------------------------

// A path of the outcome as text: a string, or for a name that is not
// well-formed text the object whose `text` shows it.
const pathText = (path) => (typeof path === 'string' ? path : path.text);

const hexNumber = (address) => parseInt(address, 16);

const address8 = (value) => (value % FOUR_GIB).toString(16).toUpperCase().padStart(8, '0');

// A name cut to `most` characters for a label or a summary.
const cut = (text, most) => (text.length > most ? text.slice(0, most - 1) + '…' : text);

// A write's addresses as numbers, one stretch or, for a write that runs
// past FFFFFFFF and wraps to 0, two.
function writeStretches(write) {
  const first = hexNumber(write.address);
  const last = first + Math.max(write.new.length / 2, 1) - 1;
  return last < FOUR_GIB ? [[first, last]] : [[first, FOUR_GIB - 1], [0, last - FOUR_GIB]];
}

// Work on many items in steps: between steps the page draws and takes
// input, shows how far the work is, and stops it once Cancel is pressed.
const STEP_MS = 40;

class Cancelled extends Error {}

async function inSteps(token, label, length, work) {
  let since = performance.now();
  for (let i = 0; i < length; ++i) {
    work(i);
    if ((i & 127) === 127 && performance.now() - since > STEP_MS) {
      showProgress('Showing the results: ' + label + ', ' + (i + 1).toLocaleString('en') + ' of ' + length.toLocaleString('en'),
                   (i + 1) / length);
      await new Promise((resolve) => setTimeout(resolve, 0));
      if (token.cancelled) throw new Cancelled();
      since = performance.now();
    }
  }
}

// Who wrote one side of a conflict or a pair: a patch file, or the patch
// being made (with -e; its program headers count as one file).
const sideKey = (side) => (side.segment !== undefined ? -1 : side.patch);
const sideName = (check, side) =>
  (side.segment !== undefined ? 'the patch (program header ' + side.segment + ')' : pathText(check.patches[side.patch].file));
const sideLine = (check, side) => (side.segment !== undefined ? '' : check.patches[side.patch].writes[side.write].line);
const pairKey = (a, b) => Math.min(a, b) + ',' + Math.max(a, b);

// The pairs of files that write different bytes somewhere, one for each
// pair: the outcome's own list, or where it has none, one made from its
// conflicts (a stretch's places counted as its length).
async function pairsOf(check, token) {
  if (Array.isArray(check.pairs)) {
    return check.pairs.map((pair) => ({ a: pair.writes[0], b: pair.writes[1], places: pair.places, first: pair.first }));
  }
  const byKey = new Map();
  await inSteps(token, 'conflicts', check.conflicts.length, (c) => {
    const conflict = check.conflicts[c];
    const first = hexNumber(conflict.first);
    const places = hexNumber(conflict.last) - first + 1;
    const sides = conflict.writes;
    for (let i = 0; i < sides.length; ++i) {
      for (let j = i + 1; j < sides.length; ++j) {
        if (sideKey(sides[i]) === sideKey(sides[j])) continue;
        const key = pairKey(sideKey(sides[i]), sideKey(sides[j]));
        const pair = byKey.get(key);
        if (!pair) {
          byKey.set(key, { a: sides[i], b: sides[j], places, first: conflict.first });
        } else {
          pair.places += places;
          if (first < hexNumber(pair.first)) Object.assign(pair, { a: sides[i], b: sides[j], first: conflict.first });
        }
      }
    }
  });
  return Array.from(byKey.values());
}

// A pair as the console words it.
function pairText(check, pair) {
  const a = sideName(check, pair.a);
  const b = sideName(check, pair.b);
  return `'${a}' and '${b}' write different bytes at ${count(pair.places, 'place')}, first ${pair.first} ` +
    `(${a} line ${sideLine(check, pair.a)}, ${b} line ${sideLine(check, pair.b)})`;
}

// The stretches where the two files of a pair both write, each with its
// writes: found when asked for.
function pairStretches(check, pair) {
  const a = sideKey(pair.a);
  const b = sideKey(pair.b);
  return check.conflicts.filter((conflict) => {
    const keys = conflict.writes.map(sideKey);
    return keys.includes(a) && keys.includes(b);
  });
}

// The first problem of each patch file in the console's words, where the
// outcome has the console's lines; null where it does not.
function problemsFromLines(check) {
  if (!Array.isArray(check.lines)) return null;
  const problems = [];
  for (const line of check.lines) {
    if (line.kind === 'check-patch') problems.push('');
    else if (line.kind !== 'check-conflict' && problems.length && problems[problems.length - 1] === '') {
      problems[problems.length - 1] = line.text.trim();
    }
  }
  return problems;
}

// A patch file's first problem from its errors and its writes.
function firstProblem(patch) {
  if (patch.errors.length) {
    const error = patch.errors[0];
    return (error.line ? 'line ' + error.line + ': ' : '') + error.message;
  }
  for (const write of patch.writes) {
    const held = write.firmware;
    if (!held) break;
    if (held.outside) return 'line ' + write.line + ': ' + write.address + ' lies outside the firmware';
    if (held.other) return 'line ' + write.line + ': at ' + write.address + ' the firmware holds neither the old nor the new bytes';
  }
  return '';
}

const PASSING = new Set(['valid', 'applies', 'applied']);

// ---- tables shown a page at a time

const PAGE_ROWS = 100;

// A table whose rows are built a page at a time, with a pager under it:
// `render(item, index)` gives an item's rows.
function pagedTable(table, render) {
  let items = [];
  let page = 0;
  const pager = document.createElement('nav');
  pager.className = 'pager';
  pager.setAttribute('aria-label', 'Pages of ' + table.getAttribute('aria-label'));
  const where = document.createElement('span');
  const button = (text, to) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = text;
    b.addEventListener('click', () => { page = to(); draw(); });
    return b;
  };
  const last = () => Math.max(0, Math.ceil(items.length / PAGE_ROWS) - 1);
  const buttons = [button('First', () => 0), button('Previous', () => Math.max(0, page - 1)),
                   button('Next', () => Math.min(last(), page + 1)), button('Last', last)];
  pager.append(buttons[0], buttons[1], where, buttons[2], buttons[3]);
  table.after(pager);
  function draw() {
    const from = page * PAGE_ROWS;
    const to = Math.min(items.length, from + PAGE_ROWS);
    const rows = [];
    for (let i = from; i < to; ++i) rows.push(...render(items[i], i));
    table.tBodies[0].replaceChildren(...rows);
    where.textContent = 'rows ' + (from + 1).toLocaleString('en') + '–' + to.toLocaleString('en') + ' of ' + items.length.toLocaleString('en');
    buttons[0].disabled = buttons[1].disabled = page === 0;
    buttons[2].disabled = buttons[3].disabled = page === last();
    pager.hidden = items.length <= PAGE_ROWS;
  }
  return {
    show(newItems) { items = newItems; page = 0; draw(); },
    showItem(item) { const at = items.indexOf(item); if (at >= 0) { page = Math.floor(at / PAGE_ROWS); draw(); } return at >= 0; },
    redraw: draw,
  };
}

function rowOf(values, classes = []) {
  const row = document.createElement('tr');
  values.forEach((value, i) => {
    const cell = row.insertCell();
    cell.textContent = String(value);
    if (classes[i]) cell.className = classes[i];
  });
  return row;
}

let patchTable = null;
let pairTable = null;

// ---- patch files, with their verdicts counted and a filter by verdict

async function showCheckedFiles(check, token) {
  const fromLines = problemsFromLines(check);
  const files = [];
  await inSteps(token, 'patch files', check.patches.length, (index) => {
    const patch = check.patches[index];
    let bytes = 0;
    for (const write of patch.writes) bytes += write.new.length / 2;
    files.push({ name: pathText(patch.file), records: patch.writes.length, bytes, verdict: patch.verdict,
                 problem: fromLines && fromLines[index] !== undefined ? fromLines[index] : firstProblem(patch) });
  });
  patchTable = patchTable || pagedTable($('#check-patches'), (file) =>
    [rowOf([file.name, file.records, file.bytes, file.verdict, file.problem],
           ['', 'number', 'number', 'verdict ' + (PASSING.has(file.verdict) ? 'ok' : 'failed'), 'problem'])]);
  const counts = new Map();
  for (const file of files) counts.set(file.verdict, (counts.get(file.verdict) || 0) + 1);
  const filter = $('#verdict-filter');
  const choices = [['all', 'all ' + files.length.toLocaleString('en')]]
    .concat(Array.from(counts, ([verdict, n]) => [verdict, verdict + ' ' + n.toLocaleString('en')]));
  filter.replaceChildren(...choices.map(([verdict, text]) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = text;
    b.dataset.verdict = verdict;
    b.setAttribute('aria-pressed', String(verdict === 'all'));
    b.addEventListener('click', () => {
      for (const other of filter.children) other.setAttribute('aria-pressed', String(other === b));
      patchTable.show(verdict === 'all' ? files : files.filter((file) => file.verdict === verdict));
    });
    return b;
  }));
  patchTable.show(files);
  return Array.from(counts, ([verdict, n]) => n + ' ' + verdict).join(', ');
}

// ---- the pairs of files that write different bytes

// At most this many stretches are listed under a pair; the outcome has them all.
const STRETCHES_SHOWN = 200;

let shownPairs = [];
let openPairs = new Set();

let shownCheck = null;

async function showPairs(check, token) {
  shownCheck = check;
  shownPairs = await pairsOf(check, token);
  openPairs = new Set();
  pairTable = pairTable || pagedTable($('#check-pairs'), (pair, index) => {
    const check = shownCheck;
    const row = rowOf([sideName(check, pair.a), sideLine(check, pair.a), sideName(check, pair.b), sideLine(check, pair.b),
                       pair.places, pair.first, ''], ['', 'number', '', 'number', 'number', 'address']);
    row.id = 'pair-' + index;
    row.tabIndex = -1;
    row.title = pairText(check, pair);
    const toggle = document.createElement('button');
    toggle.type = 'button';
    toggle.className = 'stretches';
    toggle.setAttribute('aria-expanded', String(openPairs.has(pair)));
    toggle.textContent = 'Stretches';
    toggle.setAttribute('aria-label', 'Stretches where ' + sideName(check, pair.a) + ' and ' + sideName(check, pair.b) + ' both write');
    toggle.addEventListener('click', () => {
      if (openPairs.has(pair)) openPairs.delete(pair);
      else openPairs.add(pair);
      pairTable.redraw();
      document.querySelector('#pair-' + index + ' button.stretches').focus();
    });
    row.cells[6].append(toggle);
    if (!openPairs.has(pair)) return [row];
    const detail = document.createElement('tr');
    detail.className = 'pair-stretches';
    const cell = detail.insertCell();
    cell.colSpan = 7;
    const stretches = pairStretches(check, pair);
    const list = document.createElement('ul');
    for (const conflict of stretches.slice(0, STRETCHES_SHOWN)) {
      const item = document.createElement('li');
      item.textContent = conflict.first + '-' + conflict.last + ': ' +
        conflict.writes.map((side) => sideName(check, side) + (side.segment === undefined ? ' line ' + sideLine(check, side) : '')).join(', ') +
        (conflict.name ? ' (in ' + pathText(conflict.name) + ')' : '');
      list.append(item);
    }
    cell.append(list);
    if (stretches.length > STRETCHES_SHOWN) {
      const more = document.createElement('p');
      more.className = 'none';
      more.textContent = 'and ' + count(stretches.length - STRETCHES_SHOWN, 'more stretch', 'more stretches') +
        ': the outcome (JSON) lists them all.';
      cell.append(more);
    }
    return [row, detail];
  });
  pairTable.show(shownPairs);
  $('#check-pairs').hidden = shownPairs.length === 0;
  $('#no-conflicts').hidden = shownPairs.length !== 0;
  $('#pair-summary').textContent = shownPairs.length
    ? count(shownPairs.length, 'pair') + ' of files write different bytes, in ' + count(check.conflicts.length, 'stretch', 'stretches') + '.'
    : '';
  return shownPairs.length ? count(shownPairs.length, 'pair') + ' of files conflict.' : 'No conflict.';
}

// Shows a pair's row with its stretches, and puts the focus on it.
function goToPair(index) {
  const pair = shownPairs[index];
  if (!pair) return;
  openPairs.add(pair);
  pairTable.showItem(pair);
  const row = document.getElementById('pair-' + index);
  row.scrollIntoView({ block: 'center' });
  row.focus();
}

// ---- where the firmware lies, in words

const FIRMWARE_LISTED = 100;

function showFirmwareBlocks(outcome) {
  const stretches = outcome.check.firmware;
  const list = $('#firmware-blocks');
  list.replaceChildren(...stretches.slice(0, FIRMWARE_LISTED).map((stretch) => {
    const item = document.createElement('li');
    const bytes = hexNumber(stretch.last) - hexNumber(stretch.first) + 1;
    item.textContent = pathText(stretch.file) + ' holds ' + stretch.first + '-' + stretch.last + ' (' + formatSize(bytes) + ')';
    return item;
  }));
  if (stretches.length > FIRMWARE_LISTED) {
    const item = document.createElement('li');
    item.textContent = 'and ' + (stretches.length - FIRMWARE_LISTED).toLocaleString('en') + ' more stretches: the outcome (JSON) lists them all.';
    list.append(item);
  }
  $('#firmware-where').hidden = outcome.firmwareFiles.length === 0;
  $('#no-firmware-blocks').hidden = stretches.length !== 0 || outcome.firmwareFiles.length === 0;
}

// ---- the strip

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

const STRIP = { label: 180, width: 1000, lane: 22, gap: 10, lanesShown: 30, mostClusters: 12 };
STRIP.plot = STRIP.width - STRIP.label - 10;

// Address stretches, sorted and merged where they meet or overlap.
function merged(stretches) {
  const sorted = stretches.slice().sort((a, b) => a[0] - b[0]);
  const runs = [];
  for (const [first, last] of sorted) {
    const run = runs[runs.length - 1];
    if (run && first <= run[1] + 1) run[1] = Math.max(run[1], last);
    else runs.push([first, last]);
  }
  return runs;
}

// The clusters of a view: the runs written, split where a gap between
// them would take more than a sixteenth of the axis (at most the largest
// gaps, for at most STRIP.mostClusters clusters). Each cluster gets an
// equal share of the strip, so that a far write (or one wrapped past
// FFFFFFFF to 0) squeezes none of the others.
function clustersOf(runs) {
  if (runs.length === 0) return [];
  const extent = runs[runs.length - 1][1] - runs[0][0] + 1;
  const gaps = [];
  for (let i = 1; i < runs.length; ++i) {
    const gap = runs[i][0] - runs[i - 1][1] - 1;
    if (gap * 16 > extent) gaps.push([gap, i]);
  }
  const splits = new Set(gaps.sort((a, b) => b[0] - a[0]).slice(0, STRIP.mostClusters - 1).map(([, i]) => i));
  const clusters = [];
  runs.forEach(([first, last], i) => {
    if (i === 0 || splits.has(i)) clusters.push({ first, last });
    else clusters[clusters.length - 1].last = last;
  });
  const n = clusters.length;
  const width = (STRIP.plot - STRIP.gap * (n - 1)) / n;
  clusters.forEach((cluster, i) => { cluster.x = STRIP.label + i * (width + STRIP.gap); cluster.width = width; });
  return clusters;
}

// The cluster that holds an address, or null (by halving: they are sorted).
function clusterAt(clusters, address) {
  let low = 0;
  let high = clusters.length - 1;
  while (low <= high) {
    const mid = (low + high) >> 1;
    if (address < clusters[mid].first) high = mid - 1;
    else if (address > clusters[mid].last) low = mid + 1;
    else return clusters[mid];
  }
  return null;
}

// Stretches as bars of a lane, at least 2 units wide so that a single
// byte shows; stretches that meet on the strip become one bar, which keeps
// the count of bars within the strip's width whatever the count of writes.
// Each stretch is [first, last, what]; a bar is { x, width, whats }.
function barsOf(stretches, clusters) {
  const bars = [];
  for (const [first, last, what] of stretches) {
    for (const cluster of clusters) {
      if (last < cluster.first || first > cluster.last) continue;
      const scale = cluster.width / (cluster.last - cluster.first + 1);
      const from = cluster.x + (Math.max(first, cluster.first) - cluster.first) * scale;
      const to = Math.max(cluster.x + (Math.min(last, cluster.last) - cluster.first + 1) * scale, from + 2);
      const bar = bars[bars.length - 1];
      if (bar && from <= bar.to + 1 && bar.cluster === cluster) {
        bar.to = Math.max(bar.to, to);
        bar.whats.push(what);
      } else {
        bars.push({ from, to, cluster, whats: [what] });
      }
    }
  }
  return bars;
}

// What the strip shows: the lanes' stretches, made once for a run.
async function stripData(outcome, token) {
  const check = outcome.check;
  const lanes = check.patches.map((patch) => ({ name: pathText(patch.file), writes: [], conflicts: [] }));
  const all = [];
  await inSteps(token, 'writes', check.patches.length, (p) => {
    check.patches[p].writes.forEach((write, w) => {
      for (const [first, last] of writeStretches(write)) {
        lanes[p].writes.push([first, last, w]);
        all.push([first, last]);
      }
    });
    lanes[p].writes.sort((a, b) => a[0] - b[0]);
  });
  const pairIndex = new Map(shownPairs.map((pair, i) => [pairKey(sideKey(pair.a), sideKey(pair.b)), i]));
  await inSteps(token, 'conflicts', check.conflicts.length, (c) => {
    const conflict = check.conflicts[c];
    const keys = conflict.writes.map(sideKey);
    for (const side of conflict.writes) {
      if (side.segment !== undefined) continue;
      const other = keys.find((key) => key !== side.patch);
      const lane = lanes[side.patch];
      if (lane.conflicts.length && lane.conflicts[lane.conflicts.length - 1][2].conflict === c) continue;
      lane.conflicts.push([hexNumber(conflict.first), hexNumber(conflict.last),
                           { conflict: c, pair: other === undefined ? -1 : pairIndex.get(pairKey(side.patch, other)) ?? -1 }]);
    }
  });
  for (const lane of lanes) lane.conflicts.sort((a, b) => a[0] - b[0]);
  const firmware = outcome.firmwareFiles.map((name) => ({ name: pathText(name), stretches: [] }));
  const index = new Map(firmware.map((lane, i) => [lane.name, i]));
  for (const stretch of check.firmware) {
    const lane = firmware[index.get(pathText(stretch.file))];
    if (lane) lane.stretches.push([hexNumber(stretch.first), hexNumber(stretch.last), stretch.first + '-' + stretch.last]);
  }
  // --free: the erased runs that no patch file writes, a lane of their own.
  const free = (outcome.free || []).map((run) => {
    const first = hexNumber(run.first);
    const last = hexNumber(run.last);
    all.push([first, last]);
    return [first, last, run.first + '-' + run.last + ' (' + formatSize(run.size) + ' in ' + pathText(run.file) + ')'];
  }).sort((a, b) => a[0] - b[0]);
  return { check, lanes, firmware, free: outcome.free ? free : null, runs: merged(all), view: null, lanePage: 0 };
}

let strip = null;

function drawStrip() {
  const { check, lanes, firmware, free } = strip;
  const box = $('#strip-box');
  box.replaceChildren();
  const runs = strip.view ? strip.runs.filter(([first, last]) => last >= strip.view.first && first <= strip.view.last)
    .map(([first, last]) => [Math.max(first, strip.view.first), Math.min(last, strip.view.last)]) : strip.runs;
  if (runs.length === 0) {
    const none = document.createElement('p');
    none.className = 'none';
    none.textContent = 'The patch files write nothing.';
    box.append(none);
    $('#strip-tools').hidden = true;
    return;
  }
  const clusters = clustersOf(runs);
  const fromLane = strip.lanePage * STRIP.lanesShown;
  const shown = lanes.slice(fromLane, fromLane + STRIP.lanesShown);
  const top = 4;
  const LANE = STRIP.lane;
  const freeLanes = free ? 1 : 0;
  const laneCount = firmware.length + freeLanes + shown.length;
  const height = top + laneCount * LANE + 24;
  const svg = svgElement('svg', { id: 'strip', class: 'strip', viewBox: `0 0 ${STRIP.width} ${height}`, role: 'group',
                                  'aria-labelledby': 'strip-title' });
  const title = svgElement('title', { id: 'strip-title' });
  svg.append(title);
  const laneGroup = (key, className, label, y) => {
    const group = svgElement('g', { class: 'lane ' + className, 'data-lane': key });
    const text = svgElement('text', { x: STRIP.label - 8, y: y + LANE / 2 + 4, 'text-anchor': 'end', class: 'lane-label' }, label);
    text.append(cut(label, 24));
    group.append(text);
    for (const cluster of clusters) {
      group.append(svgElement('line', { x1: cluster.x, x2: cluster.x + cluster.width, y1: y + LANE / 2, y2: y + LANE / 2, class: 'lane-line' }));
    }
    svg.append(group);
    return group;
  };
  const rect = (bar, y, h, className, text) =>
    svgElement('rect', { x: bar.from.toFixed(2), y, width: (bar.to - bar.from).toFixed(2), height: h, class: className }, text);
  const listed = (whats, words, most = 4) =>
    whats.slice(0, most).map(words).join('; ') + (whats.length > most ? '; and ' + (whats.length - most).toLocaleString('en') + ' more' : '');
  let firmwareShown = 0;
  firmware.forEach((lane, i) => {
    const y = top + i * LANE;
    const group = laneGroup('firmware-' + i, 'firmware', lane.name, y);
    const bars = barsOf(lane.stretches, clusters);
    firmwareShown += bars.length;
    for (const bar of bars) group.append(rect(bar, y + 4, LANE - 8, 'stretch', lane.name + ' holds ' + listed(bar.whats, (what) => what)));
  });
  let freeShown = 0;
  if (free) {
    const y = top + firmware.length * LANE;
    const group = laneGroup('free', 'free', 'free space', y);
    const bars = barsOf(free, clusters);
    freeShown = bars.length;
    for (const bar of bars) group.append(rect(bar, y + 4, LANE - 8, 'stretch', 'Free: ' + listed(bar.whats, (what) => what)));
  }
  let marks = 0;
  shown.forEach((lane, i) => {
    const p = fromLane + i;
    const y = top + (firmware.length + freeLanes + i) * LANE;
    const group = laneGroup('patch-' + p, 'writes', lane.name, y);
    // A conflict under the writes it is about, the height of the lane, so
    // that the writes stay to be seen over it; a link to its pair's row.
    for (const bar of barsOf(lane.conflicts, clusters)) {
      const first = bar.whats[0];
      const words = (what) => {
        const conflict = check.conflicts[what.conflict];
        const others = conflict.writes.filter((side) => sideKey(side) !== p).map((side) => sideName(check, side));
        return conflict.first + '-' + conflict.last + ' with ' + others.join(', ');
      };
      const text = lane.name + ' conflicts at ' + listed(bar.whats, words) + '. Go to the pair.';
      const link = svgElement('a', { href: '#pair-' + first.pair, class: 'conflict-link', 'aria-label': text });
      link.append(rect(bar, y + 1, LANE - 2, 'conflict', text));
      link.addEventListener('click', (event) => { event.preventDefault(); if (first.pair >= 0) goToPair(first.pair); });
      group.append(link);
      ++marks;
    }
    for (const bar of barsOf(lane.writes, clusters)) {
      group.append(rect(bar, y + 5, LANE - 10, 'stretch', lane.name + ' writes ' +
        listed(bar.whats, (w) => 'line ' + check.patches[p].writes[w].line + ' at ' + check.patches[p].writes[w].address)));
    }
  });
  const axisY = top + laneCount * LANE + 16;
  clusters.forEach((cluster, i) => {
    const ends = cluster.width > 150 ? [[cluster.x, 'start', cluster.first], [cluster.x + cluster.width, 'end', cluster.last]]
      : [[cluster.x + cluster.width / 2, 'middle', cluster.first]];
    for (const [at, anchor, value] of ends) {
      const text = svgElement('text', { x: at.toFixed(2), y: axisY, 'text-anchor': anchor, class: 'axis' });
      text.textContent = address8(value);
      svg.append(text);
    }
    if (i > 0) {
      const mark = svgElement('text', { x: (cluster.x - STRIP.gap / 2).toFixed(2), y: top + laneCount * LANE / 2, 'text-anchor': 'middle', class: 'axis gap' });
      mark.textContent = '⋮';
      svg.append(mark);
    }
  });
  // The text alternative says what the strip shows in a few sentences:
  // the tables and the list above say it all in words.
  const range = clusters.length === 1 ? address8(clusters[0].first) + ' to ' + address8(clusters[0].last)
    : clusters.length + ' clusters from ' + address8(clusters[0].first) + ' to ' + address8(clusters[clusters.length - 1].last);
  title.textContent = 'Where the patch files write: ' + range +
    (strip.view ? ' (zoomed into ' + address8(strip.view.first) + '-' + address8(strip.view.last) + ')' : '') +
    '; lanes of patch files ' + (fromLane + 1) + ' to ' + (fromLane + shown.length) + ' of ' + lanes.length +
    (firmware.length ? '; the firmware files hold ' + count(firmwareShown, 'stretch', 'stretches') + ' there' : '') +
    (free ? '; ' + count(freeShown, 'stretch', 'stretches') + ' of free space, no patch file writes there' : '') +
    '; ' + (marks ? count(marks, 'conflict mark') + ' in these lanes, each a link to its pair of files in the table Conflicting pairs'
      : 'no conflict in these lanes') + '.';
  box.append(svg);
  showStripTools(clusters);
}

// The strip's controls: zoom into a cluster or back out, and the pages of
// its lanes.
function showStripTools(clusters) {
  const tools = $('#strip-tools');
  tools.hidden = false;
  const button = (text, label, action, disabled = false) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = text;
    if (label) b.setAttribute('aria-label', label);
    b.disabled = disabled;
    b.addEventListener('click', () => { action(); drawStrip(); });
    return b;
  };
  const zoom = document.createElement('span');
  zoom.className = 'zoom';
  if (strip.view) zoom.append(button('Whole range', 'Show the whole range again', () => { strip.view = null; }));
  if (clusters.length > 1) {
    zoom.append('Zoom into: ');
    for (const cluster of clusters) {
      zoom.append(button(address8(cluster.first) + '-' + address8(cluster.last), 'Zoom into ' + address8(cluster.first) + ' to ' + address8(cluster.last),
                         () => { strip.view = { first: cluster.first, last: cluster.last }; }));
    }
  }
  const pages = Math.ceil(strip.lanes.length / STRIP.lanesShown);
  const lanesBox = document.createElement('span');
  lanesBox.className = 'lane-pages';
  if (pages > 1) {
    const from = strip.lanePage * STRIP.lanesShown;
    lanesBox.append(button('Earlier lanes', '', () => { --strip.lanePage; }, strip.lanePage === 0),
                    ' patch files ' + (from + 1) + '–' + Math.min(from + STRIP.lanesShown, strip.lanes.length) + ' of ' + strip.lanes.length + ' ',
                    button('Later lanes', '', () => { ++strip.lanePage; }, strip.lanePage === pages - 1));
  }
  tools.replaceChildren(zoom, lanesBox);
}

// The free space found with --free, in words: how much, and the largest run.
function showFree(free) {
  const summary = $('#free-summary');
  summary.hidden = !free;
  if (!free) return;
  if (free.length === 0) {
    summary.textContent = 'No free space: no run of erased bytes (FF) that no patch file writes.';
    return;
  }
  const bytes = free.reduce((sum, run) => sum + run.size, 0);
  const largest = free[0];  // largest first
  summary.textContent = 'Free space (green on the strip): ' + count(free.length, 'run') + ' of erased bytes (FF) that no patch file writes, ' +
    formatSize(bytes) + ' in all; the largest ' + largest.first + '-' + largest.last + ' (' + formatSize(largest.size) + ' in ' +
    pathText(largest.file) + ').';
}

// Builds the check view in steps; resolves to a summary for the announcement.
async function showCheck(outcome, token) {
  try {
    const files = await showCheckedFiles(outcome.check, token);
    const pairs = await showPairs(outcome.check, token);
    showFirmwareBlocks(outcome);
    showFree(outcome.free);
    strip = await stripData(outcome, token);
    drawStrip();
    $('#checked').hidden = false;
    return count(outcome.check.patches.length, 'patch file') + (files ? ': ' + files : '') + '. ' + pairs;
  } catch (error) {
    if (error instanceof Cancelled) return '';
    throw error;
  }
}

// ---- an apply run

// The console's lines of an apply that say what became of a file or a copy
// as asked; every other line is about why nothing was written.
const APPLY_WENT_WELL = new Set(['apply-applied', 'apply-undone', 'apply-already', 'undo-already', 'apply-wrote',
                                 'apply-nothing-changed']);

// Each patch file's verdict before and after and what was done with it;
// a refusal in the check's words. Returns what is added to the announcement.
function showApplied(apply) {
  const files = apply.files.map((file) =>
    rowOf([pathText(file.file), file.direction, file.before, file.after, file.action],
          ['', '', 'verdict ' + (PASSING.has(file.before) ? 'ok' : 'failed'), 'verdict', file.action === 'refused' ? 'verdict failed' : '']));
  $('#apply-files').tBodies[0].replaceChildren(...files);
  const refusal = (apply.lines || []).filter((line) => !APPLY_WENT_WELL.has(line.kind));
  $('#apply-refusal-lines').replaceChildren(...refusal.map((line) => {
    const item = document.createElement('li');
    item.textContent = line.text.trim();
    return item;
  }));
  $('#apply-refusal').hidden = refusal.length === 0;
  $('#applied').hidden = false;
  return refusal.length ? ' ' + refusal[refusal.length - 1].text.trim() + '.' : '';
}

// ---- a port run

const PORT_REASONS = {
  'not-found': 'not found',
  candidates: 'several candidates',
  'old-bytes-differ': 'the old bytes differ there',
  reference: 'a reference with no certain place',
  'no-free-space': 'no free space for it',
  unreadable: 'the old firmware cannot be read there',
};

// A row for each record: where it was and where it goes, or why it has no
// certain place. Returns what is added to the announcement.
function showPorted(port) {
  const records = port.records;
  const ported = records.filter((record) => record.status === 'ported').length;
  const rows = records.map((record) => {
    let reason = record.reason ? PORT_REASONS[record.reason] || record.reason : '';
    if (record.reason === 'reference' && record.reference) reason += ': ' + record.reference;
    return rowOf([record.line, record.from, record.to || '—', record.status, reason, record.candidates.join(', ')],
                 ['number', 'address', 'address', 'verdict ' + (record.status === 'ported' ? 'ok' : 'failed'), 'problem', 'address']);
  });
  $('#port-records').tBodies[0].replaceChildren(...rows);
  $('#port-records').hidden = records.length === 0;
  const summary = port.verdict === 'applies' || port.verdict === 'applied'
    ? ported + ' of ' + count(records.length, 'record') + ' ported' +
      (port.written ? ': ' + pathText(port.written) + ' written.' : ported === records.length ? '.' : '; nothing written.')
    : pathText(port.file) + ' does not fit the firmware it was made for (' + port.verdict + '); nothing ported.';
  $('#port-summary').textContent = summary;
  $('#ported').hidden = false;
  return ' ' + summary;
}

showMode();
showChosen();
prepareWorker();
