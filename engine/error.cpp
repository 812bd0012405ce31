#include "engine/error.h"

namespace quenlow {

std::string FormatPath(std::string_view format, std::string_view path) {
  const std::size_t at = format.find("%s");
  if (at == std::string_view::npos) return std::string(format);
  std::string message;
  message.reserve(format.size() - 2 + path.size());
  message.append(format.substr(0, at)).append(path).append(format.substr(at + 2));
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
