/*
 * Composes the text of a problem or notice and hands it on, either to printError or to a picture's
 * FileProgress, whose display holds it until the earlier pictures are finished.
 */
#include "host/display/problem_printer.h"

#include "host/core/console.h"

#include <cstdio>

namespace host {

std::string problemLine(const Problem& problem) {
  std::string line = problem.subject.empty() ? problem.text : problem.subject + ": " + problem.text;
  return problem.kind == ProblemKind::Usage ? line + " (see kelp --help)" : line;
}

void printProblem(const Problem& problem) { printError(problemLine(problem)); }

void printProblem(FileProgress& progress, const Problem& problem) {
  progress.printLine(stderr, "kelp: " + problemLine(problem));
}

void printNotice(FileProgress& progress, const std::string& name, const std::string& notice) {
  if (!notice.empty()) progress.printLine(stderr, "kelp: " + name + ": " + notice);
}

}  // namespace host
