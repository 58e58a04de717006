// Program entry: hands the native arguments to the driver.
#include "cli/driver.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  return brenvik::runBrenvik(platform::programArguments(argc, argv));
}
