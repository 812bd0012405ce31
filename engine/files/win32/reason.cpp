#include "engine/files/win32/reason.h"

#include <windows.h>

#include "engine/base/port.h"

namespace quenlow::files::win32 {

std::string Reason(unsigned long error) {
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) {
    return seam::Reason(seam::Status{seam::Status::kLocked, static_cast<long>(error)});
  }
  char* text = nullptr;
  const DWORD length =
      ::FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string reason;
  if (length != 0 && text != nullptr) reason.assign(text, length);
  if (text != nullptr) ::LocalFree(text);
  while (!reason.empty() &&
         (reason.back() == '\r' || reason.back() == '\n' || reason.back() == ' ' || reason.back() == '.')) {
    reason.pop_back();
  }
  if (reason.empty()) reason = "system error " + std::to_string(error);
  return reason;
}

}  // namespace quenlow::files::win32
