#include "host/display/problem_printer.h"

#include "host/core/console.h"
#include "host/plugin/result_messages.h"

#include <cstdio>

namespace host {

void printProblem(const std::string& name, const Problem& problem) { printError(name + ": " + problem.text); }

void printProblem(FileProgress& progress, const std::string& name, const Problem& problem) {
  progress.printLine(stderr, "kelp: " + name + ": " + problem.text);
}

void printNotice(FileProgress& progress, const std::string& name, const std::string& notice) {
  if (!notice.empty()) progress.printLine(stderr, "kelp: " + name + ": " + notice);
}

}  // namespace host
