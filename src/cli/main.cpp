// Program entry: hands the native arguments to the driver.
#include <new>

#include "cli/driver.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  try {
    return brenvik::runBrenvik(platform::programArguments(argc, argv));
  } catch (const std::bad_alloc&) {
    // An ELF file can ask for more segment memory than the machine has (many
    // entries that each take the whole file). End with a message and status
    // 1 rather than an abort.
    platform::writeConsole(platform::fromAscii("out of memory\n"));
    return 1;
  }
}
