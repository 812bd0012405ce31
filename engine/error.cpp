#include "engine/error.h"

namespace quenlow {

std::string FormatPath(std::string_view format, std::string_view path) {
  std::string message(format);
  const std::size_t at = message.find("%s");
  if (at != std::string::npos) message.replace(at, 2, path);
  return message;
}

std::string WithFullStop(std::string_view message) {
  std::string report(message);
  if (!report.empty() && static_cast<unsigned char>(report.back()) > static_cast<unsigned char>('.')) {
    report.push_back('.');
  }
  return report;
}

}  // namespace quenlow
