// Program entry: hands the native arguments to the driver.
#include <new>

#include "cli/driver.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  try {
    return brenvik::runBrenvik(platform::programArguments(argc, argv));
  } catch (const std::bad_alloc&) {
    // The bytes an ELF file's segments cover may not fit in the memory there
    // is (each is held once, however many segments cover it). End with a
    // message and status 1 rather than an abort.
    platform::writeConsole(platform::fromAscii("out of memory\n"));
    return 1;
  }
}
