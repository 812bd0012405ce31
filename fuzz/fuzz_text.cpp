// Differential fuzz target for the text routines: ScanWild, ScanExact and ReplaceAll against the
// plain models of tests/support, which try every candidate position byte by byte, and what the
// repair's ReplaceAll counts and finds in its pass (footnotes of every kind, marks, pictures)
// against the models. Any difference aborts.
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
#include <vector>

#include "engine/text/marks.h"
#include "engine/text/pass_counter.h"
#include "engine/text/pictures.h"
#include "engine/text/text.h"
#include "engine/text/topics.h"
#include "support/text_model.h"

namespace {

using quenlow::testing::ModelReplaceAll;
using quenlow::testing::ModelScanExact;
using quenlow::testing::ModelScanWild;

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
  const auto [modelText, modelCount] = ModelReplaceAll(text, pattern, replacement, ignoreCase);
  if (count != modelCount) Differ("ReplaceAll count", count, modelCount);
  if (engineText != modelText) {
    Differ("ReplaceAll text (lengths)", static_cast<int64_t>(engineText.size()),
           static_cast<int64_t>(modelText.size()));
  }
  // Without a match the text is left untouched, not even reassigned.
  if (count == 0 && engineText.data() != before) Differ("ReplaceAll reassigned an unmatched text", 1, 0);

  // The repair's replacement over the same text, counting in its search pass the footnotes of every
  // kind and the marks left before a line break of the repaired text, and finding the pictures of
  // the text: against the models' counts over the model's repaired text, and the pictures the
  // scanner finds reading the text on its own.
  std::string repaired = text;
  quenlow::PictureScanner pictures;
  quenlow::PassCounter counter(&pictures);
  quenlow::ReplaceAll(repaired, "\\*\\footnote", "\\footnote", true, &counter);
  const std::string modelRepaired = quenlow::testing::ModelRepair(text).text;
  const std::vector<quenlow::testing::ModelTopicCount> kinds =
      quenlow::testing::ModelFootnotes(modelRepaired, quenlow::kFootnoteMarks);
  const quenlow::FootnoteCounts counted = counter.topics().counts();
  for (std::size_t i = 0; i < quenlow::kFootnoteKinds; ++i) {
    const std::string kind(1, quenlow::kFootnoteMarks[i]);
    if (counted.seen[i] != kinds[i].seen) Differ(("footnotes " + kind + " seen").c_str(), counted.seen[i], kinds[i].seen);
    if (counted.skipped[i] != kinds[i].skipped) {
      Differ(("footnotes " + kind + " skipped").c_str(), counted.skipped[i], kinds[i].skipped);
    }
  }
  const int64_t marks = counter.topics().marks();
  const int64_t modelMarks = quenlow::CountLineBrokenMarks(modelRepaired);
  if (marks != modelMarks) Differ("marks left before a line break", marks, modelMarks);
  const std::vector<std::string> modelPictures = quenlow::PictureReferences(text);
  if (pictures.names() != modelPictures) {
    Differ("pictures (how many)", static_cast<int64_t>(pictures.names().size()),
           static_cast<int64_t>(modelPictures.size()));
  }
  return 0;
}
