// Real WinHelp projects and RTF files (tests/data/corpus) through the Windows file layer, with
// drive-letter paths: the corpus is read where it lies (under Wine, on the Z: drive that maps "/")
// and repaired in copies on the temporary folder's drive.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "engine/HpjFiles.h"
#include "engine/paths.h"
#include "engine/repair.h"
#include "support/text_model.h"
#include "windows/win_support.h"

namespace quenlow::testing {
namespace {

const std::string kCorpus = FromHostPath(QUENLOW_TEST_DATA "/corpus/");

std::string Repaired(const std::string& text) { return ModelRepair(text).text; }

// Calls "visit" with the path of every file under "folder" (ending with '\'), depth first.
template <typename Visit>
void ForEachFile(const std::string& folder, Visit visit) {
  WIN32_FIND_DATAA found;
  const HANDLE search = ::FindFirstFileA((folder + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      ForEachFile(folder + name + "\\", visit);
    } else {
      visit(folder + name);
    }
  } while (::FindNextFileA(search, &found) != FALSE);
  ::FindClose(search);
}

bool HasRtfExtension(const std::string& path) {
  const std::string ext = path.size() >= 4 ? path.substr(path.size() - 4) : "";
  return ext == ".rtf" || ext == ".RTF";
}

TEST(WinCorpus, EveryRtfFileChangesOnlyWhereItHoldsOccurrences) {
  int files = 0;
  int changed = 0;
  ForEachFile(kCorpus, [&](const std::string& source) {
    if (!HasRtfExtension(source)) return;
    SCOPED_TRACE(source);
    const std::string original = ReadBytes(source);
    WinTempDir dir;
    dir.Write("topic.rtf", original);
    RepairFile("topic.rtf", dir.path());
    EXPECT_EQ(ReadBytes(dir / "topic.rtf"), Repaired(original));
    EXPECT_EQ(ReadBytes(dir / "topic.rtk"), original);
    ++files;
    if (Repaired(original) != original) ++changed;
  });
  // The data must hold files of both kinds for this test to mean anything.
  EXPECT_GE(files, 10) << "no corpus under " << kCorpus;
  EXPECT_GE(changed, 3);
}

TEST(WinCorpus, RealProjectsRepairEveryListedFile) {
  struct {
    const char* folder;
    const char* project;
    std::vector<std::string> files;  // the files the entries name, as they are on disk
  } const cases[] = {
      // Entries in small letters, files in capitals: the file system finds them.
      {"sbednarz__chemical-kinetics-simulator\\CKS\\", "MSIM.HPJ", {"MAINHELP.RTF", "WINHELP.RTF"}},
      // An entry with a comment behind the file name.
      {"osfree-project__osfree\\DOS\\WIN16\\samples\\hlpdemo\\", "hlpdemo.hpj", {"hlpdemo.rtf"}},
      // An entry relative to the current folder: ".\PJMessageDialog.rtf".
      {"delphidabbler__ddablib\\projects\\msgdlg\\Help\\", "PJMessageDialog.hpj", {"PJMessageDialog.rtf"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.project);
    // The project is read from a copy: the engine opens what it reads with no sharing, and other
    // test programs read the same test data at the same moment.
    WinTempDir dir;
    ForEachFile(kCorpus + c.folder, [&](const std::string& source) {
      const std::string relative = source.substr(kCorpus.size() + std::string(c.folder).size());
      if (relative.find('\\') == std::string::npos) dir.Write(relative, ReadBytes(source));
    });
    ASSERT_EQ(dir.path().substr(1, 2), ":\\") << "the temporary folder has no drive letter";
    std::vector<std::string> listed;
    THpjFile(dir / c.project).GetFiles(listed);
    ASSERT_EQ(listed.size(), c.files.size());
    for (std::size_t i = 0; i < listed.size() && i < c.files.size(); ++i) {
      const std::string original = ReadBytes(kCorpus + c.folder + c.files[i]);
      const RepairResult result = RepairFile(listed[i], ExtractFilePath(dir / c.project));
      EXPECT_EQ(result.backup, BackupOutcome::Made);
      EXPECT_EQ(ReadBytes(dir / c.files[i]), Repaired(original));
      EXPECT_EQ(ReadBytes(result.backupPath), original);
    }
  }
}

}  // namespace
}  // namespace quenlow::testing
