// Test support: the searches and the replace-all of engine/text/text.h as plain byte-by-byte loops, step
// by step as their algorithms are written down, with no shortcut: what the fast routines must agree
// with. Shared by the unit tests, the corpus tests and the fuzz target; it needs nothing from the
// engine, so that a fault there cannot hide in both.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quenlow::testing {

// ScanWild: tries every candidate from |start| on, leftmost first; '?' matches any byte, and with
// a negative start an ASCII letter matches its other case.
int32_t ModelScanWild(const std::string& text, const std::string& pattern, int32_t start);

// ScanExact: the leftmost candidate from start on whose first byte and then (from the last back to
// the second) every other byte equals the pattern's.
int32_t ModelScanExact(const std::string& text, const std::string& pattern, int32_t start);

struct ModelReplaced {
  std::string text;  // the new text, or the input itself when nothing was replaced
  int32_t count = 0;
};

// ReplaceAll: gathers the matches over the unchanged input with the model searches, each search
// starting just after the previous match, then builds stretch, replacement, stretch, ..., tail.
ModelReplaced ModelReplaceAll(const std::string& text, const std::string& pattern, const std::string& replacement,
                              bool ignoreCase);

// The repair of one file's text: every "\*\footnote", letters in any case, becomes "\footnote".
ModelReplaced ModelRepair(const std::string& text);

struct ModelTopicCount {
  int32_t seen = 0;     // topic footnotes that no "\*" marks
  int32_t skipped = 0;  // topic footnotes marked with "\*"
  bool operator==(const ModelTopicCount&) const = default;
};

// The topic footnotes of a text as it stands (the repaired one, to know what the converter finds):
// at every "#", line breaks are skipped, then one "}" if there is one and line breaks, then there
// must be "{", then any number of "\*" each followed by line breaks, then "\footnote" in any case.
ModelTopicCount ModelTopics(const std::string& text);

// The footnotes of every kind, the same way at every byte of "marks" ("#$KA+>!*@" as the engine
// counts them), in that order; a "*" right after a "\" (the "\*" mark) is no reference mark.
std::vector<ModelTopicCount> ModelFootnotes(const std::string& text, const std::string& marks);

}  // namespace quenlow::testing
