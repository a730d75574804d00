// flatscope's command line: the input is the argument list, one argument
// per NUL-separated piece after the program name. The program lets the
// parser end the process on --help, --version and a bad argument; here the
// parser reports those by exception instead, so that every input returns.
#include <cstdint>
#include <string>
#include <vector>

#include "arguments.h"

#include "flatscope/app/cli.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::vector<std::string> args = fuzz::Arguments("flatscope", data, size);
  kv2::cli cli("flatscope", "2.58.10.0");
  cli.setExceptionHandling(false);
  try {
    cli.parse(args);
    (void)cli.debug();
    (void)cli.context_settings();
  } catch (const TCLAP::ArgException&) {
  } catch (const TCLAP::ExitException&) {
  }
  return 0;
}
