// Throughput of ReplaceAll on WinHelp topic RTF, beside memcpy of the same buffer.
//
// The routines the repair calls run both without and with the count of the topic footnotes that
// the repair makes in the same pass (the last argument, 0 or 1); run with
// --benchmark_repetitions=N --benchmark_enable_random_interleaving=true to compare the two on a
// busy machine.
//
// The text is made the way help authoring tools write topic files: every topic opens with its
// "#", "$", "K" and "+" footnote groups, each marked "{\*\footnote ...}", and its body carries a
// control word every few bytes. The same generator with a fixed seed gives the same text each run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/text/pass_counter.h"
#include "engine/text/stream_replace.h"
#include "engine/text/text.h"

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

// The topic text of "megabytes" MiB, made once per size.
const std::string& Input(int64_t megabytes) {
  static std::map<int64_t, std::string> texts;
  auto [it, added] = texts.try_emplace(megabytes);
  if (added) it->second = TopicRtf(static_cast<std::size_t>(megabytes) << 20);
  return it->second;
}

// ReplaceAll as the repair calls it, file after file: each iteration starts from a fresh copy of the
// input (made outside the timing) in a buffer that earlier iterations have used, as the buffers of a
// repair run are.
void BM_ReplaceAll(benchmark::State& state) {
  const std::string& input = Input(state.range(0));
  quenlow::PassCounter counter;
  quenlow::PassCounter* const topics = state.range(1) != 0 ? &counter : nullptr;
  std::string text;
  for (auto _ : state) {
    state.PauseTiming();
    text.assign(input);
    state.ResumeTiming();
    benchmark::DoNotOptimize(quenlow::ReplaceAll(text, "\\*\\footnote", "\\footnote", true, topics));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input.size()));
}
BENCHMARK(BM_ReplaceAll)->ArgsProduct({{1, 16, 64}, {0, 1}})->Unit(benchmark::kMillisecond);

// The pieces of the new text, as the repair takes them for a file read whole before writing them out.
void BM_ReplacementPieces(benchmark::State& state) {
  const std::string& input = Input(state.range(0));
  quenlow::PassCounter counter;
  quenlow::PassCounter* const topics = state.range(1) != 0 ? &counter : nullptr;
  std::vector<std::string_view> pieces;
  for (auto _ : state) {
    benchmark::DoNotOptimize(quenlow::ReplacementPieces(input, "\\*\\footnote", "\\footnote", true,
                                                        input.size() / 512 + 64, pieces, topics));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input.size()));
}
BENCHMARK(BM_ReplacementPieces)->ArgsProduct({{1, 8}, {0, 1}})->Unit(benchmark::kMillisecond);

// The floor: memcpy of the same buffer, under the same harness as BM_ReplaceAll (a fresh copy of
// the input made outside the timing, so the caches hold what they hold for ReplaceAll), into a
// destination of the same size that is already mapped, as ReplaceAll's new text is after the first
// call.
void BM_Memcpy(benchmark::State& state) {
  const std::string& input = Input(state.range(0));
  std::string text;
  std::string copy(input.size(), '\0');
  for (auto _ : state) {
    state.PauseTiming();
    text.assign(input);
    state.ResumeTiming();
    std::memcpy(copy.data(), text.data(), text.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input.size()));
}
BENCHMARK(BM_Memcpy)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

// The same text through StreamReplacer in pieces of its own size, as the file layer feeds a large
// file: each piece is copied into the replacer's room (as a read would put it there) and the output
// is dropped after each piece (as a write would take it).
void BM_StreamReplace(benchmark::State& state) {
  const std::string& input = Input(state.range(0));
  quenlow::StreamReplacer replacer("\\*\\footnote", "\\footnote", true);
  quenlow::PassCounter topics;
  if (state.range(1) != 0) replacer.Count(&topics);
  std::string out;
  for (auto _ : state) {
    replacer.Restart();
    for (std::size_t from = 0; from < input.size();) {
      const std::span<char> room = replacer.Room();
      const std::size_t size = std::min(room.size(), input.size() - from);
      std::memcpy(room.data(), input.data() + from, size);
      out.clear();
      replacer.Take(size, out);
      from += size;
    }
    replacer.Finish(out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input.size()));
}
BENCHMARK(BM_StreamReplace)->ArgsProduct({{16, 64}, {0, 1}})->Unit(benchmark::kMillisecond);

// A match every few bytes: the position list at its largest.
void BM_ReplaceAllDense(benchmark::State& state) {
  static const std::string input = [] {
    std::string text;
    while (text.size() < (std::size_t{16} << 20)) text += "{\\*\\footnote ab}";
    return text;
  }();
  quenlow::PassCounter counter;
  quenlow::PassCounter* const topics = state.range(0) != 0 ? &counter : nullptr;
  std::string text;
  for (auto _ : state) {
    state.PauseTiming();
    text.assign(input);
    state.ResumeTiming();
    benchmark::DoNotOptimize(quenlow::ReplaceAll(text, "\\*\\footnote", "\\footnote", true, topics));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(input.size()));
}
BENCHMARK(BM_ReplaceAllDense)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The scan alone, over text without a single occurrence: the cost of finding nothing.
void BM_ScanWildNoMatch(benchmark::State& state) {
  std::string text = Input(16);
  quenlow::ReplaceAll(text, "\\*\\footnote", "\\footnote", true);
  for (auto _ : state) benchmark::DoNotOptimize(quenlow::ScanWild(text, "\\*\\footnote", -1));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ScanWildNoMatch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
