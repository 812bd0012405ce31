#include "ui/forms/ansi.h"

#include "encoding/encoding.h"

namespace quenlow::forms {

bool IsValidUtf8(std::string_view bytes) { return quenlow::IsValidUtf8(bytes); }

std::string AnsiToUtf8(std::string_view bytes) {
  if (IsValidUtf8(bytes)) return std::string(bytes);
  return Windows1252ToUtf8(bytes);
}

}  // namespace quenlow::forms
