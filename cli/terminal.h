// The command-line tool's standard streams: whether one is a terminal, its width, and writing to it.
//
// The platform part of quenlow-cli. main.cpp decides what to write and escapes what comes from a
// project (TerminalSafe, terminal_text.cpp); the functions here only reach the system. One
// implementation per platform: terminal_posix.cpp, terminal_win32.cpp. No platform type appears here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quenlow::cli {

enum class Stream { Out, Err };

// Prepares the process for the failures the tool reports itself: a write to a closed pipe fails
// with a broken-pipe result instead of ending the process, and a write beyond the file-size limit
// fails as a write error. On POSIX a standard stream that was closed when the tool started (a run
// as "quenlow-cli p.hpj >&-") is given the null device, so that no file the engine opens can take
// its number and receive what the tool writes to that stream. Returns false, having reported why
// where stderr can take it, when that cannot be done; the tool then ends with status 2. Called
// once, first thing.
bool PrepareProcess();

// True when the stream is a terminal (a console), so that what is written to it is shown to a
// person rather than kept as bytes.
bool IsTerminal(Stream stream);

// True when stdout and stderr go to one terminal, so that a line on stdout lands where the progress
// bar on stderr is drawn. A file, a pipe or another terminal on either side keeps them apart.
bool OneTerminal();

// The width of the terminal in columns, or 0 when the stream is no terminal or its width is unknown.
std::size_t TerminalColumns(Stream stream);

struct WriteResult {
  enum class Status { Written, Closed, Failed };
  Status status = Status::Written;
  std::string reason;  // the system's reason for a failure ("No space left on device"), or empty
};

// Writes all of "bytes" to the stream. On a terminal the bytes are text meant for a person (in the
// user's character set; the caller has escaped what must not reach the terminal raw); elsewhere
// they are written exactly. Closed: the reader of a pipe is gone. Never throws.
WriteResult WriteAll(Stream stream, std::string_view bytes);

// Returns "bytes" as they may be shown on a terminal: each control character (bytes 0x00-0x1F and
// 0x7F, and the C1 controls 0x80-0x9F, raw or encoded in UTF-8) becomes a visible escape, "\t",
// "\n", "\r" or "\" and three octal digits ("\033" for ESC), as ls and git show them; every other
// byte stays as it is. A program's own text passes through unchanged. On Windows only the bytes
// 0x00-0x1F and 0x7F are escaped: a console there reads bytes from 0x80 up as characters of the
// ANSI code page (letters, or the lead bytes of double-byte characters), never as controls.
std::string TerminalSafe(std::string_view bytes);

// "bytes", a name from a project or the system that is not valid UTF-8, read as the system reads
// such names and written in UTF-8: as Windows-1252 on POSIX systems (the code page of the projects
// made on Windows), in the ANSI code page on Windows.
std::string NameToUtf8(std::string_view bytes);

}  // namespace quenlow::cli
