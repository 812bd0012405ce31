// Test support: the projects the command-line tests make in a folder of their own, and quenlow-cli
// run there with the folder's path taken out of what it says, so that expected output is written
// once for every folder.
#pragma once

#ifdef _WIN32
#include <direct.h>
#else
#include <unistd.h>
#endif

#include <string>
#include <vector>

#include "support/cli_child.h"
#include "support/temp_dir.h"

namespace quenlow::testing {

// Writes the project file "name" into "dir": "options" (sections before [FILES], as written), then
// a [FILES] section that lists "listed", lines ending in CR LF. Gives its path.
inline std::string WriteProject(const TempDir& dir, const std::vector<std::string>& listed,
                                const std::string& name = "p.hpj", const std::string& options = "") {
  std::string project = options + "[FILES]\r\n";
  for (const std::string& entry : listed) project += entry + "\r\n";
  return dir.Write(name, project);
}

// "text" with every "folder" in it replaced by "with".
inline std::string Folderless(std::string text, const std::string& folder, const std::string& with = "") {
  for (std::size_t at = text.find(folder); at != std::string::npos; at = text.find(folder, at + with.size())) {
    text.replace(at, folder.size(), with);
  }
  return text;
}

// Runs quenlow-cli on "args" and then "project" from the folder "dir", with the folder's path taken
// out of its output.
inline CliOutcome RunIn(const TempDir& dir, std::vector<std::string> args, const std::string& project = "p.hpj") {
  args.push_back(project);
  CliOutcome outcome = RunCli(args, [&] { return ::chdir(dir.path().c_str()) == 0; });
  outcome.out = Folderless(outcome.out, dir.path());
  outcome.err = Folderless(outcome.err, dir.path());
  return outcome;
}

}  // namespace quenlow::testing
