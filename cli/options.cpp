#include "cli/options.h"

#include <getopt.h>

#include <string_view>

#ifdef _WIN32
#include <windows.h>

#include <algorithm>

#include "engine/files/win32/wide.h"
#endif

namespace quenlow::cli {

const char* const kUsage =
    "Usage: quenlow-cli [-k] [-q] [-v] [-j N] [--skip-clean] [--json] PROJECT.hpj...\n"
    "       quenlow-cli --check [-q] [-v] [-j N] [--skip-clean] [--json]\n"
    "                   PROJECT.hpj...\n"
    "       quenlow-cli --restore [--check] [--force] [-q] [-j N] [--json]\n"
    "                   PROJECT.hpj...\n"
    "       quenlow-cli --list [--json] PROJECT.hpj...\n";

const char* const kHelp =
    "\n"
    "Repairs the RTF source files of WinHelp projects for the HTML Help converter:\n"
    "in every file that a project's [FILES] section lists, each \"\\*\\footnote\" (in\n"
    "any letter case) becomes \"\\footnote\". The first repair of a file keeps the\n"
    "untouched file beside it with the extension .rtk; later runs never replace\n"
    "that backup. Projects are repaired in the order given and their files in list\n"
    "order; the run stops at the first file that cannot be repaired (with\n"
    "--keep-going it goes on). Listed names are found in the folder of the project\n"
    "file, then in the folders of its ROOT option, in order. A line\n"
    "\"#include <file>\" in [FILES] lists the entries of that file in its place.\n"
    "\n"
    "Up to N files are repaired at once (--jobs; by default one per processor, or\n"
    "four per folder where most files are small ones that get their backup now),\n"
    "with the result of repairing them one after another in list order: listed\n"
    "names that lead to the same file on disk, or to the same backup, are never\n"
    "repaired at the same time. Each file's line is printed when its turn in the\n"
    "list comes. When a file fails, no file after it is started, the files already\n"
    "started finish, and the failure reported is that of the first failed file in\n"
    "list order. --jobs 1 repairs one file at a time and stops at once at the first\n"
    "failure. --check reads up to N files at once too, with the same lines and exit\n"
    "status as one at a time.\n"
    "\n"
    "A \"\\*\" followed by line breaks and then \"\\footnote\" marks the footnote for\n"
    "the converter too (RTF readers ignore line breaks) but is left as it is; a\n"
    "repair and --check count these per file. Each file's line ends with the topics\n"
    "the converter finds in it after the repair (the footnotes whose reference mark\n"
    "is \"#\"), and those it still skips, marked with \"\\*\"; --verbose adds a line\n"
    "with its footnotes of every kind by reference mark (# topic, $ title, K and A\n"
    "keywords, + browse sequence, > window, ! macro, * build tag, @ comment).\n"
    "\n"
    "Options:\n"
    "      --check        change nothing; report every listed file: to repair (with\n"
    "                     the count), clean, or failing (missing, locked, ...), and\n"
    "                     go on past failures; with --restore: what it would do\n"
    "      --list         print the entries of the [FILES] sections, one per line,\n"
    "                     exactly as listed; an entry from an #include file is\n"
    "                     followed by a tab and where it came from\n"
    "  -k, --keep-going   repair every file that can be repaired: report each\n"
    "                     failure in list order and go on (exit status 2)\n"
    "      --restore      put back each listed file's own .rtk backup (made from\n"
    "                     this file's original), in one rename; a file without a\n"
    "                     backup of its own is reported and left as it is, and so\n"
    "                     is a file changed since its repair (exit status 2)\n"
    "      --force        with --restore: restore a file changed since its repair\n"
    "                     too, dropping those changes\n"
    "      --skip-clean   leave a file with nothing to repair exactly as it is: no\n"
    "                     rewrite, no new time, no backup\n"
    "      --json         report as JSON Lines on stdout: one object per listed\n"
    "                     file, per project and for the total (see the manual)\n"
    "  -j, --jobs=N       repair (check, restore) up to N files at once; N is a\n"
    "                     decimal number from 1 to 256, leading zeros allowed\n"
    "                     (default: the number of processors; for a repair of\n"
    "                     mostly small files, 4 per folder)\n"
    "  -q, --quiet        print nothing but failures and warnings (JSON is printed)\n"
    "  -v, --verbose      with a repair or --check: after each file's line, one with\n"
    "                     its footnotes by reference mark, seen and skipped\n"
    "  -h, --help         show this help and exit\n"
    "      --version      show the version and exit\n"
    "  --                 end the options: what follows is a project, even when it\n"
    "                     begins with '-'\n"
    "\n"
    "Long options may be abbreviated where the abbreviation is unique (--chec);\n"
    "short options may be bundled (-qj4).\n"
    "\n"
    "Exit status: 0 done (with --check: nothing to repair or restore), 1 with\n"
    "--check: files to repair (or restore) and none failing, 2 a failure (also a\n"
    "failed or closed output), a file that --restore left because it changed since\n"
    "its repair, or a usage error.\n";

namespace {

enum LongOnly : int { kCheck = 256, kList, kRestore, kSkipClean, kJson, kVersion, kJobsLong, kForce };
constexpr int kKeepGoing = 'k';
constexpr int kVerbose = 'v';

constexpr option kLongOptions[] = {
    {"check", no_argument, nullptr, kCheck},
    {"force", no_argument, nullptr, kForce},
    {"help", no_argument, nullptr, 'h'},
    {"jobs", required_argument, nullptr, kJobsLong},
    {"json", no_argument, nullptr, kJson},
    {"keep-going", no_argument, nullptr, kKeepGoing},
    {"list", no_argument, nullptr, kList},
    {"quiet", no_argument, nullptr, 'q'},
    {"restore", no_argument, nullptr, kRestore},
    {"skip-clean", no_argument, nullptr, kSkipClean},
    {"verbose", no_argument, nullptr, kVerbose},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// The number of --jobs: a whole number from 1 to 256 (the file layer knows of 256 rewrites at once),
// in decimal digits only, any number of leading zeros allowed ("008" is 8, "0256" is 256).
// "option" is the option as the user wrote it (-j or --jobs), for the message.
unsigned ParseJobs(std::string_view option, std::string_view value) {
  unsigned jobs = 0;
  bool valid = !value.empty();
  for (const char c : value) {
    if (c < '0' || c > '9') valid = false;
    if (valid && jobs <= 256) jobs = jobs * 10 + static_cast<unsigned>(c - '0');  // past 256 it stays so
  }
  if (!valid || jobs < 1 || jobs > 256) {
    throw UsageError(std::string(option) + " needs a number from 1 to 256, not '" + std::string(value) + "'");
  }
  return jobs;
}

// The message of a long option that getopt_long did not take, in GNU getopt's words: "arg" is the
// argument as written.
std::string UnknownLongOption(std::string_view arg) {
  std::string_view name = arg.substr(2);
  name = name.substr(0, name.find('='));
  std::string possibilities;
  int matches = 0;
  for (const option* o = kLongOptions; o->name != nullptr; ++o) {
    if (std::string_view(o->name).starts_with(name)) {
      possibilities += " '--" + std::string(o->name) + "'";
      ++matches;
    }
  }
  if (matches > 1) return "option '--" + std::string(name) + "' is ambiguous; possibilities:" + possibilities;
  return "unrecognized option '" + std::string(arg) + "'";
}

const char* LongName(int value) {
  for (const option* o = kLongOptions; o->name != nullptr; ++o) {
    if (o->val == value) return o->name;
  }
  return "";
}

#ifdef _WIN32
// The letter case of ASCII letters aside, as the file system compares names.
char Folded(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// True for the second and later bytes of a UTF-8 character.
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The offset of the character of "name" after the one at "n" (names are UTF-8 here, as the wide
// command line and FindFirstFileW give them).
std::size_t NextCharacter(std::string_view name, std::size_t n) {
  ++n;
  while (n < name.size() && IsContinuation(name[n])) ++n;
  return n;
}

// Whether "name" matches "pattern", in which * stands for any run of characters and ? for one.
bool Matches(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0, star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && pattern[p] == '?') {
      ++p;
      n = NextCharacter(name, n);
    } else if (p < pattern.size() && Folded(pattern[p]) == Folded(name[n])) {
      ++p;
      ++n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = resume = NextCharacter(name, resume);
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// cmd passes "*.hpj" on as written: a project that holds * or ? in its last part and names no file
// as written stands for the files of its folder whose names match it (folders passed over), in name
// order, each written with the folder as the pattern writes it. A pattern that matches no file is
// kept as written, so that the run reports it as a project it cannot open.
void ExpandPattern(const std::string& argument, std::vector<std::string>& projects) {
  const std::size_t folderEnd = argument.find_last_of("\\/:");
  const std::string folder = folderEnd == std::string::npos ? std::string() : argument.substr(0, folderEnd + 1);
  const std::string_view pattern = std::string_view(argument).substr(folder.size());
  if (pattern.find_first_of("*?") == std::string_view::npos ||
      ::GetFileAttributesW(files::win32::SystemPath(argument).c_str()) != INVALID_FILE_ATTRIBUTES) {
    projects.push_back(argument);
    return;
  }
  std::vector<std::string> names;
  WIN32_FIND_DATAW found;
  const HANDLE search = ::FindFirstFileW(files::win32::SystemPath(folder + "*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      // The long name is matched here, not by the system, which would also match short 8.3 names.
      const std::string name = files::win32::Utf8(found.cFileName);
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && Matches(pattern, name)) {
        names.push_back(name);
      }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
  }
  if (names.empty()) {
    projects.push_back(argument);
    return;
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const auto folded = [](char x, char y) { return Folded(x) < Folded(y); };
    if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), folded)) return true;
    if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), folded)) return false;
    return a < b;
  });
  for (const std::string& name : names) projects.push_back(folder + name);
}
#endif

}  // namespace

Options ParseArguments(int argc, char** argv) {
  Options options;
  bool check = false;
  bool list = false;
  bool restore = false;
#ifdef _WIN32
  // "/?" asks for the help, as it does of Windows' own console programs.
  for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
    if (std::string_view(argv[i]) == "/?") {
      options.help = true;
      return options;
    }
  }
#endif
  opterr = 0;  // the messages are the tool's own, the same on every system
  optind = 1;
  for (;;) {
    const int previous = optind;
    const int c = getopt_long(argc, argv, ":hj:kqv", kLongOptions, nullptr);
    if (c == -1) break;
    // The word that held the option: where optind was, or the one before it once it moved on.
    const std::string_view word = argv[optind > previous ? optind - 1 : previous];
    switch (c) {
      case 'h': options.help = true; return options;
      case kVersion: options.version = true; return options;
      case 'q': options.quiet = true; break;
      case kKeepGoing: options.keepGoing = true; break;
      case kVerbose: options.verbose = true; break;
      case 'j': options.jobs = ParseJobs("-j", optarg); break;
      case kJobsLong: options.jobs = ParseJobs("--jobs", optarg); break;
      case kCheck: check = true; break;
      case kList: list = true; break;
      case kRestore: restore = true; break;
      case kForce: options.force = true; break;
      case kSkipClean: options.skipClean = true; break;
      case kJson: options.json = true; break;
      case ':':
        // A missing argument; or, for some getopt_long, an argument given to an option without one.
        if (optopt == 'j') throw UsageError("-j needs a number from 1 to 256");
        if (optopt == kJobsLong) throw UsageError("--jobs needs a number from 1 to 256");
        [[fallthrough]];
      default:
        if (optopt >= kCheck || ((optopt == kKeepGoing || optopt == kVerbose) && word.starts_with("--"))) {
          throw UsageError("option '--" + std::string(LongName(optopt)) + "' doesn't allow an argument");
        }
        if (word.starts_with("--")) throw UsageError(UnknownLongOption(word));
        throw UsageError("invalid option -- '" + std::string(1, static_cast<char>(optopt)) + "'");
    }
  }
#ifdef _WIN32
  for (int i = optind; i < argc; ++i) ExpandPattern(argv[i], options.projects);
#else
  for (int i = optind; i < argc; ++i) options.projects.emplace_back(argv[i]);
#endif
  if (check && list) throw UsageError("--check and --list exclude each other");
  if (list && restore) throw UsageError("--list and --restore exclude each other");
  if (options.skipClean && list) throw UsageError("--list and --skip-clean exclude each other");
  if (options.skipClean && restore) throw UsageError("--restore and --skip-clean exclude each other");
  if (options.force && !restore) throw UsageError("--force goes only with --restore");
  // --check goes on past failures anyway: -k with it changes nothing, as with make -n.
  if (options.keepGoing && list) throw UsageError("--keep-going and --list exclude each other");
  if (options.keepGoing && restore) throw UsageError("--keep-going and --restore exclude each other");
  // The footnotes are counted by a repair and --check only.
  if (options.verbose && list) throw UsageError("--list and --verbose exclude each other");
  if (options.verbose && restore) throw UsageError("--restore and --verbose exclude each other");
  if (list) options.mode = Mode::List;
  if (check) options.mode = restore ? Mode::CheckRestore : Mode::Check;
  if (restore && !check) options.mode = Mode::Restore;
  if (options.projects.empty()) throw UsageError("no project file given");
  return options;
}

}  // namespace quenlow::cli
