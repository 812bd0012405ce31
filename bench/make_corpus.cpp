// quenlow-corpus: writes a WinHelp project of RTF topic files for the benchmarks.
//
//   quenlow-corpus [--dense] FOLDER FILES TOTAL_MEGABYTES
//
// FOLDER receives project.hpj, whose [FILES] section lists FILES topic files (topic0001.rtf, ...)
// of TOTAL_MEGABYTES MiB in all; the file sizes vary around the mean. The files look like what
// help authoring tools write: a font, colour and style table, then topics that each open with their
// "#", "$", "K" and "+" footnote groups marked "{\*\footnote ...}", a body with a control word every
// few bytes, hyperlinks and hidden jump targets, \'xx escapes, bookmarks and other "{\*\" groups
// that are no match, and now and then a hex picture. A few topics carry correct "{\footnote" groups,
// and a few have the marker written "\*\FootNote" or "\*\FOOTNOTE". With --dense every topic body
// is a run of short footnote groups instead: a match every few bytes.
//
// The output depends only on the arguments: the generator has its own random number generator with
// fixed seeds, so the same command writes the same bytes on every machine.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>
#include <sys/stat.h>

namespace {

// SplitMix64: small, fast and the same everywhere (the standard distributions are not).
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // A number in [0, n).
  std::size_t Below(std::size_t n) { return static_cast<std::size_t>(Next() % n); }
  bool OneIn(std::size_t n) { return Below(n) == 0; }

 private:
  uint64_t state_;
};

constexpr std::string_view kWords[] = {
    "the",     "help",    "topic",   "window",  "file",    "select",  "menu",     "project",
    "convert", "button",  "dialog",  "to",      "and",     "of",      "click",    "open",
    "a",       "options", "printer", "page",    "setup",   "contents", "index",   "search",
    "keyboard", "shortcut", "toolbar", "status", "bar",    "save",    "document", "in",
    "you",     "can",     "is",      "for",     "with",    "this",    "command",  "settings"};
constexpr std::size_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);

class Writer {
 public:
  Writer(Random& random, std::string& out) : random_(random), out_(out) {}

  void Header() {
    out_ +=
        "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
        "{\\f1\\froman\\fcharset0 Times New Roman;}{\\f2\\fmodern\\fcharset0 Courier New;}}\r\n"
        "{\\colortbl;\\red0\\green0\\blue0;\\red0\\green0\\blue255;\\red0\\green128\\blue0;}\r\n"
        "{\\stylesheet{\\fs20\\lang1033 \\snext0 Normal;}{\\s1\\sb240\\sa60\\keepn\\b\\f0\\fs28 "
        "\\sbasedon0\\snext0 heading 1;}{\\*\\cs10 \\additive Default Paragraph Font;}"
        "{\\*\\cs16 \\additive\\super \\sbasedon10 footnote reference;}}\r\n"
        "{\\info{\\title Help topics}{\\author Help Writer}{\\*\\company Help Writer}}\r\n"
        "\\paperw12240\\paperh15840\\margl1800\\margr1800\\widowctrl\\ftnbj\\sectd\r\n";
  }

  // One topic: its footnotes, a title and a body.
  void Topic(std::size_t number, bool dense) {
    const std::string id = "IDH_" + std::to_string(number);
    // Most topics come from the tool that marks its footnotes; some were written by hand.
    const bool correct = random_.OneIn(8);
    Footnote('#', id, correct);
    Footnote('$', "Topic " + std::to_string(number), correct);
    Footnote('K', Word() + ";" + Word() + " " + Word() + ";" + Word(), correct);
    Footnote('+', "browse:" + std::to_string(number * 10), correct);
    out_ += "\\pard\\plain\\s1\\sb240\\sa60\\keepn\\b\\f0\\fs28 ";
    out_ += Capitalised();
    out_ += " ";
    out_ += Word();
    out_ += "\\par\r\n";
    if (dense) {
      DenseBody();
    } else {
      Body();
    }
    out_ += "\\page\r\n";
  }

  void Footer() { out_ += "}\r\n"; }

 private:
  std::string Word() { return std::string(kWords[random_.Below(kWordCount)]); }

  std::string Capitalised() {
    std::string word = Word();
    word[0] = static_cast<char>(word[0] - 'a' + 'A');
    return word;
  }

  // The marker as the tools write it: almost always in small letters.
  std::string_view Marker() {
    if (random_.OneIn(100)) return "\\*\\FootNote";
    if (random_.OneIn(100)) return "\\*\\FOOTNOTE";
    return "\\*\\footnote";
  }

  void Footnote(char mark, const std::string& text, bool correct) {
    out_ += "{\\cs16\\super ";
    out_ += mark;
    out_ += correct ? std::string_view("{\\footnote") : std::string_view("{");
    if (!correct) out_ += Marker();
    out_ += " \\pard\\plain \\s15\\fs20\\lang1033 {\\cs16\\super ";
    out_ += mark;
    out_ += "} ";
    out_ += text;
    out_ += "}}\r\n";
  }

  void Body() {
    const std::size_t paragraphs = 3 + random_.Below(8);
    for (std::size_t p = 0; p < paragraphs; ++p) {
      out_ += "\\pard\\plain\\sb60\\sa60\\f0\\fs20\\lang1033 ";
      if (random_.OneIn(6)) out_ += "{\\*\\bkmkstart mark" + std::to_string(p) + "}";
      const std::size_t words = 20 + random_.Below(60);
      for (std::size_t w = 0; w < words; ++w) {
        switch (random_.Below(16)) {
          case 0: out_ += "{\\b " + Word() + "}"; break;
          case 1: out_ += "{\\i " + Word() + "}"; break;
          case 2: out_ += "{\\uldb " + Word() + "}{\\v IDH_" + std::to_string(random_.Below(900)) + "}"; break;
          case 3: out_ += Word() + "\\tab"; break;
          case 4: out_ += "caf\\'e9"; break;
          case 5: out_ += "{\\f2\\fs18 " + Word() + "}"; break;
          default: out_ += Word(); break;
        }
        out_ += ' ';
      }
      out_ += "\\par\r\n";
      if (random_.OneIn(10)) Picture();
    }
  }

  // A metafile picture in hex, as Word embeds screenshots: 64 hex digits a line.
  void Picture() {
    static constexpr char kHex[] = "0123456789abcdef";
    const std::size_t lines = 30 + random_.Below(300);
    out_ += "\\pard\\plain\\qc{\\pict\\wmetafile8\\picw8467\\pich6350\\picwgoal4800\\pichgoal3600 \r\n";
    for (std::size_t l = 0; l < lines; ++l) {
      uint64_t bits = random_.Next();
      for (int i = 0; i < 64; ++i) {
        if (i % 16 == 0 && i > 0) bits = random_.Next();
        out_ += kHex[bits & 15];
        bits >>= 4;
      }
      out_ += "\r\n";
    }
    out_ += "}\\par\r\n";
  }

  // A match every few bytes: the worst case for the position list.
  void DenseBody() {
    const std::size_t groups = 200 + random_.Below(200);
    for (std::size_t g = 0; g < groups; ++g) {
      out_ += "{";
      out_ += Marker();
      out_ += ' ';
      out_ += kWords[random_.Below(kWordCount)].substr(0, 1 + random_.Below(3));
      out_ += "}";
    }
    out_ += "\\par\r\n";
  }

  Random& random_;
  std::string& out_;
};

bool WriteWhole(const std::string& path, const std::string& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

[[noreturn]] void Usage() {
  std::fputs("Usage: quenlow-corpus [--dense] FOLDER FILES TOTAL_MEGABYTES\n", stderr);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  int arg = 1;
  bool dense = false;
  if (arg < argc && std::strcmp(argv[arg], "--dense") == 0) {
    dense = true;
    ++arg;
  }
  if (argc - arg != 3) Usage();
  const std::string folder = std::string(argv[arg]) + "/";
  const long files = std::strtol(argv[arg + 1], nullptr, 10);
  const double megabytes = std::strtod(argv[arg + 2], nullptr);
  if (files < 1 || files > 999999 || megabytes <= 0) Usage();
  if (::mkdir(argv[arg], 0777) != 0 && errno != EEXIST) {
    std::perror(argv[arg]);
    return 1;
  }

  // File sizes between half and one and a half times the mean, scaled to the total.
  const auto count = static_cast<std::size_t>(files);
  const double total = megabytes * 1024.0 * 1024.0;
  Random sizes(0x5155454E4C4F57ULL + count);
  std::vector<double> weight(count);
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    weight[i] = 0.5 + static_cast<double>(sizes.Below(1000)) / 1000.0;
    sum += weight[i];
  }

  std::string project =
      "; Benchmark project written by quenlow-corpus\r\n[OPTIONS]\r\nTITLE=Benchmark Help\r\n"
      "COMPRESS=12 Hall Zeck\r\nERRORLOG=bench.err\r\n\r\n[FILES]\r\n";
  std::string text;
  std::size_t topic = 1;
  for (std::size_t i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "topic%04zu.rtf", i + 1);
    project += name;
    project += "\r\n";
    const auto target = static_cast<std::size_t>(total * weight[i] / sum);
    Random random(0xC0FFEE + i * 7919 + (dense ? 1 : 0));
    Writer writer(random, text);
    text.clear();
    writer.Header();
    while (text.size() + 4 < target) writer.Topic(topic++, dense);
    writer.Footer();
    if (!WriteWhole(folder + name, text)) {
      std::perror(name);
      return 1;
    }
  }
  project += "\r\n[MAP]\r\nIDH_1 1\r\n";
  if (!WriteWhole(folder + "project.hpj", project)) {
    std::perror("project.hpj");
    return 1;
  }
  return 0;
}
