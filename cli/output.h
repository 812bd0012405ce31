// quenlow-cli's standard streams as the reporters write them: lines that collect in a buffer and
// go out on Flush, escaped on a terminal (TerminalSafe) and exact elsewhere, and the progress bar
// on stderr that a line clears before it is written where it would land on the bar.
#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <string>
#include <string_view>

#include "cli/terminal.h"

namespace quenlow::cli {

inline constexpr std::string_view kProgram = "quenlow-cli";

// Standard output could not be written. "closed": its reader has gone (a closed pipe).
class OutputFailure : public std::exception {
 public:
  OutputFailure(bool closed, std::string reason) : closed_(closed), reason_(std::move(reason)) {}
  bool closed() const { return closed_; }
  const std::string& reason() const { return reason_; }
  const char* what() const noexcept override { return "Cannot write to standard output"; }

 private:
  bool closed_;
  std::string reason_;
};

// One standard stream: lines collect in a buffer and go out on Flush. On a terminal each line is
// escaped first (TerminalSafe); elsewhere its bytes are kept exactly.
class Output {
 public:
  explicit Output(Stream stream) : stream_(stream), terminal_(IsTerminal(stream)) {}

  bool terminal() const { return terminal_; }

  void Line(std::string_view text) {
    if (terminal_) {
      buffer_ += TerminalSafe(text);
    } else {
      buffer_.append(text);
    }
    buffer_ += '\n';
    if (buffer_.size() >= kFlushBytes) Flush();
  }

  // The tool's own text (the help, the progress bar's control sequences), written as it is.
  void Control(std::string_view sequence) { buffer_.append(sequence); }

  // Writes what has collected. Throws OutputFailure when it cannot be written.
  void Flush() {
    if (buffer_.empty()) return;
    const WriteResult result = WriteAll(stream_, buffer_);
    buffer_.clear();
    if (result.status != WriteResult::Status::Written) {
      throw OutputFailure(result.status == WriteResult::Status::Closed, result.reason);
    }
  }

 private:
  static constexpr std::size_t kFlushBytes = std::size_t{1} << 16;
  Stream stream_;
  bool terminal_;
  std::string buffer_;
};

class ProgressBar;

struct Streams {
  Output out{Stream::Out};
  Output err{Stream::Err};
  ProgressBar* bar = nullptr;  // the bar shown on stderr while a project runs, if any
  bool oneTerminal = OneTerminal();  // stdout's lines land where the bar is drawn

  // A line on stdout, after the progress bar is cleared where the line would land on it. Where
  // stdout goes elsewhere (a file, a pipe, another terminal), the bar stays.
  void Line(std::string_view text);
  // A line on stderr, "quenlow-cli: " first, after what stdout holds so far, so that the two keep
  // their order. A failure to write stderr is not reported: there is nowhere left to report it.
  void Report(std::string_view text);
};

// A one-line progress bar on stderr, drawn only when stderr is a terminal and the run has gone on
// long enough for one to help (half a second), and drawn at most ten times a second. A line printed
// in its place clears it (Clear), which does not count as a draw: a cleared bar is drawn again at the
// first update the rate allows, not at once, so that a run that prints a line for each of thousands
// of small files does not redraw it for each. Only the last state (all files done) is drawn at once.
// While it lives, the lines of "streams" that land on it clear it first.
class ProgressBar {
 public:
  ProgressBar(Streams& streams, bool enabled, std::size_t total)
      : streams_(streams),
        enabled_(enabled && streams.err.terminal()),
        total_(total),
        start_(Clock::now()),
        lastDraw_(start_) {
    streams_.bar = this;
  }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;
  ~ProgressBar() {
    streams_.bar = nullptr;
    try {
      Clear();
    } catch (const OutputFailure&) {
    }
  }

  // Clears the bar, so that a line can be printed in its place: blanks over it, which every terminal
  // shows alike (the console of Windows 7 knows no escape sequences).
  void Clear() {
    if (!shown_) return;
    shown_ = false;
    std::string blank(drawn_ + 2, ' ');
    blank.front() = '\r';
    blank.back() = '\r';
    streams_.err.Control(blank);
    streams_.err.Flush();
  }

  void Update(std::size_t done) {
    if (!enabled_) return;
    const auto now = Clock::now();
    if (now - start_ < std::chrono::milliseconds(500)) return;
    if (now - lastDraw_ < std::chrono::milliseconds(100) && done < total_) return;
    lastDraw_ = now;
    std::size_t columns = TerminalColumns(Stream::Err);
    if (columns == 0) columns = 80;
    std::string counter = " ";
    counter.append(std::to_string(done)).append("/").append(std::to_string(total_));
    const std::size_t width = columns > counter.size() + 12 ? columns - counter.size() - 3 : 10;
    const std::size_t filled = total_ == 0 ? width : width * done / total_;
    std::string line = "\r[";
    line.append(filled, '#');
    line.append(width - filled, ' ');
    line += "]" + counter;
    drawn_ = line.size() - 1;  // without the "\r"
    streams_.err.Control(line);
    streams_.err.Flush();
    shown_ = true;
  }

 private:
  using Clock = std::chrono::steady_clock;
  Streams& streams_;
  bool enabled_;
  std::size_t total_;
  Clock::time_point start_;
  Clock::time_point lastDraw_;
  bool shown_ = false;
  std::size_t drawn_ = 0;  // the width of the bar on screen
};

inline void Streams::Line(std::string_view text) {
  if (bar != nullptr && oneTerminal) bar->Clear();
  out.Line(text);
}

inline void Streams::Report(std::string_view text) {
  if (bar != nullptr) bar->Clear();
  out.Flush();
  err.Line(std::string(kProgram) + ": " + std::string(text));
  try {
    err.Flush();
  } catch (const OutputFailure&) {
  }
}

}  // namespace quenlow::cli
