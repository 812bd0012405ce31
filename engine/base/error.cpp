#include "engine/base/error.h"

namespace quenlow {

std::string FormatPath(std::string_view format, std::string_view path) {
  const std::size_t at = format.find("%s");
  if (at == std::string_view::npos) return std::string(format);
  std::string message;
  message.reserve(format.size() - 2 + path.size());
  message.append(format.substr(0, at)).append(path).append(format.substr(at + 2));
  return message;
}

std::string_view ErrorKindName(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::CannotOpen: return "cannot-open";
    case ErrorKind::CannotCreate: return "cannot-create";
    case ErrorKind::ReadError: return "read-error";
    case ErrorKind::WriteError: return "write-error";
    case ErrorKind::Changed: return "changed";
    case ErrorKind::OutOfMemory: return "out-of-memory";
    case ErrorKind::Other: break;
  }
  return "other";
}

Error Error::CannotOpen(std::string_view path, std::string cause) {
  return Error(ErrorKind::CannotOpen, FormatPath(kCannotOpenFile, path), std::move(cause));
}

Error Error::CannotCreate(std::string_view path, std::string cause) {
  return Error(ErrorKind::CannotCreate, FormatPath(kCannotCreateFile, path), std::move(cause));
}

Error Error::ReadError(std::string cause) {
  return Error(ErrorKind::ReadError, std::string(kStreamReadError), std::move(cause));
}

Error Error::WriteError(std::string cause) {
  return Error(ErrorKind::WriteError, std::string(kStreamWriteError), std::move(cause));
}

Error Error::Changed(std::string_view path, std::string cause) {
  return Error(ErrorKind::Changed, FormatPath(kFileChanged, path), std::move(cause));
}

}  // namespace quenlow
