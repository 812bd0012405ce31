#include "windows/win_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace quenlow::testing {
namespace {

std::string UniqueSuffix() {
  static std::atomic<unsigned> counter{0};
  return std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(counter.fetch_add(1)) + "-" +
         std::to_string(::GetTickCount());
}

}  // namespace

WinTempDir::WinTempDir() {
  char base[MAX_PATH + 1] = {};
  const DWORD length = ::GetTempPathA(sizeof base, base);
  if (length == 0 || length > MAX_PATH) throw std::runtime_error("no temporary folder");
  path_ = std::string(base, length) + "quenlow-test-" + UniqueSuffix() + "\\";
  if (::CreateDirectoryA(path_.c_str(), nullptr) == FALSE) throw std::runtime_error("cannot create " + path_);
}

WinTempDir::WinTempDir(const std::string& parent, const std::string& name) : path_(parent + name) {
  if (::CreateDirectoryA(path_.c_str(), nullptr) == FALSE) throw std::runtime_error("cannot create " + path_);
}

WinTempDir::~WinTempDir() { RemoveTree(path_); }

std::string WinTempDir::Write(const std::string& relative, const std::string& bytes) const {
  WriteBytes(path_ + relative, bytes);
  return path_ + relative;
}

std::vector<std::string> WinTempDir::List() const {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  const HANDLE search = ::FindFirstFileA((path_ + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = found.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (::FindNextFileA(search, &found) != FALSE);
  ::FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadBytes(const std::string& path) {
  const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot read " + path);
  std::string bytes;
  char buffer[1 << 16];
  DWORD got = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) != FALSE && got > 0) bytes.append(buffer, got);
  ::CloseHandle(file);
  return bytes;
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  const HANDLE file =
      ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot write " + path);
  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, std::size_t{1} << 24));
    if (::WriteFile(file, bytes.data() + done, piece, &written, nullptr) == FALSE || written == 0) {
      ::CloseHandle(file);
      throw std::runtime_error("cannot write " + path);
    }
    done += written;
  }
  ::CloseHandle(file);
}

bool Exists(const std::string& path) { return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void RemoveTree(const std::string& path) {
  std::string folder = path;
  if (!folder.empty() && folder.back() != '\\') folder += '\\';
  WIN32_FIND_DATAA found;
  const HANDLE search = ::FindFirstFileA((folder + "*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = found.cFileName;
      if (name == "." || name == "..") continue;
      const std::string entry = folder + name;
      ::SetFileAttributesA(entry.c_str(), FILE_ATTRIBUTE_NORMAL);
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        RemoveTree(entry);
      } else {
        ::DeleteFileA(entry.c_str());
      }
    } while (::FindNextFileA(search, &found) != FALSE);
    ::FindClose(search);
  }
  ::RemoveDirectoryA(folder.c_str());
}

std::string FromHostPath(const std::string& path) {
  if (path.empty() || path.front() != '/') return path;
  std::string windows = "Z:" + path;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  return windows;
}

HeldOpen::HeldOpen(const std::string& path, bool sameProcess) {
  if (sameProcess) {
    file_ = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                          nullptr);
    if (file_ == INVALID_HANDLE_VALUE) ADD_FAILURE() << "cannot hold " << path << " open: " << ::GetLastError();
    return;
  }
  const std::string event = "quenlow-hold-" + UniqueSuffix();
  const HANDLE held = ::CreateEventA(nullptr, TRUE, FALSE, (event + "-held").c_str());
  release_ = ::CreateEventA(nullptr, TRUE, FALSE, (event + "-release").c_str());
  char self[MAX_PATH + 1] = {};
  ::GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string command = std::string("\"") + self + "\" --hold-open \"" + path + "\" " + event;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child) ==
      FALSE) {
    ADD_FAILURE() << "cannot start the process that holds " << path << ": " << ::GetLastError();
    ::CloseHandle(held);
    return;
  }
  ::CloseHandle(child.hThread);
  process_ = child.hProcess;
  // The child either opens the file and says so, or ends.
  const HANDLE waits[2] = {held, process_};
  const DWORD woke = ::WaitForMultipleObjects(2, waits, FALSE, 60'000);
  if (woke != WAIT_OBJECT_0) ADD_FAILURE() << "the child process could not hold " << path << " open";
  ::CloseHandle(held);
}

HeldOpen::~HeldOpen() {
  if (file_ != INVALID_HANDLE_VALUE) ::CloseHandle(file_);
  if (release_ != nullptr) ::SetEvent(release_);
  if (process_ != nullptr) {
    ::WaitForSingleObject(process_, 60'000);
    ::CloseHandle(process_);
  }
  if (release_ != nullptr) ::CloseHandle(release_);
}

int RunHoldOpenChild(int argc, char** argv) {
  if (argc != 4 || std::string(argv[1]) != "--hold-open") return -1;
  const std::string event = argv[3];
  const HANDLE file =
      ::CreateFileA(argv[2], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  const HANDLE held = ::OpenEventA(EVENT_MODIFY_STATE, FALSE, (event + "-held").c_str());
  const HANDLE release = ::OpenEventA(SYNCHRONIZE, FALSE, (event + "-release").c_str());
  if (held == nullptr || release == nullptr) return 1;
  ::SetEvent(held);
  ::WaitForSingleObject(release, 120'000);
  ::CloseHandle(file);
  return 0;
}

}  // namespace quenlow::testing
