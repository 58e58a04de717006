// The page: collects the files and options, has the worker run brenvik on
// them exactly as the command line would (the same arguments, the files
// under their own names in one directory), and shows what came back.

const $ = (selector) => document.querySelector(selector);

const state = {
  elf: null,          // File
  firmware: [],       // [{ file: File, base: '' }], in -f order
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

function addFirmware(files) {
  for (const file of files) {
    // One name, one file, as in a directory: a file of the same name replaces the earlier one.
    const same = state.firmware.findIndex((entry) => entry.file.name === file.name);
    if (same >= 0) state.firmware[same].file = file;
    else state.firmware.push({ file, base: '' });
  }
}

$('#elf').addEventListener('change', (event) => {
  state.elf = event.target.files[0] || null;
  showChosen();
});

$('#firmware').addEventListener('change', (event) => {
  state.firmware = [];
  addFirmware(event.target.files);
  showChosen();
});

async function isElf(file) {
  const magic = new Uint8Array(await file.slice(0, 4).arrayBuffer());
  return magic.length === 4 && magic[0] === 0x7f && magic[1] === 0x45 && magic[2] === 0x4c && magic[3] === 0x46;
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
document.addEventListener('drop', async (event) => {
  event.preventDefault();
  dropzone.classList.remove('over');
  const dropped = Array.from(event.dataTransfer.files);
  const firmware = [];
  let elves = 0;
  for (const file of dropped) {
    if (await isElf(file)) {
      state.elf = file;
      $('#elf').value = '';
      ++elves;
    } else {
      firmware.push(file);
    }
  }
  if (firmware.length) $('#firmware').value = '';
  addFirmware(firmware);
  showChosen();
  showError(elves > 1 ? 'Several ELF files were dropped; the last one, ' + state.elf.name + ', is used.' : '');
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

// The files by name as the tool sees them in its directory, and its
// arguments; or a problem that keeps the run from starting.
function plan() {
  if (!state.elf) return { problem: 'Choose the ELF file with the patch.' };
  if (state.firmware.length === 0) return { problem: 'Choose one or more firmware files.' };
  const inputs = [];
  const taken = new Map();
  const add = (name, file) => {
    const earlier = taken.get(name);
    if (earlier !== undefined) {
      if (typeof earlier !== 'string' && typeof file !== 'string' && sameFile(earlier, file)) return null;
      return 'Two different files are named ' + name + ': rename one of them.';
    }
    taken.set(name, file);
    inputs.push({ name, file });
    return null;
  };
  const args = [];
  let problem = add(state.elf.name, state.elf);
  args.push('-e' + state.elf.name);
  for (const entry of state.firmware) {
    problem = problem || baseProblem(entry) || add(entry.file.name, entry.file);
    if (entry.base.trim() !== '') args.push('--base=' + entry.base.trim());
    args.push('-f' + entry.file.name);
  }
  if ($('#version').checked) args.push('-v');
  const header = headerChoice();
  if (header === 'file') {
    const file = $('#header-file').files[0];
    if (!file) return { problem: 'Choose the header file, or no header.' };
    problem = problem || add(file.name, file);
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

function shellWord(word) {
  return /^[\w@%+=:,./-]+$/.test(word) ? word : "'" + word.replace(/'/g, "'\\''") + "'";
}

function showCommand() {
  const planned = plan();
  // The command line the page runs, or what is missing before it can run.
  $('#command').textContent = planned.args ? '$ brenvik ' + planned.args.map(shellWord).join(' ') : planned.problem;
  $('#generate').disabled = running !== null || !planned.args;
}

// ---- running ----------------------------------------------------------------

let worker = null;
let running = null;   // the number of the run in progress, or null
let runs = 0;
let urls = [];        // object URLs of the shown results, revoked when they go

function startWorker() {
  worker = new Worker('worker.js');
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
  $('#results').hidden = true;
  $('#status').textContent = '';
  $('#status').className = 'status';
  $('#console').textContent = '';
  $('#files').replaceChildren();
  $('#zip-line').hidden = true;
  $('#zip').removeAttribute('href');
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

function finish(errorMessage) {
  running = null;
  $('#progress-box').hidden = true;
  $('#cancel').hidden = true;
  if (errorMessage) showError(errorMessage);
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
  if (!worker) startWorker();
  running = ++runs;
  startedAt = performance.now();
  runPlan = planned;
  $('#cancel').hidden = false;
  showCommand();
  showProgress('Reading the files…', 0);
  worker.postMessage({ run: running, args: planned.args, inputs: planned.inputs });
});

$('#cancel').addEventListener('click', () => {
  stopWorker();
  finish('Cancelled.');
});

let startedAt = 0;
let runPlan = null;   // what the run in progress was given

function onWorkerMessage(message) {
  if (message.run !== running) return;  // from a run that was cancelled
  if (message.type === 'progress') {
    if (message.stage === 'read') {
      const mib = (bytes) => (bytes / 1048576).toFixed(1);
      showProgress('Reading the files: ' + mib(message.loaded) + ' of ' + mib(message.total) + ' MiB',
                   message.total ? message.loaded / message.total : 1);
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
function showNotes(notes) {
  const list = $('#note-list');
  for (const note of notes) {
    const item = document.createElement('li');
    item.textContent = note;
    list.append(item);
  }
  $('#notes').hidden = notes.length === 0;
}

function blobLink(link, bytes, name) {
  const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  urls.push(url);
  link.href = url;
  link.download = name;
}

function showResult(result, milliseconds) {
  $('#results').hidden = false;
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
    const base = runPlan.inputs[0].name.replace(/\.[^.]*$/, '') || 'patch';
    blobLink($('#zip'), result.zip, base + '-vkp.zip');
    $('#zip-size').textContent = formatSize(result.zip.length);
    $('#zip-line').hidden = false;
  }
  if (runPlan.args.includes('--map') && result.outcome) showMap(result.outcome.spans);
}

showChosen();
