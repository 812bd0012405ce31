#include "engine/files/win32/wide.h"

#include <windows.h>

#include <limits>

#include "encoding/encoding.h"

namespace quenlow::files::win32 {
namespace {

constexpr auto kMaxInt = static_cast<std::size_t>(std::numeric_limits<int>::max());

std::wstring Decode(std::string_view bytes, UINT codePage) {
  if (bytes.empty() || bytes.size() > kMaxInt) return {};
  const int size = static_cast<int>(bytes.size());
  const int length = ::MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(codePage, 0, bytes.data(), size, wide.data(), length);
  return wide;
}

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

std::wstring Utf16(std::string_view path) { return Decode(path, IsValidUtf8(path) ? CP_UTF8 : CP_ACP); }

std::string Utf8(std::wstring_view wide) {
  if (wide.empty() || wide.size() > kMaxInt) return {};
  const int size = static_cast<int>(wide.size());
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string utf8(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
  return utf8;
}

std::string CodePageToUtf8(std::string_view bytes, unsigned codePage) {
  bool ascii = true;
  for (const char c : bytes) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return std::string(bytes);
  const std::wstring wide = Decode(bytes, codePage == 0 ? CP_ACP : codePage);
  if (wide.empty()) return std::string(bytes);
  return Utf8(wide);
}

std::wstring SystemPath(std::string_view path) {
  std::wstring wide = Utf16(path);
  if (wide.size() >= 4 && IsSeparator(wide[0]) && IsSeparator(wide[1]) && (wide[2] == L'?' || wide[2] == L'.') &&
      IsSeparator(wide[3])) {
    return wide;
  }
  // A short relative path may still make a long full one: its length is known only from the full path.
  const bool absolute = (wide.size() >= 3 && wide[1] == L':' && IsSeparator(wide[2])) ||
                        (wide.size() >= 2 && IsSeparator(wide[0]) && IsSeparator(wide[1]));
  if (wide.empty() || (absolute && wide.size() < MAX_PATH)) return wide;
  const DWORD needed = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (needed == 0 || needed <= MAX_PATH) return wide;  // with its NUL: fewer than MAX_PATH characters
  std::wstring full(needed, L'\0');
  const DWORD length = ::GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
  if (length == 0 || length >= needed) return wide;
  full.resize(length);
  if (full.size() >= 2 && IsSeparator(full[0]) && IsSeparator(full[1])) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace quenlow::files::win32
