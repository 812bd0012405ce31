// Real WinHelp projects and RTF files (tests/data/corpus, sources in its MANIFEST.tsv) through the
// repair: exactly the occurrences change, nothing else.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/HpjFiles.h"
#include "engine/ascii.h"
#include "engine/paths.h"
#include "engine/repair.h"
#include "support/temp_dir.h"
#include "support/text_model.h"

namespace quenlow {
namespace {

namespace fs = std::filesystem;
using quenlow::testing::ModelRepair;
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
    EXPECT_EQ(result.replaced, expectedCount);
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

}  // namespace
}  // namespace quenlow
