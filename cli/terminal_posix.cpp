// The standard streams on POSIX systems: isatty, TIOCGWINSZ and write(2).
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <system_error>

#include "cli/terminal.h"
#include "encoding/encoding.h"

namespace quenlow::cli {
namespace {

int Descriptor(Stream stream) { return stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO; }

// Opens the null device on each of the descriptors 0, 1 and 2 that is closed, as the standard tools
// do. A closed one would otherwise be the lowest free number, and the next open(2) anywhere in the
// process (a worker reading or rewriting a listed file) would get it: the lines the tool writes to
// stdout, or its warnings to stderr, would land in that file. Writes to the null device succeed, so
// the run goes as one with that stream discarded. Returns 0, or the errno of the failed open.
int OpenClosedStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower ones are open by now, so the null device gets this number.
    const int opened = ::open("/dev/null", (fd == STDIN_FILENO ? O_RDONLY : O_WRONLY) | O_NOCTTY);
    if (opened < 0) return errno;
    if (opened != fd) {
      const int moved = ::dup2(opened, fd);
      const int error = errno;
      ::close(opened);
      if (moved != fd) return error;
    }
  }
  return 0;
}

}  // namespace

bool PrepareProcess() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  if (const int error = OpenClosedStandardDescriptors()) {
    // Nothing else is open yet: where stderr is the closed descriptor, this write fails harmlessly.
    WriteAll(Stream::Err, "quenlow-cli: Cannot open /dev/null for a closed standard stream (" +
                              std::generic_category().message(error) + ").\n");
    return false;
  }
  return true;
}

bool IsTerminal(Stream stream) { return ::isatty(Descriptor(stream)) == 1; }

bool OneTerminal() {
  if (!IsTerminal(Stream::Out) || !IsTerminal(Stream::Err)) return false;
  struct stat out {};
  struct stat err {};
  if (::fstat(STDOUT_FILENO, &out) != 0 || ::fstat(STDERR_FILENO, &err) != 0) return false;
  return out.st_rdev == err.st_rdev;
}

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

std::string NameToUtf8(std::string_view bytes) { return Windows1252ToUtf8(bytes); }

}  // namespace quenlow::cli
