#include <windows.h>

#include <stdexcept>

#include "engine/files/win32/wide.h"
#include "support/wide_files.h"

namespace quenlow::testing {
namespace {

using files::win32::SystemPath;
using files::win32::Utf8;

void RemoveTree(const std::string& folder) {
  WIN32_FIND_DATAW data;
  const HANDLE find = ::FindFirstFileW(SystemPath(folder + "*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = Utf8(data.cFileName);
      if (name == "." || name == "..") continue;
      const std::string path = folder + name;
      ::SetFileAttributesW(SystemPath(path).c_str(), FILE_ATTRIBUTE_NORMAL);
      if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        RemoveTree(path + "\\");
      } else {
        ::DeleteFileW(SystemPath(path).c_str());
      }
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
  }
  ::RemoveDirectoryW(SystemPath(folder).c_str());
}

void MakeFolders(const std::string& path, std::size_t from) {
  for (std::size_t i = from; i < path.size(); ++i) {
    if (path[i] == '\\') ::CreateDirectoryW(SystemPath(path.substr(0, i)).c_str(), nullptr);
  }
}

}  // namespace

WideDir::WideDir(bool greek, bool longPath) {
  wchar_t base[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, base);
  if (length == 0 || length > MAX_PATH) throw std::runtime_error("GetTempPathW failed");
  static unsigned counter = 0;
  top_ = Utf8(std::wstring(base, length)) + "quenlow-wide-" + std::to_string(::GetCurrentProcessId()) + "-" +
         std::to_string(++counter) + "\\";
  path_ = top_;
  if (greek) path_ += "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC\\";  // Ελληνικά
  // Folders of 60 characters each, past MAX_PATH with the file names below them.
  while (longPath && path_.size() < MAX_PATH + 20) path_ += std::string(60, 'd') + "\\";
  MakeFolders(path_, 3);
  if ((::GetFileAttributesW(SystemPath(path_).c_str()) & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    throw std::runtime_error("cannot make " + path_);
  }
}

WideDir::~WideDir() { RemoveTree(top_); }

std::string WideDir::Write(const std::string& relative, const std::string& bytes) const {
  const std::string path = path_ + relative;
  MakeFolders(path, path_.size());
  const HANDLE file = ::CreateFileW(SystemPath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  const bool ok = file != INVALID_HANDLE_VALUE &&
                  ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != FALSE &&
                  written == bytes.size();
  if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
  if (!ok) throw std::runtime_error("cannot write " + path);
  return path;
}

std::optional<std::string> ReadWide(const std::string& path) {
  const HANDLE file = ::CreateFileW(SystemPath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  DWORD got = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) != FALSE && got > 0) bytes.append(buffer, got);
  ::CloseHandle(file);
  return bytes;
}

}  // namespace quenlow::testing
