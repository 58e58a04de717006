// System calls that the WebAssembly builds answer differently from
// emscripten's defaults. Linked in with --js-library.
mergeInto(LibraryManager.library, {
  // Whether standard output is a terminal. The command under Node writes to
  // the process's own standard output, which Node can tell; the in-memory
  // API and the page collect the text, which is never one.
  brenvik_console_is_terminal: function() {
#if NODERAWFS
    return require('tty').isatty(1) ? 1 : 0;
#else
    return 0;
#endif
  },

  // The host system's number for an errno value of emscripten's (whose
  // ENOENT is 44, where Linux and macOS have 2): the same error by name in
  // Node's table of the host's numbers. In a browser there is no host
  // system, and no number (0: the reason is told by its words alone).
  brenvik_host_error_number__deps: ['$ERRNO_CODES'],
  brenvik_host_error_number: function(code) {
#if ENVIRONMENT_MAY_BE_NODE
    if (ENVIRONMENT_IS_NODE) {
      var host = require('os').constants.errno;
      for (var name in ERRNO_CODES) {
        if (ERRNO_CODES[name] === code && name in host) return host[name];
      }
    }
#endif
    return 0;
  },

  // emscripten "maps" a file by copying the whole range into the heap and
  // never frees the copy. Saying that files cannot be mapped makes the tool
  // take its plain-read path instead, which reads only the bytes it needs.
  _mmap_js: function() {
    return -{{{ cDefine('ENODEV') }}};
  },

  // A read at a position (pread). emscripten's own takes the low 32 bits of
  // the position alone, as a signed number, so every position from 2 GiB on
  // is read from the wrong place; here the position is whole.
  fd_pread__deps: ['$SYSCALLS'],
  fd_pread: function(fd, iov, iovcnt, offset_low, offset_high, pnum) {
    try {
      var offset = offset_high * 4294967296 + (offset_low >>> 0);
      var stream = SYSCALLS.getStreamFromFD(fd);
      var num = SYSCALLS.doReadv(stream, iov, iovcnt, offset);
      {{{ makeSetValue('pnum', 0, 'num', 'i32') }}};
      return 0;
    } catch (e) {
      if (typeof FS == 'undefined' || !(e instanceof FS.ErrnoError)) throw e;
      return e.errno;
    }
  },
});
