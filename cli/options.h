// quenlow-cli's command line, parsed as GNU tools parse theirs (getopt_long): long options in any
// unique abbreviation ("--chec"), short options bundled ("-qj4"), an option's argument in the same
// word or the next ("-j4", "-j 4", "--jobs=4", "--jobs 4"), options and projects in any order, and
// "--" ending the options.
#pragma once

#include <exception>
#include <string>
#include <vector>

#include "cli/report.h"

namespace quenlow::cli {

struct Options {
  Mode mode = Mode::Repair;
  bool quiet = false;
  bool json = false;
  bool skipClean = false;
  bool force = false;  // --restore: also a file changed since its repair
  bool keepGoing = false;  // a repair goes on past files and projects that fail
  bool verbose = false;  // a repair or --check: a line per file with its footnotes by kind
  bool help = false;
  bool version = false;
  unsigned jobs = 0;  // 0: the default (RepairJobs for a repair, one per processor else)
  std::vector<std::string> projects;
};

// A command line the tool cannot take; the message, without its full stop, is reported before the usage.
class UsageError : public std::exception {
 public:
  explicit UsageError(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// The usage lines and the help that follows them (each line at most 79 columns).
extern const char* const kUsage;
extern const char* const kHelp;

// Parses the arguments. Throws UsageError. With --help or --version the rest is not checked.
Options ParseArguments(int argc, char** argv);

}  // namespace quenlow::cli
