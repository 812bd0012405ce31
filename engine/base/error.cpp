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

ErrorKind KindOfMessage(std::string_view message) {
  // Each fixed text, split at its "%s": what comes before the path and what follows it.
  struct Fixed {
    std::string_view format;
    ErrorKind kind;
  };
  static constexpr Fixed kFixed[] = {
      {kCannotOpenFile, ErrorKind::CannotOpen},   {kCannotCreateFile, ErrorKind::CannotCreate},
      {kStreamReadError, ErrorKind::ReadError},   {kStreamWriteError, ErrorKind::WriteError},
      {kFileChanged, ErrorKind::Changed},         {kContentOutOfMemory, ErrorKind::OutOfMemory},
      {kOutOfMemory, ErrorKind::OutOfMemory},
  };
  for (const Fixed& fixed : kFixed) {
    const std::size_t at = fixed.format.find("%s");
    if (at == std::string_view::npos) {
      if (message == fixed.format) return fixed.kind;
      continue;
    }
    const std::string_view before = fixed.format.substr(0, at);
    const std::string_view after = fixed.format.substr(at + 2);
    if (message.size() >= before.size() + after.size() && message.starts_with(before) && message.ends_with(after)) {
      return fixed.kind;
    }
  }
  return ErrorKind::Other;
}

}  // namespace quenlow
