// Fuzz target for the path rules and the backup names, on arbitrary listed names and project
// folders. Checks the properties each function promises rather than its code: the parts of a path
// put back together give the path, a backup name differs from its path only in the extension and
// always ends in ".rtk", a resolved name keeps the listed bytes, and a native path lies in the
// project folder or is absolute and holds no backslash that came from the listed name.
//
// Input layout: byte 0 is the length (mod 64) of the project path that follows; the rest is the
// listed name. The project folder is the folder part of the project path, as the tools derive it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/files/path_text.h"
#include "engine/project/listed_names.h"

namespace {

[[noreturn]] void Fail(const char* what, std::string_view input) {
  std::fprintf(stderr, "%s (input of %zu bytes)\n", what, input.size());
  std::abort();
}

bool IsSeparator(char c) { return c == '\\' || c == ':' || c == '/'; }

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

void CheckParts(std::string_view path) {
  const std::string folder = quenlow::ExtractFilePath(path);
  const std::string name = quenlow::ExtractFileName(path);
  if (folder + name != path) Fail("folder part + file-name part != path", path);
  if (std::any_of(name.begin(), name.end(), IsSeparator)) Fail("file-name part holds a separator", path);
  if (!folder.empty() && !IsSeparator(folder.back())) Fail("folder part does not end in a separator", path);

  const std::string backup = quenlow::BackupPath(path);
  if (!EndsWith(backup, ".rtk")) Fail("backup path does not end in .rtk", path);
  if (quenlow::ExtractFilePath(backup) != folder) Fail("backup path has another folder part", path);
  // The backup path is the path up to its extension (if any) followed by ".rtk".
  const std::string_view stem = std::string_view(backup).substr(0, backup.size() - 4);
  if (!StartsWith(path, stem)) Fail("backup path does not keep the path before the extension", path);
  const std::string_view extension = path.substr(stem.size());
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos ? !extension.empty() : extension != std::string_view(name).substr(dot)) {
    Fail("backup path replaced something other than the extension", path);
  }
  if (quenlow::BackupPath(backup) != backup) Fail("backup path of a backup path differs", path);

  bool rtk = false;
  if (dot != std::string::npos && name.size() - dot == 4) {
    rtk = true;
    for (std::size_t i = 0; i < 4; ++i) {
      char c = name[dot + i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      rtk = rtk && c == ".rtk"[i];
    }
  }
  if (quenlow::IsBackupPath(path) != rtk) Fail("IsBackupPath disagrees with the extension", path);
  if (!quenlow::IsBackupPath(backup)) Fail("a backup path is not a backup path", path);
}

void CheckListedName(std::string_view listed, std::string_view projectDir) {
  const std::string resolved = quenlow::ResolveListedName(listed, projectDir);
  const bool up = listed.find("..\\") != std::string_view::npos;
  const bool bare = !up && listed.find_first_of("\\:") == std::string_view::npos;
  // The part of the resolved name that comes from the listed name.
  const std::string_view rest = up ? listed.substr(3) : listed;
  if (up || bare) {
    if (resolved != std::string(projectDir) + std::string(rest)) {
      Fail("name under the project folder resolved wrongly", listed);
    }
  } else if (resolved != listed) {
    Fail("a name with a folder part was not kept as written", listed);
  }

  const quenlow::NativeName native = quenlow::NativeListedPath(listed, projectDir);
  const bool drive = listed.size() >= 2 && listed[1] == ':' &&
                     ((listed[0] >= 'A' && listed[0] <= 'Z') || (listed[0] >= 'a' && listed[0] <= 'z'));
  const bool share = StartsWith(listed, "\\\\");
  const bool unopenable = !up && !bare && (drive || share);
  if (native.openable == unopenable) Fail("openable disagrees with drive letter / share", listed);
  if (!native.openable) {
    if (native.path != listed) Fail("an unopenable name is not reported as written", listed);
    return;
  }
  // Native: the project folder followed by the listed part, or the listed part alone when that is
  // absolute and the name has a folder part of its own; the listed part's backslashes become '/'.
  std::string slashed(rest);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  const bool ownAbsolute = !up && !bare && !slashed.empty() && slashed[0] == '/';
  const std::string expected = ownAbsolute ? slashed : std::string(projectDir) + slashed;
  if (native.path != expected) Fail("native path differs", listed);
  const bool inProject =
      StartsWith(native.path, projectDir) && native.path.find('\\', projectDir.size()) == std::string::npos;
  const bool absolute = !native.path.empty() && native.path[0] == '/' && native.path.find('\\') == std::string::npos;
  if (!inProject && !absolute) Fail("native path neither in the project folder nor absolute", listed);
  if (native.path.size() - (ownAbsolute ? 0 : projectDir.size()) != rest.size()) {
    Fail("native path lost or gained bytes of the listed name", listed);
  }

  const std::string reading = quenlow::CompilerReading(listed);
  const std::string_view beforeComment = listed.substr(0, listed.find(';'));
  if (reading.find(';') != std::string::npos) Fail("compiler reading holds a ';'", listed);
  if (!reading.empty() &&
      (reading.front() == ' ' || reading.front() == '\t' || reading.back() == ' ' || reading.back() == '\t')) {
    Fail("compiler reading is not trimmed", listed);
  }
  if (beforeComment.find(reading) == std::string_view::npos) Fail("compiler reading is not part of the name", listed);
  if (reading.empty() && beforeComment.find_first_not_of(" \t") != std::string_view::npos) {
    Fail("compiler reading dropped the name", listed);
  }
  if (quenlow::CompilerReading(reading) != reading) Fail("compiler reading is not stable", listed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const std::size_t projectLength = std::min<std::size_t>(data[0] % 64u, size - 1);
  const std::string_view projectPath = all.substr(1, projectLength);
  const std::string_view listed = all.substr(1 + projectLength);

  CheckParts(listed);
  CheckParts(projectPath);
  const std::string projectDir = quenlow::ExtractFilePath(projectPath);
  CheckListedName(listed, projectDir);
  CheckParts(quenlow::NativeListedPath(listed, projectDir).path);
  return 0;
}
