// kelp: the reference host. It loads kelp.dll / kelp.so the way an image
// application does and offers the plug-in's work on the command line.
#include "host/cli/command_line.h"
#include "host/cli/command_table.h"
#include "host/core/console.h"
#include "host/core/exit_status.h"
#include "host/core/interrupt.h"
#include "host/inputs/program_arguments.h"
#include "host/plugin/result_messages.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

int runProgram(const std::vector<std::string>& arguments) {
  host::ParsedCommandLine parsed = host::parseCommandLine(arguments);
  if (!parsed.options) {
    host::printError(parsed.error + " (see kelp --help)");
    return host::exitUsage;
  }
  host::installInterruptHandler();
  int status = host::exitFailure;
  try {
    status = parsed.options->command->run(*parsed.options);
  } catch (const std::exception& exception) {
    host::printError(std::string("stopped: ") + exception.what());
  }
  host::endInOrder();
  return status == host::exitCancelled ? host::cancelledStatus() : status;
}

}  // namespace

#ifdef _WIN32
// The wide entry point (linked with -municode): argv as the system holds it,
// so that every name arrives, whatever the ANSI code page can spell.
int wmain(int argc, wchar_t** argv) { return runProgram(host::programArguments(argc, argv)); }
#else
int main(int argc, char** argv) { return runProgram(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
