// Native paths on Windows and the UTF-16 that the ...W functions take.
//
// The engine carries a native path on Windows as UTF-8, so that a project folder outside the ANSI
// code page ("C:\Help\Ελληνικά\") reaches the file system whole; it becomes UTF-16 only at the
// system call. Listed names stay the project's bytes in its code page and are converted once, where
// they are joined to a folder (native_paths.cpp). A path that is not valid UTF-8 was written in the
// ANSI code page (by a caller that has the bytes of the ...A functions) and is read in it.
#pragma once

#include <string>
#include <string_view>

namespace quenlow::files::win32 {

// "path" in UTF-16: read as UTF-8 when it is valid UTF-8, else in the ANSI code page. Empty when
// "path" is empty or cannot be converted.
std::wstring Utf16(std::string_view path);

// "wide" in UTF-8 (an unpaired surrogate becomes U+FFFD).
std::string Utf8(std::wstring_view wide);

// "bytes", text in the code page "codePage" (0: the ANSI code page), in UTF-8; the bytes as they are
// when they cannot be converted.
std::string CodePageToUtf8(std::string_view bytes, unsigned codePage);

// "path" as the ...W functions are given it: Utf16(path), and where its full path is MAX_PATH
// characters or longer, that full path behind the "\\?\" prefix ("\\?\UNC\" for a share), which
// lifts the limit. A path that already begins with "\\?\" or "\\.\" stays as it is.
std::wstring SystemPath(std::string_view path);

}  // namespace quenlow::files::win32
