// Names on Windows: listed names resolved without separator mapping and relative to the project
// folder, double-byte characters whose second byte is a backslash, and the section header
// compared under the user's locale.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/port.h"
#include "engine/files/file_io.h"
#include "engine/files/path_text.h"
#include "engine/project/HpjFiles.h"
#include "engine/project/listed_names.h"
#include "engine/repair.h"
#include "support/by_name.h"
#include "support/temp_dir.h"
#include "support/wide_files.h"
#include "windows/win_support.h"

namespace quenlow {
namespace {

TEST(WinPaths, ListedNamesResolveAgainstTheProjectFolder) {
  struct {
    const char* listed;
    const char* projectDir;
    const char* path;
  } const cases[] = {
      {"a.rtf", "C:\\Proj\\", "C:\\Proj\\a.rtf"},
      {"..\\a.rtf", "C:\\Proj\\", "C:\\Proj\\a.rtf"},
      {"sub\\..\\a.rtf", "C:\\Proj\\", "C:\\Proj\\\\..\\a.rtf"},
      {"E:\\Other\\b.rtf", "C:\\Proj\\", "E:\\Other\\b.rtf"},
      {"sub\\c.rtf", "C:\\Proj\\", "C:\\Proj\\sub\\c.rtf"},
      {".\\c.rtf", "C:\\Proj\\", "C:\\Proj\\.\\c.rtf"},
      {"sub/c.rtf", "C:\\Proj\\", "C:\\Proj\\sub/c.rtf"},  // no separator mapping
      {" a.rtf", "C:\\Proj\\", "C:\\Proj\\ a.rtf"},
      {"a.rtf ; main", "C:\\Proj\\", "C:\\Proj\\a.rtf ; main"},
      // Read as with the project folder as the current folder.
      {"\\c.rtf", "C:\\Proj\\", "C:\\c.rtf"},
      {"\\c.rtf", "\\\\server\\share\\Proj\\", "\\\\server\\share\\c.rtf"},
      {"C:c.rtf", "C:\\Proj\\", "C:\\Proj\\c.rtf"},
      {"c:c.rtf", "C:\\Proj\\", "C:\\Proj\\c.rtf"},
      {"E:c.rtf", "C:\\Proj\\", "E:c.rtf"},  // another drive's current folder
      {"\\\\server\\share\\a.rtf", "C:\\Proj\\", "\\\\server\\share\\a.rtf"},
      {"sub\\c.rtf", "", "sub\\c.rtf"},  // a project in the current folder
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.listed) + " in " + c.projectDir);
    const NativeName native = NativeListedPath(c.listed, c.projectDir);
    EXPECT_TRUE(native.openable);
    EXPECT_EQ(native.path, c.path);
  }
}

TEST(WinPaths, RootFoldersResolveAsTheHelpToolsTookThem) {
  struct {
    const char* root;
    const char* projectDir;
    const char* folder;
  } const cases[] = {
      {"..", "C:\\Proj\\", "C:\\Proj\\..\\"},
      {".", "C:\\Proj\\", "C:\\Proj\\.\\"},
      {"rtf\\en\\", "C:\\Proj\\", "C:\\Proj\\rtf\\en\\"},
      {"C:\\HYPER\\PROGMAN", "D:\\Proj\\", "C:\\HYPER\\PROGMAN\\"},
      {"\\help", "C:\\Proj\\", "C:\\help\\"},
      {"\\help", "\\\\server\\share\\Proj\\", "\\\\server\\share\\help\\"},
      {"\\\\server\\share\\help", "C:\\Proj\\", "\\\\server\\share\\help\\"},
      {"C:help", "C:\\Proj\\", "C:\\Proj\\help\\"},
      {"E:help", "C:\\Proj\\", "E:help\\"},
      {"E:", "C:\\Proj\\", "E:"},
      {"a/b/", "C:\\Proj\\", "C:\\Proj\\a/b/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.root) + " in " + c.projectDir);
    const NativeName native = NativeRootFolder(c.root, c.projectDir);
    EXPECT_TRUE(native.openable);
    EXPECT_EQ(native.path, c.folder);
  }
  // A folder whose last character is "表" (0x95 0x5C) in code page 932 still gets its separator; in
  // 1252 the same bytes are "•" and a separator. Either is joined to the folder in UTF-8.
  EXPECT_EQ(NativeRootFolder("\x95\x5C", "C:\\P\\", 932).path, "C:\\P\\\xE8\xA1\xA8\\");
  EXPECT_EQ(NativeRootFolder("\x95\x5C", "C:\\P\\", 1252).path, "C:\\P\\\xE2\x80\xA2\\");
}

// In code page 932 the character 0x95 0x5C ("表") ends with the byte of a backslash, which is no
// separator there; in code page 1252 the same bytes are two characters, the second a backslash.
TEST(WinPaths, TheSecondByteOfADoubleByteCharacterIsNoSeparator) {
  const std::string hyo = "\x95\x5C";
  struct {
    const char* what;
    std::string path;
    std::string folder932, name932, backup932;
    std::string folder1252, backup1252;
  } const cases[] = {
      {"a name ending in the character", "C:\\d\\" + hyo, "C:\\d\\", hyo, "C:\\d\\" + hyo + ".rtk", "C:\\d\\" + hyo,
       "C:\\d\\" + hyo + ".rtk"},
      {"a folder ending in the character", "C:\\" + hyo + "\\a.rtf", "C:\\" + hyo + "\\", "a.rtf",
       "C:\\" + hyo + "\\a.rtk", "C:\\" + hyo + "\\", "C:\\" + hyo + "\\a.rtk"},
      {"the character after the last dot", "C:\\d\\a." + hyo + "rtf", "C:\\d\\", "a." + hyo + "rtf", "C:\\d\\a.rtk",
       "C:\\d\\a." + hyo, "C:\\d\\a." + hyo + "rtf.rtk"},
      {"a name of the character and a drive", "C:" + hyo + hyo, "C:", hyo + hyo, "C:" + hyo + hyo + ".rtk",
       "C:" + hyo + hyo, "C:" + hyo + hyo + ".rtk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ExtractFilePath(c.path, 932), c.folder932);
    EXPECT_EQ(ExtractFileName(c.path, 932), c.name932);
    EXPECT_EQ(BackupPath(c.path, 932), c.backup932);
    EXPECT_EQ(ExtractFilePath(c.path, 1252), c.folder1252);
    EXPECT_EQ(BackupPath(c.path, 1252), c.backup1252);
  }
  EXPECT_TRUE(IsBackupPath("C:\\" + hyo + "\\a.rtk", 932));
  // A listed name made of the character has no folder part: it lies in the project folder.
  EXPECT_EQ(ResolveListedName(hyo + ".rtf", "C:\\Proj\\", 932), "C:\\Proj\\" + hyo + ".rtf");
  EXPECT_EQ(ResolveListedName(hyo + ".rtf", "C:\\Proj\\", 1252), hyo + ".rtf");
  EXPECT_EQ(NativeListedPath(hyo + ".rtf", "C:\\Proj\\", 932).path, "C:\\Proj\\\xE8\xA1\xA8.rtf");
  // Beside a folder in the ANSI code page itself (no UTF-8), the listed bytes stay as they are.
  EXPECT_EQ(NativeListedPath(hyo + ".rtf", "C:\\Pr\xF6j\\", 932).path, "C:\\Pr\xF6j\\" + hyo + ".rtf");
}

// In a double-byte ANSI code page a project's listed names are that code page's bytes, but the
// paths the plan makes of them are UTF-8, whose bytes may be lead bytes of that code page: the
// backup names are found in the paths' own text. The system's code page must be 932 for it (ctest
// runs it a second time with a Japanese locale, which gives Wine that code page); elsewhere it is
// skipped.
TEST(WinPaths, BackupsOfDoubleByteNamesAreNamedAsTheirPathsRead) {
  if (::GetACP() != 932) {
    if (std::getenv("QUENLOW_EXPECT_ACP_932") != nullptr) FAIL() << "the ANSI code page is " << ::GetACP();
    GTEST_SKIP() << "needs the ANSI code page 932";
  }
  // テ: 0x83 0x65 in code page 932, E3 83 86 in UTF-8, whose last byte is a lead byte of 932.
  const std::string te932 = "\x83\x65";
  const std::string te = "\xE3\x83\x86";
  const std::string old = "{\\rtf1 #{\\*\\footnote t} text}";
  const testing::WideDir dir(false, false);
  const std::string project = dir.Write("p.hpj", "[FILES]\r\n" + te932 + ".rtf\r\n" + te932 + te932 + ".rtk\r\n");
  dir.Write(te + ".rtf", old);
  dir.Write(te + te + ".rtk", old);
  const THpjFile hpj(project);
  std::vector<std::string> rows;
  hpj.GetFiles(rows);
  RepairPlan plan;
  plan.Add(rows, NativeFolder(project), {});
  ASSERT_EQ(plan.size(), 2U);
  EXPECT_EQ(plan[0].path, dir.path() + te + ".rtf");
  EXPECT_FALSE(plan[0].inPlace);
  EXPECT_EQ(plan[0].backupPath, dir.path() + te + ".rtk");
  EXPECT_TRUE(plan[1].inPlace) << plan[1].path;
  for (std::size_t i = 0; i < plan.size(); ++i) RepairFile(plan, i);
  EXPECT_EQ(testing::ReadWide(dir.path() + te + ".rtk"), old);
  EXPECT_EQ(testing::ReadWide(dir.path() + te + ".rtf.rtk"), std::nullopt);
}

// Names of native paths, which are UTF-8, are one entry when the file system takes them as one:
// letter case aside, also of letters outside ASCII, compared as characters rather than as bytes
// of the ANSI code page.
TEST(WinPaths, EntryNamesInUtf8AreComparedAsTheirCharacters) {
  const struct {
    std::string a, b;
    bool same;
  } cases[] = {
      {"a.rtf", "A.RTF", true},
      {"\xC3\x84nderung.rtf", "\xC3\xA4nderung.rtf", true},  // Änderung, änderung
      {"\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC",
       "\xCE\xB5\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC", true},  // Ελληνικά, ελληνικά
      {"\xC3\x84nderung.rtf", "Anderung.rtf", false},
      {"\xC3\xA4.rtf", "\xC3\xA5.rtf", false},  // ä, å
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    EXPECT_EQ(files::SameEntryName(c.a, c.b), c.same);
  }
}

TEST(WinHeaders, TheHeaderIsComparedOverBothWholeStrings) {
  struct {
    std::string line;
    bool header;
  } const cases[] = {
      {"[FILES]", true},      {"[files]", true}, {"[Files]", true},   {" [FILES]", false}, {"[FILES] ", false},
      {"[FILES] ; x", false}, {"[FILES", false}, {"[FILESX]", false}, {"", false},         {"[FILE]", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(files::EqualsIgnoringCase(c.line, "[FILES]"), c.header);
  }
  testing::TempDir dir;
  const std::string project = dir.Write(
      "p.hpj", "[OPTIONS]\r\n[files ]\r\nx.rtf\r\n[Files]\r\na.rtf\r\n; old\r\n\r\nb.rtf\r\n[MAP]\r\nc.rtf\r\n");
  std::vector<std::string> listed;
  THpjFile(project).GetFiles(listed);
  EXPECT_EQ(listed, (std::vector<std::string>{"a.rtf", "b.rtf"}));
}

// A relative listed name is found in the project folder whatever the current folder is.
TEST(WinPaths, RepairDoesNotDependOnTheCurrentFolder) {
  testing::TempDir dir;
  ASSERT_TRUE(::CreateDirectoryA((dir / "sub").c_str(), nullptr));
  dir.Write("sub\\c.rtf", "{\\*\\footnote c}");
  dir.Write("d.rtf", "{\\*\\footnote d}");
  char saved[MAX_PATH + 1] = {};
  ::GetCurrentDirectoryA(MAX_PATH, saved);
  ASSERT_TRUE(::SetCurrentDirectoryA((dir / "sub").c_str()));
  const RepairResult sub = RepairFile("sub\\c.rtf", dir.path());
  const RepairResult dot = RepairFile(".\\d.rtf", dir.path());
  ::SetCurrentDirectoryA(saved);
  EXPECT_EQ(sub.path, dir / "sub\\c.rtf");
  EXPECT_EQ(dot.path, dir / ".\\d.rtf");
  EXPECT_EQ(testing::ReadBytes(dir / "sub\\c.rtf"), "{\\footnote c}");
  EXPECT_EQ(testing::ReadBytes(dir / "sub\\c.rtk"), "{\\*\\footnote c}");
  EXPECT_EQ(testing::ReadBytes(dir / "d.rtf"), "{\\footnote d}");
}

// A name with a comment behind it is found as the help compiler reads it.
TEST(WinPaths, ACommentBehindANameIsCutOffWhenNoFileHasTheWholeName) {
  testing::TempDir dir;
  dir.Write("hlpdemo.rtf", "{\\*\\footnote x}");
  const RepairResult result = RepairFile("hlpdemo.rtf  ; main topics", dir.path());
  EXPECT_EQ(result.path, dir / "hlpdemo.rtf");
  EXPECT_EQ(testing::ReadBytes(dir / "hlpdemo.rtf"), "{\\footnote x}");
}

}  // namespace
}  // namespace quenlow
