// Real WinHelp projects and RTF files (tests/data/corpus, sources in its MANIFEST.tsv) through the
// repair: exactly the occurrences change, nothing else.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/files/path_text.h"
#include "engine/project/HpjFiles.h"
#include "engine/project/plan.h"
#include "engine/repair.h"
#include "engine/text/ascii.h"
#include "engine/text/marks.h"
#include "engine/text/pictures.h"
#include "support/by_name.h"
#include "support/temp_dir.h"
#include "support/text_model.h"

namespace quenlow {
namespace {

namespace fs = std::filesystem;
using quenlow::testing::ModelFootnotes;
using quenlow::testing::ModelRepair;
using quenlow::testing::ModelTopicCount;
using quenlow::testing::ModelTopics;
using quenlow::testing::ReadBytes;
using quenlow::testing::TempDir;

const std::string kCorpus = QUENLOW_TEST_DATA "/corpus/";

TEST(Corpus, EveryRtfFileChangesOnlyWhereItHoldsOccurrences) {
  int files = 0;
  int withOccurrences = 0;
  for (const auto& entry : fs::recursive_directory_iterator(kCorpus)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".rtf" && ext != ".RTF")) continue;
    SCOPED_TRACE(entry.path().string());
    const std::string original = ReadBytes(entry.path().string());
    TempDir dir;
    dir.Write("topic.rtf", original);
    const auto [expected, expectedCount] = ModelRepair(original);
    const RepairResult result = RepairFile("topic.rtf", dir.path());
    EXPECT_EQ(result.counts.occurrences, expectedCount);
    EXPECT_EQ(ReadBytes(dir / "topic.rtf"), expected);
    EXPECT_EQ(ReadBytes(dir / "topic.rtk"), original);
    EXPECT_EQ(ReadBytes(dir / "topic.rtf").size(), original.size() - 2 * static_cast<std::size_t>(expectedCount));
    ++files;
    if (expectedCount > 0) ++withOccurrences;
  }
  // The data must hold files of both kinds for this test to mean anything.
  EXPECT_GE(files, 10);
  EXPECT_GE(withOccurrences, 3);
}

// Whole projects, each repaired the way Go! does: every listed file, in list order.
TEST(Corpus, RealProjectsRepairEveryListedFile) {
  struct {
    const char* folder;
    const char* project;
    std::vector<std::string> files;  // the files the entries name, as they are on disk
  } const cases[] = {
      // Entries in small letters, files in capitals.
      {"sbednarz__chemical-kinetics-simulator/CKS", "MSIM.HPJ", {"MAINHELP.RTF", "WINHELP.RTF"}},
      // An entry with a comment behind the file name.
      {"osfree-project__osfree/DOS/WIN16/samples/hlpdemo", "hlpdemo.hpj", {"hlpdemo.rtf"}},
      // An entry relative to the current folder: ".\PJMessageDialog.rtf".
      {"delphidabbler__ddablib/projects/msgdlg/Help", "PJMessageDialog.hpj", {"PJMessageDialog.rtf"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.project);
    TempDir dir;
#ifdef _WIN32
    ASSERT_EQ(dir.path().substr(1, 2), ":\\") << "the temporary folder has no drive letter";
#endif
    // Copied file by file (the Windows build's std::filesystem copies no folder trees under Wine).
    for (const auto& [relative, bytes] : testing::Snapshot(kCorpus + c.folder)) dir.Write(relative, bytes);
    std::vector<std::string> originals;
    for (const std::string& file : c.files) originals.push_back(ReadBytes(dir / file));

    std::vector<std::string> listed;
    THpjFile(dir / c.project).GetFiles(listed);
    ASSERT_EQ(listed.size(), c.files.size());
    for (std::size_t i = 0; i < listed.size(); ++i) {
      const RepairResult result = RepairFile(listed[i], ExtractFilePath(dir / c.project));
#ifdef _WIN32
      // Windows finds the file itself under the name as listed, in the listed letters' case.
      EXPECT_TRUE(EqualsIgnoringAsciiCase(fs::path(result.path).filename().string(), c.files[i])) << result.path;
#else
      EXPECT_EQ(fs::path(result.path).filename(), c.files[i]);
#endif
      EXPECT_EQ(result.backup, BackupOutcome::Made);
      EXPECT_EQ(ReadBytes(result.path), ModelRepair(originals[i]).text);
      EXPECT_EQ(ReadBytes(result.backupPath), originals[i]);
    }
  }
}


// "text" with every "{\footnote" marked as some help authoring tools write it: "{\*\footnote", or
// with "lineBreakEvery" > 0, every so many "{\*" CR LF "\footnote" instead, which the repair leaves.
std::string Marked(const std::string& text, int lineBreakEvery = 0) {
  std::string marked;
  int n = 0;
  std::size_t from = 0;
  for (std::size_t at; (at = text.find("{\\footnote", from)) != std::string::npos; from = at + 1) {
    marked.append(text, from, at + 1 - from);
    marked += lineBreakEvery > 0 && ++n % lineBreakEvery == 0 ? "\\*\r\n" : "\\*";
  }
  return marked.append(text, from);
}

// The topic footnotes, those of every other kind and the marks left before a line break that a
// repair and --check report for the real RTF files, as they are and marked, are those that a plain
// model finds in the repaired text; the pictures are those the scanner finds reading the text on its
// own.

// The counts of each kind as the model gives them.
std::vector<ModelTopicCount> Kinds(const FootnoteCounts& counts) {
  std::vector<ModelTopicCount> kinds;
  for (std::size_t i = 0; i < kFootnoteKinds; ++i) kinds.push_back({counts.seen[i], counts.skipped[i]});
  return kinds;
}

TEST(Corpus, TopicCountsOfRealFilesAreThoseOfAPlainModel) {
  long long topics = 0;
  long long marks = 0;
  long long pictures = 0;
  std::vector<long long> footnotes(kFootnoteKinds);
  int withTopics = 0;
  std::vector<std::string> texts;
  for (const auto& entry : fs::recursive_directory_iterator(kCorpus)) {
    const std::string ext = entry.path().extension().string();
    if (entry.is_regular_file() && (ext == ".rtf" || ext == ".RTF")) texts.push_back(ReadBytes(entry.path().string()));
  }
  ASSERT_GE(texts.size(), 10u);
  // One of them many times over, so that it is read in pieces (more than 8 MiB).
  std::string largest;
  for (const std::string& text : texts) {
    if (text.size() > largest.size()) largest = text;
  }
  std::string large;
  while (large.size() <= (std::size_t{8} << 20)) large += largest;
  texts.push_back(large);
  for (const std::string& original : texts) {
    const ModelTopicCount unmarked = ModelTopics(ModelRepair(original).text);
    topics += unmarked.seen;
    const std::vector<ModelTopicCount> unmarkedKinds = ModelFootnotes(ModelRepair(original).text, kFootnoteMarks);
    for (std::size_t i = 0; i < kFootnoteKinds; ++i) footnotes[i] += unmarkedKinds[i].seen;
    if (unmarked.seen > 0) ++withTopics;
    for (const int lineBreakEvery : {-1, 0, 3}) {
      const std::string text = lineBreakEvery < 0 ? original : Marked(original, lineBreakEvery);
      SCOPED_TRACE(std::to_string(text.size()) + " bytes, marks " + std::to_string(lineBreakEvery));
      const ModelTopicCount expected = ModelTopics(ModelRepair(text).text);
      if (lineBreakEvery == 0) {
        EXPECT_EQ(expected, unmarked) << "the repair gives the converter every topic";
      }
      TempDir dir;
      dir.Write("topic.rtf", text);
      const InspectResult inspected = InspectFile("topic.rtf", dir.path());
      EXPECT_EQ((ModelTopicCount{inspected.counts.topics(), inspected.counts.skippedTopics()}), expected) << "--check";
      const std::vector<ModelTopicCount> kinds = ModelFootnotes(ModelRepair(text).text, kFootnoteMarks);
      EXPECT_EQ(Kinds(inspected.counts.footnotes), kinds) << "--check";
      const RepairResult repaired = RepairFile("topic.rtf", dir.path());
      EXPECT_EQ((ModelTopicCount{repaired.counts.topics(), repaired.counts.skippedTopics()}), expected) << "the repair";
      EXPECT_EQ(Kinds(repaired.counts.footnotes), kinds) << "the repair";
      const RepairResult again = RepairFile("topic.rtf", dir.path());
      EXPECT_EQ((ModelTopicCount{again.counts.topics(), again.counts.skippedTopics()}), expected) << "a second repair";
      EXPECT_EQ(Kinds(again.counts.footnotes), kinds) << "a second repair";
      const int32_t leftMarks = CountLineBrokenMarks(ModelRepair(text).text);
      EXPECT_EQ(inspected.counts.marks, leftMarks) << "--check";
      EXPECT_EQ(repaired.counts.marks, leftMarks) << "the repair";
      EXPECT_EQ(again.counts.marks, leftMarks) << "a second repair";
      marks += leftMarks;
      const std::vector<std::string> placed = PictureReferences(text);
      EXPECT_EQ(inspected.pictures, placed) << "--check";
      EXPECT_EQ(repaired.pictures, placed) << "the repair";
      EXPECT_EQ(again.pictures, placed) << "a second repair";
      pictures += static_cast<long long>(placed.size());
    }
  }
  // The data must hold WinHelp topic files for this test to mean anything.
  EXPECT_GE(withTopics, 8);
  EXPECT_GE(topics, 1000);
  // And titles and keywords, as WinHelp topics have them.
  EXPECT_GT(footnotes[1], 0) << "$";
  EXPECT_GT(footnotes[2], 0) << "K";
  // Marks left where a line break follows them, and pictures placed by reference.
  EXPECT_GT(marks, 0);
  EXPECT_GT(pictures, 0);
}

// Real projects that name ROOT folders ("ROOT= ..,." and "ROOT=.." then "ROOT=."), with their RTF
// files moved to the folder above the project's, where the first root finds them, in the letter
// case they have on disk.
TEST(Corpus, RealProjectsFindTheirFilesThroughTheirRootFolders) {
  struct {
    const char* folder;
    const char* project;
    std::vector<std::string> files;  // the files the entries name, as they are on disk
  } const cases[] = {
      {"maratmir__diskarcher-backup-utility/hlp", "MArc2.hpj", {"AfxCore.rtf", "DiskArc.rtf"}},
      {"nekludoff__hideit/hlp", "Hide.hpj", {"AfxCore.rtf"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.project);
    TempDir dir;
    dir.Write(std::string("hlp/") + c.project, ReadBytes(kCorpus + c.folder + "/" + c.project));
    std::vector<std::string> originals;
    for (const std::string& file : c.files) {
      originals.push_back(ReadBytes(kCorpus + c.folder + "/" + file));
      dir.Write(file, originals.back());
    }
    const THpjFile project(dir / "hlp/" + c.project);
    std::vector<std::string> listed;
    std::vector<std::string> roots;
    project.GetFiles(listed);
    project.GetRoots(roots);
    ASSERT_EQ(listed.size(), c.files.size());
    EXPECT_EQ(roots.front(), "..");
    RepairPlan plan;
    plan.Add(listed, ExtractFilePath(dir / "hlp/" + c.project), roots);
    for (std::size_t i = 0; i < listed.size(); ++i) {
      SCOPED_TRACE(listed[i]);
      const InspectResult inspected = InspectFile(plan, i);
      const RepairResult result = RepairFile(plan, i);
      EXPECT_EQ(result.path, inspected.path);
      EXPECT_TRUE(EqualsIgnoringAsciiCase(fs::path(result.path).filename().string(), c.files[i])) << result.path;
      EXPECT_EQ(ReadBytes(dir / c.files[i]), ModelRepair(originals[i]).text);
      EXPECT_EQ(ReadBytes(result.backupPath), originals[i]);
      const ModelTopicCount topics = ModelTopics(ModelRepair(originals[i]).text);
      EXPECT_GT(topics.seen, 0);
      EXPECT_EQ((ModelTopicCount{result.counts.topics(), result.counts.skippedTopics()}), topics);
    }
  }
}

}  // namespace
}  // namespace quenlow
