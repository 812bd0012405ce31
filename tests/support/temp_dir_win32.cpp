// Test support on Windows: the folders and whole-file helpers of temp_dir.h on the ...A functions,
// so that names are bytes in the ANSI code page exactly as the engine passes them (std::filesystem
// would take them for UTF-8).
#include <windows.h>

#include <algorithm>
#include <stdexcept>

#include "support/temp_dir.h"

namespace quenlow::testing {
namespace {

// Sharing everything: the helpers must never be why the engine finds a file in use.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (ok()) ::CloseHandle(h_);
  }
  bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

// The entries of "folder" (ending in '\\'), without "." and "..".
std::vector<WIN32_FIND_DATAA> Entries(const std::string& folder) {
  std::vector<WIN32_FIND_DATAA> entries;
  WIN32_FIND_DATAA data;
  const HANDLE find = ::FindFirstFileA((folder + "*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return entries;
  do {
    const std::string name = data.cFileName;
    if (name != "." && name != "..") entries.push_back(data);
  } while (::FindNextFileA(find, &data));
  ::FindClose(find);
  return entries;
}

// Removes "folder" (ending in '\\') with everything in it, read-only entries included.
void RemoveTree(const std::string& folder) {
  for (const WIN32_FIND_DATAA& entry : Entries(folder)) {
    const std::string path = folder + entry.cFileName;
    ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
        (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
      RemoveTree(path + "\\");
    } else if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      ::RemoveDirectoryA(path.c_str());
    } else {
      ::DeleteFileA(path.c_str());
    }
  }
  ::RemoveDirectoryA(folder.c_str());
}

void MakeFolders(const std::string& path) {
  for (std::size_t i = 3; i < path.size(); ++i) {  // past "C:\"
    if (path[i] == '\\' || path[i] == '/') ::CreateDirectoryA(path.substr(0, i).c_str(), nullptr);
  }
}

void SnapshotInto(const std::string& folder, const std::string& prefix,
                  std::vector<std::pair<std::string, std::string>>& files) {
  for (const WIN32_FIND_DATAA& entry : Entries(folder)) {
    const std::string name = entry.cFileName;
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) continue;
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      SnapshotInto(folder + name + "\\", prefix + name + "\\", files);
    } else {
      files.emplace_back(prefix + name, ReadBytes(folder + name));
    }
  }
}

std::string WithSeparator(std::string folder) {
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += '\\';
  return folder;
}

std::string TemporaryBase() {
  char base[MAX_PATH + 1];
  const DWORD length = ::GetTempPathA(sizeof base, base);
  if (length == 0 || length > MAX_PATH) throw std::runtime_error("GetTempPathA failed");
  return std::string(base, length);
}

}  // namespace

TempDir::TempDir() : TempDir(TemporaryBase()) {}

TempDir::TempDir(const std::string& parent) {
  const std::string folder = WithSeparator(parent);
  // A name no other test process picks: the process id and a counter, tried until one is new.
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const std::string candidate = folder + "quenlow-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                                  std::to_string(++counter);
    if (::CreateDirectoryA(candidate.c_str(), nullptr)) {
      path_ = candidate + "\\";
      return;
    }
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("cannot make a temporary folder in " + folder);
}

TempDir::~TempDir() { RemoveTree(path_); }

std::string TempDir::Write(const std::string& relative, const std::string& bytes) const {
  const std::string full = path_ + relative;
  MakeFolders(full);
  WriteBytes(full, bytes);
  return full;
}

std::vector<std::string> TempDir::List(const std::string& relative) const {
  std::vector<std::string> names;
  for (const WIN32_FIND_DATAA& entry : Entries(WithSeparator(path_ + relative))) names.emplace_back(entry.cFileName);
  std::sort(names.begin(), names.end());
  return names;
}

void CopyTree(const std::string& from, const std::string& to) {
  const std::string source = WithSeparator(from);
  const std::string target = WithSeparator(to);
  for (const WIN32_FIND_DATAA& entry : Entries(source)) {
    const std::string name = entry.cFileName;
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      if (!::CreateDirectoryA((target + name).c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
        throw std::runtime_error("cannot make " + target + name);
      }
      CopyTree(source + name, target + name);
    } else if (!::CopyFileA((source + name).c_str(), (target + name).c_str(), TRUE)) {
      throw std::runtime_error("cannot copy " + source + name + " to " + target);
    }
  }
}

std::string ReadBytes(const std::string& path) {
  const Handle file(::CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.ok()) throw std::runtime_error("cannot read " + path);
  std::string bytes;
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) throw std::runtime_error("cannot read " + path);
    if (got == 0) break;
    bytes.append(buffer, got);
  }
  return bytes;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  const Handle file(::CreateFileA(path.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.ok()) throw std::runtime_error("cannot write " + path);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr) || written == 0) {
      throw std::runtime_error("cannot write " + path);
    }
    done += written;
  }
}

bool Exists(const std::string& path) { return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::vector<std::pair<std::string, std::string>> Snapshot(const std::string& folder) {
  std::vector<std::pair<std::string, std::string>> files;
  SnapshotInto(WithSeparator(folder), "", files);
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace quenlow::testing
