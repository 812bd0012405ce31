#include "ui/forms/report.h"

#include <new>

#include "encoding/encoding.h"

namespace quenlow::forms {

std::string_view FailureMessage(const std::exception& failure) noexcept {
  if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) return "Out of memory";
  return failure.what();
}

std::string ReportText(std::string_view message) { return WithFullStop(message); }

}  // namespace quenlow::forms
