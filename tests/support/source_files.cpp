#include "support/source_files.h"

namespace quenlow::testing {

SourceFile MakeSourceFile(int index, std::size_t size, std::mt19937& rng) {
  static const char* const kWords[] = {"help", "topic", "\\b bold\\b0", "\\par", "see", "also", "{\\i x}",
                                       "\\'e4", "the", "window", "\\tab", "menu"};
  static const char* const kNearMisses[] = {"{\\* \\footnote}", "{\\*\\foot note}", "{\\*\r\n\\footnote}",
                                            "{\\*\\bkmkstart a}", "\\*\\footnot", "\\footnote"};
  SourceFile file;
  file.name = "topic" + std::to_string(index) + (index % 7 == 3 ? ".RTF" : ".rtf");
  std::string& in = file.original;
  std::string& out = file.repaired;
  auto both = [&](const std::string& s) {
    in += s;
    out += s;
  };
  both("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\r\n");
  while (in.size() < size) {
    const auto pick = rng() % 100;
    if (pick < 6) {
      std::string word = "footnote";
      for (char& c : word) {
        if (rng() % 2 == 0) c = static_cast<char>(c - 'a' + 'A');
      }
      const std::string number = std::to_string(rng() % 1000);
      in += "{\\*\\" + word + " " + number + "}";
      out += "{\\footnote " + number + "}";
    } else if (pick < 8) {
      both(kNearMisses[rng() % (sizeof kNearMisses / sizeof kNearMisses[0])]);
    } else if (pick < 9) {
      both(std::string("\0\xe4\xff", 3));
    } else {
      both(kWords[rng() % (sizeof kWords / sizeof kWords[0])]);
      both(rng() % 8 == 0 ? "\r\n" : " ");
    }
  }
  both("}\r\n");
  return file;
}

std::string ProjectListing(const std::vector<SourceFile>& files) {
  std::string project = "; Generated help project\r\n[OPTIONS]\r\nTITLE=Crash test\r\n\r\n[FILES]\r\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    project += files[i].name + (i % 10 == 5 ? "   ; chapter " + std::to_string(i) : "") + "\r\n";
  }
  return project + "\r\n[MAP]\r\nIDH_CONTENTS 1\r\n";
}

}  // namespace quenlow::testing
