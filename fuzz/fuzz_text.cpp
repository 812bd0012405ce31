// Differential fuzz target for the text routines: ScanWild, ScanExact and ReplaceAll against plain
// models that try every candidate position byte by byte. Any difference aborts.
//
// Input layout:
//   byte 0      flags: bit 0 the ignore-case flag of ReplaceAll, bit 1 take the start from bytes
//               1..4 as a raw 32-bit value (else from byte 1 alone, as a small signed value)
//   bytes 1..4  start
//   byte 5      pattern length (mod 16)
//   byte 6      replacement length (mod 16)
//   then        the pattern, the replacement and the text (whatever is left)
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/text.h"

namespace {

// The other-case partner of an ASCII letter, the byte itself otherwise.
unsigned char OtherCase(unsigned char b) {
  if (b >= 'A' && b <= 'Z') return static_cast<unsigned char>(b - 'A' + 'a');
  if (b >= 'a' && b <= 'z') return static_cast<unsigned char>(b - 'a' + 'A');
  return b;
}

// Leftmost position p >= from (1-based) at which every pattern byte agrees with the text byte, or 0.
// A pattern byte agrees when it is '?' and wildcards are on, when it equals the text byte, or when
// folding is on and its other-case partner equals the text byte.
int64_t ModelFind(const std::string& text, const std::string& pattern, int64_t from, bool wildcard,
                  bool fold) {
  const auto n = static_cast<int64_t>(text.size());
  const auto m = static_cast<int64_t>(pattern.size());
  if (n == 0 || m == 0 || from < 1) return 0;
  for (int64_t p = from; p + m - 1 <= n; ++p) {
    bool agree = true;
    for (int64_t i = 0; i < m; ++i) {
      const auto pb = static_cast<unsigned char>(pattern[static_cast<std::size_t>(i)]);
      const auto tb = static_cast<unsigned char>(text[static_cast<std::size_t>(p - 1 + i)]);
      if (!((wildcard && pb == '?') || pb == tb || (fold && OtherCase(pb) == tb))) {
        agree = false;
        break;
      }
    }
    if (agree) return p;
  }
  return 0;
}

int64_t ModelScanWild(const std::string& text, const std::string& pattern, int32_t start) {
  if (start == 0) return 0;
  const int64_t s = start < 0 ? -static_cast<int64_t>(start) : static_cast<int64_t>(start);
  return ModelFind(text, pattern, s, /*wildcard=*/true, /*fold=*/start < 0);
}

int64_t ModelScanExact(const std::string& text, const std::string& pattern, int32_t start) {
  if (start < 1) return 0;
  return ModelFind(text, pattern, start, /*wildcard=*/false, /*fold=*/false);
}

// Gathers the matches over the unchanged input, each search starting just after the previous
// match, then builds the result by appending stretch, replacement, stretch, ..., tail.
int64_t ModelReplaceAll(std::string& text, const std::string& pattern, const std::string& replacement,
                        bool ignoreCase) {
  if (pattern.empty()) return 0;
  std::string out;
  int64_t count = 0;
  int64_t source = 1;
  for (;;) {
    const int64_t p = ModelFind(text, pattern, source, ignoreCase, ignoreCase);
    if (p == 0) break;
    out.append(text, static_cast<std::size_t>(source - 1), static_cast<std::size_t>(p - source));
    out += replacement;
    source = p + static_cast<int64_t>(pattern.size());
    ++count;
  }
  if (count == 0) return 0;
  out.append(text, static_cast<std::size_t>(source - 1), std::string::npos);
  text = out;
  return count;
}

[[noreturn]] void Differ(const char* what, int64_t engine, int64_t model) {
  std::fprintf(stderr, "%s: engine %lld, model %lld\n", what, static_cast<long long>(engine),
               static_cast<long long>(model));
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 7) return 0;
  const bool ignoreCase = (data[0] & 1) != 0;
  int32_t start;
  if ((data[0] & 2) != 0) {
    uint32_t raw;
    std::memcpy(&raw, data + 1, sizeof raw);
    std::memcpy(&start, &raw, sizeof start);
  } else {
    start = static_cast<int8_t>(data[1]);
  }
  std::size_t offset = 7;
  auto take = [&](std::size_t want) {
    const std::size_t n = want < size - offset ? want : size - offset;
    std::string s(reinterpret_cast<const char*>(data + offset), n);
    offset += n;
    return s;
  };
  const std::string pattern = take(data[5] % 16u);
  const std::string replacement = take(data[6] % 16u);
  const std::string text = take(size - offset);

  const int64_t wild = quenlow::ScanWild(text, pattern, start);
  const int64_t wildModel = ModelScanWild(text, pattern, start);
  if (wild != wildModel) Differ("ScanWild", wild, wildModel);
  const int64_t exact = quenlow::ScanExact(text, pattern, start);
  const int64_t exactModel = ModelScanExact(text, pattern, start);
  if (exact != exactModel) Differ("ScanExact", exact, exactModel);
  // The other sign of the same start: the case-folding mode of ScanWild for a positive start, and
  // the exact one for a negative start.
  if (start != INT32_MIN) {
    const int32_t flipped = -start;
    const int64_t w = quenlow::ScanWild(text, pattern, flipped);
    const int64_t wm = ModelScanWild(text, pattern, flipped);
    if (w != wm) Differ("ScanWild (other sign)", w, wm);
  }

  std::string engineText = text;
  const char* const before = engineText.data();
  const int64_t count = quenlow::ReplaceAll(engineText, pattern, replacement, ignoreCase);
  std::string modelText = text;
  const int64_t modelCount = ModelReplaceAll(modelText, pattern, replacement, ignoreCase);
  if (count != modelCount) Differ("ReplaceAll count", count, modelCount);
  if (engineText != modelText) Differ("ReplaceAll text (lengths)", static_cast<int64_t>(engineText.size()),
                                      static_cast<int64_t>(modelText.size()));
  // Without a match the text is left untouched, not even reassigned.
  if (count == 0 && engineText.data() != before) Differ("ReplaceAll reassigned an unmatched text", 1, 0);
  return 0;
}
