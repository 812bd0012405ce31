// Failures of the repair engine.
//
// Every failure is an exception that carries the message the user reads. The engine catches none of
// its own failures; the front end that started the operation reports what() and goes on (the window)
// or exits (the command-line tool). The file-access messages are fixed texts with the path in place
// of %s; out-of-memory failures carry their own messages.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "encoding/encoding.h"

namespace quenlow {

// What kind of failure an Error is, for a program that reads reports (quenlow-cli --json): one
// kind per fixed message text below, and Other for any other failure.
enum class ErrorKind {
  CannotOpen,    // "Cannot open file %s"
  CannotCreate,  // "Cannot create file %s"
  ReadError,     // "Stream read error"
  WriteError,    // "Stream write error"
  Changed,       // "File %s changed while it was being repaired"
  OutOfMemory,   // "Out of memory", "Out of memory while expanding memory stream"
  Other,
};

// The stable name of a kind, as reports give it: "cannot-open", "cannot-create", "read-error",
// "write-error", "changed", "out-of-memory", "other".
std::string_view ErrorKindName(ErrorKind kind);

// A failure with a message for the user. what() is the whole message (the window shows it alone);
// cause() is why, where the system gave a reason ("No space left on device", "locked by another
// program"), or empty. The command-line tool shows both. kind() is the fixed text the failure was
// made with, for reports that programs read: the named constructors below make each fixed text
// with its kind; a failure made from a message of its own is of the kind it is given, Other
// without one. The kind is never read back out of the message.
class Error : public std::runtime_error {
 public:
  // "Cannot open file PATH".
  static Error CannotOpen(std::string_view path, std::string cause = {});
  // "Cannot create file PATH".
  static Error CannotCreate(std::string_view path, std::string cause = {});
  // "Stream read error".
  static Error ReadError(std::string cause = {});
  // "Stream write error".
  static Error WriteError(std::string cause = {});
  // "File PATH changed while it was being repaired".
  static Error Changed(std::string_view path, std::string cause = {});

  // A failure of kind Other with "message".
  explicit Error(const std::string& message, std::string cause = {})
      : Error(ErrorKind::Other, message, std::move(cause)) {}
  // A message of its own for a failure of "kind" (a fixed text with more said after it).
  Error(ErrorKind kind, const std::string& message, std::string cause = {})
      : std::runtime_error(message), cause_(std::move(cause)), kind_(kind) {}
  const std::string& cause() const noexcept { return cause_; }
  ErrorKind kind() const noexcept { return kind_; }

 private:
  std::string cause_;
  ErrorKind kind_;
};

// Memory for a text, a file's content or a working list could not be had.
class OutOfMemory : public Error {
 public:
  explicit OutOfMemory(const std::string& message, std::string cause = {})
      : Error(ErrorKind::OutOfMemory, message, std::move(cause)) {}
};

// The fixed message texts.
inline constexpr std::string_view kCannotOpenFile = "Cannot open file %s";
inline constexpr std::string_view kCannotCreateFile = "Cannot create file %s";
inline constexpr std::string_view kStreamReadError = "Stream read error";
inline constexpr std::string_view kStreamWriteError = "Stream write error";
// A file that another program changed (or replaced) between its read and its rewrite.
inline constexpr std::string_view kFileChanged = "File %s changed while it was being repaired";
inline constexpr std::string_view kOutOfMemory = "Out of memory";
inline constexpr std::string_view kContentOutOfMemory = "Out of memory while expanding memory stream";

// Returns "format" with its first "%s" replaced by "path" (byte for byte).
std::string FormatPath(std::string_view format, std::string_view path);

// WithFullStop, the full stop of a report, comes with encoding/encoding.h.

}  // namespace quenlow
