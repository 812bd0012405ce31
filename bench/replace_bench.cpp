// Throughput of ReplaceAll on WinHelp topic RTF, beside memcpy of the same buffer.
//
// The text is made the way help authoring tools write topic files: every topic opens with its
// "#", "$", "K" and "+" footnote groups, each marked "{\*\footnote ...}", and its body carries a
// control word every few bytes. The same generator with a fixed seed gives the same text each run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>

#include "engine/text.h"

namespace {

std::string TopicRtf(std::size_t size) {
  std::mt19937 random(20261218);
  auto word = [&random] {
    static const char* const kWords[] = {"topic", "help", "window", "file", "select", "menu", "the",
                                         "project", "convert", "button", "dialog", "to", "and"};
    return std::string(kWords[random() % 13]);
  };
  std::string text = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\n";
  for (int topic = 0; text.size() < size; ++topic) {
    const std::string id = "IDH_" + std::to_string(topic);
    text += "{\\up #}{\\*\\footnote \\pard\\plain {\\up #} " + id + "}\n";
    text += "{\\up $}{\\*\\footnote \\pard\\plain {\\up $} Topic " + std::to_string(topic) + "}\n";
    text += "{\\up K}{\\*\\footnote \\pard\\plain {\\up K} " + word() + ";" + word() + "}\n";
    text += "{\\up +}{\\*\\footnote \\pard\\plain {\\up +} browse:" + std::to_string(topic) + "}\n";
    for (int paragraph = 0; paragraph < 6; ++paragraph) {
      text += "\\pard\\plain\\f0\\fs20 ";
      for (int i = 0; i < 30; ++i) {
        text += word();
        text += (random() % 4 == 0) ? " {\\b " + word() + "}\\b0 " : " ";
      }
      text += "{\\uldb " + word() + "}{\\v IDH_" + std::to_string(random() % 500) + "}\\par\n";
    }
    text += "\\page\n";
  }
  text += "}";
  return text;
}

const std::string& Input() {
  static const std::string text = TopicRtf(16 << 20);
  return text;
}

void BM_ReplaceAll(benchmark::State& state) {
  const std::string& input = Input();
  for (auto _ : state) {
    state.PauseTiming();
    std::string text = input;
    state.ResumeTiming();
    benchmark::DoNotOptimize(quenlow::ReplaceAll(text, "\\*\\footnote", "\\footnote", true));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input.size()));
}
BENCHMARK(BM_ReplaceAll)->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state) {
  const std::string& input = Input();
  for (auto _ : state) {
    std::string copy;
    copy.resize(input.size());  // fresh memory, as ReplaceAll's new text
    std::memcpy(copy.data(), input.data(), input.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input.size()));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

// The scan alone, over text without a single occurrence: the cost of finding nothing.
void BM_ScanWildNoMatch(benchmark::State& state) {
  std::string text = Input();
  quenlow::ReplaceAll(text, "\\*\\footnote", "\\footnote", true);
  for (auto _ : state) benchmark::DoNotOptimize(quenlow::ScanWild(text, "\\*\\footnote", -1));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ScanWildNoMatch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
