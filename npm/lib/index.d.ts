// Types for brenvik's in-memory API (lib/index.js).

/** What one run of the tool is given. Other keys are refused. */
export interface RunOptions {
  /**
   * The command line, without the program name: for example
   * `["-epatch.elf", "-ffirmware.bin", "-v"]`; none when not given.
   * An `--out-dir=` must lead to a folder among `files` (such as
   * `--out-dir=patches` with a file `patches/.keep`): one that leads
   * elsewhere (`--out-dir=/tmp`, `--out-dir=..`) is refused with a
   * `RangeError`, since the result could not return what it wrote there.
   */
  args?: string[];
  /**
   * The input files by name, relative to the directory the tool runs in
   * ("fw/phone_app.cxc" makes the folder "fw"). A string is taken as UTF-8
   * text. The arrays are handed to the tool as they are, without a copy,
   * and never written; leave them unchanged until the promise settles.
   */
  files?: Record<string, Uint8Array | string>;
  /**
   * The WebAssembly module to run: compiled, as bytes or as a URL. By
   * default `brenvik-api.wasm` beside `index.js` (Node) or beside the
   * worker's script (browser), compiled once and then reused.
   */
  wasm?: WebAssembly.Module | BufferSource | string | URL;
}

/** What one run gave back. */
export interface RunResult {
  /** The exit status: 0 when every patch file was written whole, else 1. */
  status: number;
  /** Everything the tool printed (banner, messages, `--map`, `--help`), as text. */
  console: string;
  /**
   * The files the run created or changed, by name relative to the
   * directory it ran in: the patch files (`out.vkp`, `out1.vkp`, ... or
   * `patches/out.vkp` with `--out-dir=patches`).
   */
  files: Record<string, Uint8Array>;
}

/**
 * Runs brenvik in memory. Each call gets a fresh instance with a file system
 * of its own; calls share no state and may run at the same time.
 *
 * Rejects with a `TypeError` that names the argument when `options`, `args`,
 * `files` or `wasm` is not of the kind described above (`run(null)`, an
 * argument that is not a string, contents that are neither bytes nor text,
 * an unknown option), and with a `RangeError` for an `--out-dir=` that
 * leads outside the run's files.
 */
export function run(options: RunOptions): Promise<RunResult>;
