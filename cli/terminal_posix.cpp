// The standard streams on POSIX systems: isatty, TIOCGWINSZ and write(2).
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <system_error>

#include "cli/terminal.h"

namespace quenlow::cli {
namespace {

int Descriptor(Stream stream) { return stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO; }

}  // namespace

void PrepareProcess() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

bool IsTerminal(Stream stream) { return ::isatty(Descriptor(stream)) == 1; }

std::size_t TerminalColumns(Stream stream) {
  winsize size{};
  if (::ioctl(Descriptor(stream), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

WriteResult WriteAll(Stream stream, std::string_view bytes) {
  const int fd = Descriptor(stream);
  while (!bytes.empty()) {
    const ssize_t done = ::write(fd, bytes.data(), bytes.size());
    if (done < 0 && errno == EINTR) continue;
    if (done < 0 && errno == EPIPE) return {WriteResult::Status::Closed, {}};
    if (done < 0) return {WriteResult::Status::Failed, std::generic_category().message(errno)};
    if (done == 0) return {WriteResult::Status::Failed, {}};
    bytes.remove_prefix(static_cast<std::size_t>(done));
  }
  return {};
}

}  // namespace quenlow::cli
