// Types for brenvik's in-memory API (lib/index.js; lib/index.mjs as an ES
// module).

/** What one run of the tool is given. Other keys are refused. */
export interface RunOptions {
  /**
   * The command line, without the program name: for example
   * `["-epatch.elf", "-ffirmware.bin", "-v"]`; none when not given.
   * An `--out-dir=` must lead to a folder among `files` (such as
   * `--out-dir=patches` with a file `patches/.keep`): one that leads
   * elsewhere (`--out-dir=/tmp`, `--out-dir=..`) is refused with a
   * `RangeError`, since the result could not return what it wrote there.
   * `--names` adds the names of sections and symbols (comment lines in the
   * patch files, `name` in each of the outcome's spans) as on the command
   * line. `run()` adds `--outcome=` itself, after these arguments, unless
   * they give one: then that file is written as they ask, and read back;
   * one that names a device (`--outcome=/dev/null`), where the outcome
   * could not be read back, is refused with a `RangeError`. An argument
   * holding NUL or a lone surrogate (text with no UTF-8 form) is a
   * `TypeError`.
   */
  args?: string[];
  /**
   * The input files by name, relative to the directory the tool runs in
   * (the ELF file, the firmware files, a header file, the patch files that
   * `--check=` names, by file or by folder: "fw/phone_app.cxc" makes the
   * folder "fw"; a name holding a lone
   * surrogate is a `TypeError`). A string is taken as UTF-8 text. The
   * arrays are handed to the tool as they are, without a copy: it reads
   * them where they are, and never writes them; leave them unchanged until
   * the promise settles.
   */
  files?: Record<string, Uint8Array | string>;
  /**
   * The WebAssembly module to run: compiled, as bytes or as a URL. By
   * default `brenvik-api.wasm` beside `index.js` (Node) or beside the
   * worker's script (browser), compiled once and then reused.
   */
  wasm?: WebAssembly.Module | BufferSource | string | URL;
}

// In the outcome, file names are as given on the command line, with control
// characters written as `\xHH`.

/** An address: upper-case hexadecimal without `0x`, such as "A0000400". */
export type Address = string;

/** How the run ended. */
export type RunEnd =
  | 'walked'             // the walk ran (its `stop` says whether it ended early)
  | 'help'               // -h or --help: the usage text
  | 'version'            // --version
  | 'bad-argument'       // an argument the tool does not take (`refused` names it)
  | 'unreadable'         // an input that cannot be read or recognised (`refused`)
  | 'no-such-directory'  // an --out-dir= that is no directory (`refused`)
  | 'nothing-to-patch'   // no ELF file or no firmware file: the usage text
  | 'checked'            // --check= without -e (or without -f): the patch files were checked, nothing written
  | 'conflict'           // -e with --check=: the patch conflicts with a patch file checked; nothing written
  | 'checked-unreadable' // -e with --check=: a patch file checked cannot be read; nothing written
  | 'outcome-over-input' // --outcome= names an input file: nothing read, nothing written
  | 'applied'            // --apply= or --undo=: the patched copies written, or refused with nothing written (`apply`)
  | 'free-listed'        // --free without -e: the free space listed (`free`)
  | 'port-incomplete'    // --port= without -f or without --onto=: nothing to port between
  | 'port-does-not-fit'  // --port=: the patch does not fit the -f firmware; nothing written (`port.verdict`)
  | 'port-refused'       // --port=: a record has no certain place in the new firmware; nothing written
  | 'ported';            // --port=: every record ported (`port.written`: the ported file, or null when it could not be written)

/** The argument that ended the run before the walk. */
export interface RefusedArgument {
  /** Its number on the command line, counting from 1. */
  argument: number;
  kind: 'elf' | 'firmware' | 'header' | 'out-dir' | 'check' | 'apply' | 'undo' | 'port' | 'onto' | 'bad-argument';
  /** The file or directory it names; the whole argument for a bad one. */
  value: string;
}

/** How the walk stopped early. */
export interface WalkStop {
  /**
   * `no-patch-file`: a line whose addresses no firmware file holds came
   * before any patch file; `firmware-unreadable`: a firmware file could not
   * be read during the walk; `would-overwrite`: a patch file name names an
   * input file; `write-failed`: a patch file could not be written.
   */
  kind: 'no-patch-file' | 'firmware-unreadable' | 'would-overwrite' | 'write-failed';
  /** The file concerned (empty for `no-patch-file`). */
  file: string;
  /** For `no-patch-file`: the line, its first address and its byte count. */
  line?: string;
  address?: Address;
  count?: number;
}

/** Consecutive addresses written from one segment into one opening of one patch file: one line of `--map`. */
export interface Span {
  patchFile: string;
  /** Which opening of a patch file, counting from 0, in the order of the walk. */
  opening: number;
  /** The ELF segment, counting from 0. */
  segment: number;
  first: Address;
  last: Address;
  /** How many old bytes were read from the firmware file, and how many are the fill byte. */
  read: number;
  fill: number;
  firmwareFile: string;
  /**
   * With `--names` when the ELF file's names could be read: the name the
   * span lies in (the last at or below `first`, else the first within it),
   * or "" when none.
   */
  name?: string;
}

/** Consecutive addresses whose old bytes are the fill byte for one reason. */
export interface FillRange {
  first: Address;
  count: number;
  /** No block holds them, or they lie past the end of the firmware file that holds them. */
  reason: 'no-block' | 'past-file-end';
  /** For `past-file-end`: that file. */
  firmwareFile?: string;
}

/** A patch file written whole under its name. */
export interface WrittenPatchFile {
  patchFile: string;
  firmwareFile: string;
  lines: number;
  bytes: number;
}

/** A block not added because a block of a firmware file given before it starts at the same address. */
export interface DroppedBlock {
  address: Address;
  size: number;
  firmwareFile: string;
  keptBy: string;
}

/** The run's outcome: the JSON object `--outcome=` writes, parsed. */
export interface Outcome {
  status: number;
  end: RunEnd;
  /** The console text after the banner. */
  message: string;
  refused: RefusedArgument | null;
  /** The firmware files, in the order given. */
  firmwareFiles: string[];
  stop: WalkStop | null;
  spans: Span[];
  fills: FillRange[];
  written: WrittenPatchFile[];
  dropped: DroppedBlock[];
  /** What `--explain` prints, one note a value: see `Note`. */
  notes: Note[];
  /** With `--check=` only: the patch files checked, their conflicts and the firmware's blocks. */
  check?: CheckResult;
  /** With `--apply=` or `--undo=`: what became of each patch file, and each patched copy written. */
  apply?: ApplyResult;
  /**
   * With `--free` and firmware files: the runs of erased bytes (FF) that no
   * patch file given writes, largest first; with `--free=SIZE`, the lowest
   * run that holds SIZE bytes, or none.
   */
  free?: FreeRun[];
  /** With `--port=`: each record of the patch, ported or refused. */
  port?: PortResult;
}

/** One patch file given with `--apply=` or `--undo=`, up to the first refused. */
export interface AppliedPatchFile {
  file: string;
  direction: 'apply' | 'undo';
  /** Its verdict on the firmware as the files before it left it, and after it. */
  before: CheckVerdict;
  after: CheckVerdict;
  /**
   * `written`: applied (or undone); `already-done`: applied already (or,
   * undoing, not applied), skipped; `refused`: the run ends, nothing written.
   */
  action: 'written' | 'already-done' | 'refused';
}

/** A patched copy of a firmware file: `NAME.patched.EXT`, among the result's `files`. */
export interface PatchedImage {
  file: string;
  firmwareFile: string;
  /** How many bytes differ from the firmware file's. */
  changed: number;
}

export interface ApplyResult {
  files: AppliedPatchFile[];
  /** Empty when the run was refused: nothing is written then. */
  written: PatchedImage[];
  /**
   * The lines the console prints of it, as notes: each file as it went
   * (`apply-applied`, `apply-already`, ...), a refused one in the check's
   * words (`check-patch` and its problems, then `apply-refused`), then the
   * copies written (`apply-wrote`) or why none was.
   */
  lines: Note[];
}

/** A run of erased bytes that no patch file given writes. */
export interface FreeRun {
  file: string;
  first: Address;
  last: Address;
  /** In bytes. */
  size: number;
}

/** Why a record has no certain place in the new firmware. */
export type PortReason =
  | 'not-found'        // its old bytes and their neighbourhood stand nowhere there
  | 'candidates'       // several places stand as well (see `candidates`)
  | 'old-bytes-differ' // its place was found, but its old bytes differ there
  | 'reference'        // a reference in its new bytes (`reference`) has no certain place
  | 'no-free-space'    // a body in free space finds no free run that holds it
  | 'unreadable';      // the old firmware cannot be read there

export interface PortedRecord {
  /** The patch file and the record's line in it. */
  file: string;
  line: number;
  /** Its address in the old firmware, and in the new one (null when refused). */
  from: Address;
  to: Address | null;
  /** Its old and new bytes in hexadecimal, as the ported file writes them. */
  old: string;
  new: string;
  status: 'ported' | 'refused';
  reason: PortReason | null;
  /** With `reference`: the address the record refers to. */
  reference?: Address;
  /** With `candidates`: up to three of the places found. */
  candidates: Address[];
}

export interface PortResult {
  /** The patch file given with `--port=`, and its verdict on the `-f` firmware. */
  file: string;
  verdict: CheckVerdict;
  /** The ported file written (`out.vkp`, among the result's `files`), or null. */
  written: string | null;
  /** In the patch file's order; empty when the patch does not fit the old firmware. */
  records: PortedRecord[];
}

/** How a patch file checked stands: see "Checking patch files" in docs/command-line.md. */
export type CheckVerdict =
  | 'valid'                 // without firmware files: no error
  | 'invalid'               // the file has an error
  | 'applies'               // every write finds its old bytes
  | 'applied'               // every write finds its new bytes
  | 'partly applied'        // some find their old bytes, others their new bytes
  | 'does not fit'          // a write finds neither
  | 'outside the firmware'  // a write reaches an address no firmware file holds
  | 'old bytes unknown'     // a record without old data whose new bytes are not there
  | 'for another firmware file'; // a directive names a firmware file the run was not given

/** An error or warning of a patch file; line 0 is the whole file. */
export interface CheckDiagnostic {
  /** What the reader found, by name: 'placeholder', 'old-longer-than-new', 'trailing-comma', ... */
  kind: string;
  line: number;
  column: number;
  message: string;
}

/** One write of a patch file: a record's addresses and bytes. */
export interface CheckWrite {
  line: number;
  /** Eight hexadecimal digits. */
  address: Address;
  /** The old bytes as hexadecimal digits, or null when the record gives none. */
  old: string | null;
  new: string;
  /** With firmware files: what the firmware holds there. */
  firmware?: { old: boolean; new: boolean; other: boolean; outside: boolean };
}

export interface CheckedPatchFile {
  file: string;
  /** No error. */
  valid: boolean;
  verdict: CheckVerdict;
  errors: CheckDiagnostic[];
  warnings: CheckDiagnostic[];
  /** The first record with each kind of problem the file has; the first decides the verdict. */
  problems: CheckProblem[];
  /** Every write, in file order. */
  writes: CheckWrite[];
}

/** One kind of problem of a patch file, at the first record that has it. */
export interface CheckProblem {
  kind: 'other-firmware' | 'outside' | 'contradiction' | 'does-not-fit' | 'old-unknown';
  line: number;
  /** Where (eight hexadecimal digits). */
  address: Address;
  /** other-firmware: the name the directive gives. */
  directive?: string;
  /** contradiction: the line of the earlier record whose bytes the old bytes contradict. */
  earlierLine?: number;
  /** contradiction, does-not-fit: up to 16 bytes from `address`, in hex: what the record expects, what is there. */
  expected?: string;
  found?: string;
}

/**
 * A stretch of addresses where writes put different bytes. In the stretch
 * form every write that touches the stretch is listed (two or more); an
 * outcome without `pairs` lists the two writes of one conflict.
 */
export interface CheckConflict {
  /** The stretch's first and last address (eight hexadecimal digits). */
  first: Address;
  last: Address;
  /** Indexes into `patches` and their `writes`; `segment` for the patch being made (with `-e`). */
  writes: CheckConflictSide[];
  /** With `-e`: the patch's section or symbol there, when the ELF file has one. */
  name?: string;
}

export type CheckConflictSide = { patch: number; write: number } | { segment: number };

/** Two files that write different bytes somewhere: one entry for each such pair. */
export interface CheckPair {
  /** The two files' records at `first`, as in `CheckConflict.writes`. */
  writes: [CheckConflictSide, CheckConflictSide];
  /** The count of addresses where their bytes differ. */
  places: number;
  /** The first of them (eight hexadecimal digits). */
  first: Address;
}

/** Consecutive addresses that one firmware file's blocks hold. */
export interface FirmwareStretch {
  file: string;
  first: Address;
  last: Address;
}

export interface CheckResult {
  /** One per patch file, in the order given (a folder's files in name order). */
  patches: CheckedPatchFile[];
  conflicts: CheckConflict[];
  /** One entry for each pair of files that write different bytes; an outcome of an older brenvik has none (and `lines`). */
  pairs?: CheckPair[];
  /** With firmware files: where their blocks lie, in address order; else empty. */
  firmware: FirmwareStretch[];
  /** The lines the console printed of the check, as notes; absent where the outcome has `pairs`. */
  lines?: Note[];
}

/**
 * One note of a run: its kind (`"dump-needs-base"`, `"wrote"`, ...), its
 * fields by name (paths and words as strings, addresses as strings of
 * eight upper-case hexadecimal digits, bytes as strings of two digits a
 * byte, every other number (counts, offsets, sizes) as a number, address
 * ranges as `{first, last}` lists) and `text`, the line `--explain` prints
 * without "note: ".
 */
export interface Note {
  kind: string;
  /** A warning, or a note. */
  severity: 'note' | 'warning';
  /** A detail of the note before it (indented under it on the console). */
  attached: boolean;
  text: string;
  [field: string]: unknown;
}

/** What one run gave back. */
export interface RunResult {
  /**
   * The exit status: 0 when every patch file was written whole (with
   * `--check=` and no `-e`: when every patch file checked is `valid`,
   * `applies` or `applied` and none conflicts; with `--apply=` or
   * `--undo=`: when the copies were written; with `--port=`: when every
   * record was ported and the file written), else 1.
   */
  status: number;
  /** Everything the tool printed (banner, messages, `--map`, `--help`), as text. */
  console: string;
  /**
   * The files the run created or changed, by name relative to the
   * directory it ran in: the patch files (`out.vkp`, `out1.vkp`, ... or
   * `patches/out.vkp` with `--out-dir=patches`); with `--apply=` or
   * `--undo=` the patched copies of the firmware files
   * (`firmware.patched.bin`); with `--port=` the ported patch file
   * (`out.vkp`).
   */
  files: Record<string, Uint8Array>;
  /**
   * How the run ended and what it did (`--outcome=`'s JSON form). `null`
   * only when `args` give an `--outcome=` file that could not be written
   * (the console then says so).
   */
  outcome: Outcome | null;
  /**
   * The text of each of `outcome.notes` (empty when `outcome` is null):
   * what `--explain` would add to the console, without "note: ", whether
   * or not `args` ask for it.
   */
  notes: string[];
}

/**
 * Runs brenvik in memory. Each call gets a fresh instance with a file system
 * of its own; calls share no state and may run at the same time. In Node
 * each runs in a worker thread of its own, so the caller's event loop goes
 * on however long the run takes.
 *
 * Rejects with a `TypeError` that names the argument when `options`, `args`,
 * `files` or `wasm` is not of the kind described above (`run(null)`, an
 * argument that is not a string, an argument or a file name holding NUL or
 * a lone surrogate, contents that are neither bytes nor text, an unknown
 * option), and with a `RangeError` for an `--out-dir=` that leads outside
 * the run's files or an `--outcome=` that names a device.
 */
export function run(options: RunOptions): Promise<RunResult>;
