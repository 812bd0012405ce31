// The text of the application object's failure report, the same in every implementation of the
// framework.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace quenlow::forms {

// The message of a failure that is no std::exception.
inline constexpr std::string_view kUnknownFailure = "Unknown failure";

// The message of "failure": its what(), or "Out of memory" when memory could not be had
// (std::bad_alloc).
std::string_view FailureMessage(const std::exception& failure) noexcept;

// The report's text for "message": the message with a full stop added when it is not empty and its
// last byte sorts after '.' in byte order. A message that ends in a letter, a digit or a byte above
// 0x7F gets one; one that ends in '.', ')' or a blank does not.
std::string ReportText(std::string_view message);

}  // namespace quenlow::forms
