'use strict';
// The scripts that the documents show for the API, run as they are written
// there (an ES module and CommonJS each), in a folder with the bundled
// example and the installed package: each must print what the command
// prints with --explain, write its patch file and end with its status.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');
const { packageDir, examples, scratch, runNative } = require('./helpers.js');

const readmes = {
  'docs/node-and-browser.md': path.join(__dirname, '..', '..', 'docs', 'node-and-browser.md'),
  'npm/README.md': path.join(__dirname, '..', 'README.md'),
};

// The indented code blocks of a Markdown file, as text.
function codeBlocks(markdown) {
  const blocks = [];
  let block = null;
  let blank = 0;
  for (const line of markdown.split('\n')) {
    if (line.startsWith('    ')) {
      if (!block) block = [];
      while (blank > 0) { block.push(''); --blank; }
      block.push(line.slice(4));
    } else if (line.trim() === '' && block) {
      ++blank;
    } else {
      if (block) blocks.push(block.join('\n') + '\n');
      block = null;
      blank = 0;
    }
  }
  if (block) blocks.push(block.join('\n') + '\n');
  return blocks;
}

// The scripts: a block that starts by loading the package is one; a block
// that says it goes on "in the module above" is added to the one before.
function scripts(markdown) {
  const found = [];
  for (const block of codeBlocks(markdown)) {
    if (block.startsWith("import { run } from 'brenvik';")) found.push({ kind: 'mjs', text: block });
    else if (block.startsWith("const { run } = require('brenvik');")) found.push({ kind: 'cjs', text: block });
    else if (block.startsWith('// in the module above')) found.filter((script) => script.kind === 'mjs').pop().text += '\n' + block;
  }
  return found;
}

test('the READMEs\' scripts run as written, as an ES module and from CommonJS', async (t) => {
  const expected = (() => {
    const dir = scratch(t);
    for (const name of ['patch.elf', 'firmware.bin']) fs.copyFileSync(path.join(examples, name), path.join(dir, name));
    const native = runNative(dir, ['-epatch.elf', '-ffirmware.bin', '-v', '--explain', '--outcome=outcome.json']);
    const outcome = JSON.parse(fs.readFileSync(path.join(dir, 'outcome.json'), 'utf8'));
    assert.ok(outcome.notes.length > 0, 'the example has notes to show');
    return {
      status: native.status,
      stdout: native.console + `${outcome.spans.length} spans, ${outcome.written.length} patch file(s)\n`,
      patch: fs.readFileSync(path.join(dir, 'out.vkp')),
    };
  })();
  for (const [readme, file] of Object.entries(readmes)) {
    const found = scripts(fs.readFileSync(file, 'utf8'));
    assert.deepStrictEqual(found.map((script) => script.kind), ['mjs', 'cjs'], `${readme}: the scripts`);
    for (const script of found) {
      await t.test(`${readme}, ${script.kind}`, (t) => {
        const dir = scratch(t);
        for (const name of ['patch.elf', 'firmware.bin']) fs.copyFileSync(path.join(examples, name), path.join(dir, name));
        fs.mkdirSync(path.join(dir, 'node_modules'));
        fs.symlinkSync(packageDir, path.join(dir, 'node_modules', 'brenvik'), 'dir');
        fs.writeFileSync(path.join(dir, `script.${script.kind}`), script.text);
        const ran = spawnSync(process.execPath, [`script.${script.kind}`], { cwd: dir, encoding: 'utf8' });
        assert.strictEqual(ran.stderr, '');
        assert.strictEqual(ran.stdout, expected.stdout);
        assert.strictEqual(ran.status, expected.status);
        assert.ok(fs.readFileSync(path.join(dir, 'out.vkp')).equals(expected.patch), 'out.vkp differs from the native one');
      });
    }
  }
});
