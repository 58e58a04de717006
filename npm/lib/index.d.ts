// Types for brenvik's in-memory API (lib/index.js).

/** What one run of the tool is given. */
export interface RunOptions {
  /**
   * The command line, without the program name: for example
   * `["-epatch.elf", "-ffirmware.bin", "-v"]`.
   */
  args: string[];
  /**
   * The input files by name, relative to the directory the tool runs in
   * ("fw/phone_app.cxc" makes the folder "fw"). A string is taken as UTF-8
   * text.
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
 */
export function run(options: RunOptions): Promise<RunResult>;
