// Program entry: hands the native arguments to the driver.
#include <new>

#include "cli/driver.h"
#include "platform/console.h"
#include "platform/output_file.h"

int main(int argc, char** argv) {
  platform::prepareProcess();
  int status = 1;
  try {
    status = brenvik::runBrenvik(platform::programArguments(argc, argv));
  } catch (const std::bad_alloc&) {
    // The bytes an ELF file's segments cover may not fit in the memory there
    // is (each is held once, however many segments cover it). End with a
    // message and status 1 rather than an abort.
    platform::writeConsole(platform::fromAscii("out of memory\n"));
    status = 1;
  }
  // Console text that could not be written (standard output closed early)
  // is a failure of the run, though its patch files are complete.
  if (status == 0 && platform::consoleWriteFailed()) status = 1;
  return status;
}
