// getpid() for the WebAssembly builds. emscripten answers 42 in every
// process; under Node the tool gets the id of the process it runs in, so
// that its temporary file names (".<name>.<pid>-<n>.tmp") differ between
// runs side by side as they do natively. Elsewhere (a browser) the answer
// stays 42.
#include <emscripten.h>
#include <sys/types.h>

EM_JS(int, brenvik_host_process_id, (), {
  return (typeof process === 'object' && process && typeof process.pid === 'number') ? process.pid : 42;
});

extern "C" pid_t getpid(void) { return static_cast<pid_t>(brenvik_host_process_id()); }
