// The standard streams on Windows: a console is written in UTF-16 with WriteConsoleW, after the
// bytes are read as UTF-8 where they are valid UTF-8 (the paths the engine carries, engine/win32/
// wide.h) and in the user's ANSI code page otherwise (the names a project lists); anything else (a
// file, a pipe) gets the bytes unchanged with WriteFile.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "cli/terminal.h"
#include "encoding/encoding.h"
#include "engine/files/win32/reason.h"

namespace quenlow::cli {
namespace {

HANDLE Handle(Stream stream) { return ::GetStdHandle(stream == Stream::Out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE); }

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

// A pipe whose reader has gone: Windows says ERROR_NO_DATA or ERROR_BROKEN_PIPE, Wine also
// ERROR_PIPE_NOT_CONNECTED.
WriteResult Failure(DWORD error) {
  if (error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED) {
    return {WriteResult::Status::Closed, {}};
  }
  return {WriteResult::Status::Failed, files::win32::Reason(error)};
}

WriteResult WriteConsoleText(HANDLE console, std::string_view bytes) {
  // The whole text at once, so that a double-byte character is never split between two calls.
  const UINT codePage = IsValidUtf8(bytes) ? CP_UTF8 : CP_ACP;
  const int wideLength =
      ::MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (wideLength <= 0) return Failure(::GetLastError());
  std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
  ::MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), wideLength);
  // In pieces: older consoles refuse one call of more than about 64 KiB.
  constexpr std::size_t kPiece = 8192;
  for (std::size_t at = 0; at < wide.size();) {
    const DWORD piece = static_cast<DWORD>(std::min(kPiece, wide.size() - at));
    DWORD written = 0;
    if (!::WriteConsoleW(console, wide.data() + at, piece, &written, nullptr)) return Failure(::GetLastError());
    if (written == 0) return {WriteResult::Status::Failed, {}};
    at += written;
  }
  return {};
}

}  // namespace

bool PrepareProcess() {
  // A missing standard stream needs nothing here, unlike on POSIX: the engine opens files as
  // HANDLEs (CreateFileA), not as C runtime descriptors that take the lowest free number, and the
  // streams are written through the handles GetStdHandle gives (none for a missing stream).
  //
  // No message box from the system for a drive without a medium or a missing DLL: the tool fails
  // with its own message instead of waiting for someone to click.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  // Whatever reaches stdout or stderr through the C runtime keeps its bytes ("\n" stays "\n").
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
  return true;
}

bool IsTerminal(Stream stream) { return IsConsole(Handle(stream)); }

// A process has at most one console: two console handles are that one console.
bool OneTerminal() { return IsConsole(Handle(Stream::Out)) && IsConsole(Handle(Stream::Err)); }

std::size_t TerminalColumns(Stream stream) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(Handle(stream), &info)) return 0;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? static_cast<std::size_t>(columns) : 0;
}

WriteResult WriteAll(Stream stream, std::string_view bytes) {
  const HANDLE handle = Handle(stream);
  if (bytes.empty()) return {};
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return {WriteResult::Status::Failed, "no such stream"};
  if (IsConsole(handle)) return WriteConsoleText(handle, bytes);
  while (!bytes.empty()) {
    const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), std::size_t{1} << 30));
    DWORD written = 0;
    if (!::WriteFile(handle, bytes.data(), piece, &written, nullptr)) return Failure(::GetLastError());
    if (written == 0) return {WriteResult::Status::Failed, {}};
    bytes.remove_prefix(written);
  }
  return {};
}

std::string NameToUtf8(std::string_view bytes) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  const int wideLength = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, nullptr, 0);
  if (wideLength <= 0) return Windows1252ToUtf8(bytes);
  std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), size, wide.data(), wideLength);
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return Windows1252ToUtf8(bytes);
  std::string utf8(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

}  // namespace quenlow::cli
