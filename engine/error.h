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

namespace quenlow {

// A failure with a message for the user. what() is the whole message, exactly the fixed text (the
// window shows it alone); cause() is why, where the system gave a reason ("No space left on
// device", "locked by another program"), or empty. The command-line tool shows both.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message, std::string cause = {})
      : std::runtime_error(message), cause_(std::move(cause)) {}
  const std::string& cause() const noexcept { return cause_; }

 private:
  std::string cause_;
};

// Memory for a text, a file's content or a working list could not be had.
class OutOfMemory : public Error {
 public:
  using Error::Error;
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

// Returns the message as a report shows it: with a full stop added when the message is not empty and
// its last byte sorts after '.' in byte order ("Cannot open file x.rtf" gets one, "(3 files)" and
// "Done." do not).
std::string WithFullStop(std::string_view message);

}  // namespace quenlow
