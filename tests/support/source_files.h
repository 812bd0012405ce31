// Test support: generated help projects for the crash tests, topic files built together with what a
// repair must make of them, so that the expected result does not come from the code under test.
#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace quenlow::testing {

struct SourceFile {
  std::string name;      // as listed and as stored in the project folder
  std::string original;
  std::string repaired;  // what a repair must turn the original into
};

// Topic file "index" of about "size" bytes in the style of a help authoring tool's RTF: paragraphs
// of words, a marked footnote ("\*\footnote", letters in any case) every few hundred bytes, and
// things that look close to one but are none. Never holds "\*\*\footnote", so that repairing a
// repaired file changes nothing. Named "topic<index>.rtf", every seventh in capitals (".RTF").
SourceFile MakeSourceFile(int index, std::size_t size, std::mt19937& rng);

// The project file that lists "files" in its [FILES] section, now and then with a comment after a
// name, lines ending in CR LF.
std::string ProjectListing(const std::vector<SourceFile>& files);

}  // namespace quenlow::testing
