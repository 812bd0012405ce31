#include "support/text_model.h"

#include <cctype>
#include <vector>

namespace quenlow::testing {
namespace {

// The byte of the text or the pattern at 1-based position p.
unsigned char At(const std::string& s, int64_t p) {
  return static_cast<unsigned char>(s[static_cast<std::size_t>(p - 1)]);
}

// The same letter in the other case for the 52 ASCII letters; any other byte is its own partner.
unsigned char OtherCase(unsigned char b) {
  if (b >= 'A' && b <= 'Z') return static_cast<unsigned char>(b - 'A' + 'a');
  if (b >= 'a' && b <= 'z') return static_cast<unsigned char>(b - 'a' + 'A');
  return b;
}

}  // namespace

int32_t ModelScanWild(const std::string& text, const std::string& pattern, int32_t start) {
  const auto length = static_cast<int64_t>(text.size());
  const auto m = static_cast<int64_t>(pattern.size());
  if (length == 0 || m == 0 || start == 0) return 0;
  const int64_t s = start < 0 ? -static_cast<int64_t>(start) : start;
  if (s > length || length - s + 1 < m) return 0;
  for (int64_t p = s; p <= length - m + 1; ++p) {
    bool agree = true;
    for (int64_t i = 1; i <= m && agree; ++i) {
      const unsigned char pb = At(pattern, i);
      const unsigned char tb = At(text, p + i - 1);
      agree = pb == '?' || pb == tb || (start < 0 && OtherCase(pb) == tb);
    }
    if (agree) return static_cast<int32_t>(p);
  }
  return 0;
}

int32_t ModelScanExact(const std::string& text, const std::string& pattern, int32_t start) {
  const auto length = static_cast<int64_t>(text.size());
  const auto m = static_cast<int64_t>(pattern.size());
  if (length == 0 || m == 0 || start < 1) return 0;
  if (start > length || length - start + 1 < m) return 0;
  for (int64_t p = start; p <= length - m + 1; ++p) {
    if (At(text, p) != At(pattern, 1)) continue;
    bool equal = true;
    for (int64_t i = m; i >= 2 && equal; --i) equal = At(text, p + i - 1) == At(pattern, i);
    if (equal) return static_cast<int32_t>(p);
  }
  return 0;
}

ModelReplaced ModelReplaceAll(const std::string& text, const std::string& pattern, const std::string& replacement,
                              bool ignoreCase) {
  const auto m = static_cast<int32_t>(pattern.size());
  if (m == 0) return {text, 0};
  std::vector<int32_t> positions;
  for (int32_t from = 1;;) {
    const int32_t p = ignoreCase ? ModelScanWild(text, pattern, -from) : ModelScanExact(text, pattern, from);
    if (p == 0) break;
    positions.push_back(p);
    from = p + m;
  }
  if (positions.empty()) return {text, 0};
  std::string built;
  int32_t source = 1;
  for (const int32_t p : positions) {
    built.append(text, static_cast<std::size_t>(source - 1), static_cast<std::size_t>(p - source));
    built += replacement;
    source = p + m;
  }
  built.append(text, static_cast<std::size_t>(source - 1));
  return {built, static_cast<int32_t>(positions.size())};
}

ModelReplaced ModelRepair(const std::string& text) {
  return ModelReplaceAll(text, "\\*\\footnote", "\\footnote", true);
}

namespace {

// The footnotes whose reference mark is "mark".
ModelTopicCount ModelFootnotesOf(const std::string& text, char mark) {
  ModelTopicCount count;
  const std::size_t n = text.size();
  auto lineBreaks = [&](std::size_t& j) {
    while (j < n && (text[j] == '\r' || text[j] == '\n')) ++j;
  };
  for (std::size_t i = 0; i < n; ++i) {
    if (text[i] != mark) continue;
    if (mark == '*' && i > 0 && text[i - 1] == '\\') continue;
    std::size_t j = i + 1;
    lineBreaks(j);
    if (j < n && text[j] == '}') {
      ++j;
      lineBreaks(j);
    }
    if (j >= n || text[j] != '{') continue;
    ++j;
    lineBreaks(j);
    int marks = 0;
    while (text.compare(j, 2, "\\*") == 0) {
      ++marks;
      j += 2;
      lineBreaks(j);
    }
    if (j + 9 > n || text[j] != '\\') continue;
    std::string word = text.substr(j + 1, 8);
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (word != "footnote") continue;
    ++(marks == 0 ? count.seen : count.skipped);
  }
  return count;
}

}  // namespace

ModelTopicCount ModelTopics(const std::string& text) { return ModelFootnotesOf(text, '#'); }

std::vector<ModelTopicCount> ModelFootnotes(const std::string& text, const std::string& marks) {
  std::vector<ModelTopicCount> counts;
  for (const char mark : marks) counts.push_back(ModelFootnotesOf(text, mark));
  return counts;
}

}  // namespace quenlow::testing
