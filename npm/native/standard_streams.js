// Put before the command line's module (--pre-js). emscripten takes
// standard input, output and error under Node for terminals whatever they
// are, so the tool would print its messages escaped for a terminal into a
// file or a pipe too. They are terminals here only when they are.
Module['onRuntimeInitialized'] = function () {
  var tty = require('tty');
  for (var fd = 0; fd < 3; ++fd) {
    if (FS.streams[fd]) FS.streams[fd].tty = tty.isatty(fd);
  }
};
