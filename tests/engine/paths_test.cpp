#include "engine/paths.h"

#include <gtest/gtest.h>

#include <string>

namespace quenlow {
namespace {

struct Case {
  std::string input;
  std::string expected;
};

TEST(ResolveListedName, Rules) {
  const std::string d = "C:\\Proj\\";
  const Case cases[] = {
      {"a.rtf", "C:\\Proj\\a.rtf"},
      {"..\\a.rtf", "C:\\Proj\\a.rtf"},
      {"sub\\..\\a.rtf", "C:\\Proj\\\\..\\a.rtf"},
      {"..\\..\\a.rtf", "C:\\Proj\\..\\a.rtf"},
      {"E:\\Other\\b.rtf", "E:\\Other\\b.rtf"},
      {"sub\\c.rtf", "sub\\c.rtf"},
      {".\\c.rtf", ".\\c.rtf"},
      {"E:c.rtf", "E:c.rtf"},
      {"sub/c.rtf", "C:\\Proj\\sub/c.rtf"},
      {" a.rtf", "C:\\Proj\\ a.rtf"},
      {"a.rtf ; main", "C:\\Proj\\a.rtf ; main"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(ResolveListedName(c.input, d), c.expected);
  }
}

// The native paths of POSIX systems; tests/windows/ has the Windows forms.
#ifndef _WIN32
TEST(NativeListedPath, MapsToPathsUnderTheProjectFolder) {
  const std::string d = "/p/help/";
  const Case cases[] = {
      {"a.rtf", "/p/help/a.rtf"},
      {"..\\a.rtf", "/p/help/a.rtf"},
      {"sub\\..\\a.rtf", "/p/help//../a.rtf"},
      {"sub\\c.rtf", "/p/help/sub/c.rtf"},
      {".\\c.rtf", "/p/help/./c.rtf"},
      {"sub/c.rtf", "/p/help/sub/c.rtf"},
      {"\\Other\\b.rtf", "/Other/b.rtf"},
      {"a.rtf ; main", "/p/help/a.rtf ; main"},
      {"a\\b\\c.rtf", "/p/help/a/b/c.rtf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const NativeName native = NativeListedPath(c.input, d);
    EXPECT_TRUE(native.openable);
    EXPECT_EQ(native.path, c.expected);
  }
  // A project folder's own bytes are kept, backslashes included.
  EXPECT_EQ(NativeListedPath("x\\a.rtf", "/p/we\\ird/").path, "/p/we\\ird/x/a.rtf");
}

TEST(NativeListedPath, DrivesAndSharesCannotBeOpenedHere) {
  for (const std::string name : {"E:\\x.rtf", "E:c.rtf", "c:\\Proj\\a.rtf", "\\\\server\\share\\x.rtf"}) {
    SCOPED_TRACE(name);
    const NativeName native = NativeListedPath(name, "/p/");
    EXPECT_FALSE(native.openable);
    EXPECT_EQ(native.path, name);
  }
}
#endif

TEST(BackupPath, ReplacesOrAddsTheExtension) {
  const Case cases[] = {
      {"C:\\Proj\\a.rtf", "C:\\Proj\\a.rtk"},
      {"C:\\Proj\\readme", "C:\\Proj\\readme.rtk"},
      {"C:\\Proj.old\\readme", "C:\\Proj.old\\readme.rtk"},
      {"C:\\Proj\\a.b.rtf", "C:\\Proj\\a.b.rtk"},
      {"C:\\Proj\\a.", "C:\\Proj\\a.rtk"},
      {"x/Proj.old/readme", "x/Proj.old/readme.rtk"},
      {"/p/a.RTF", "/p/a.rtk"},
      {"/p/.hidden", "/p/.rtk"},
      {"E:x.y:z", "E:x.y:z.rtk"},
      {"a.rtk", "a.rtk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(BackupPath(c.input), c.expected);
  }
  EXPECT_TRUE(IsBackupPath("/p/a.rtk"));
  EXPECT_TRUE(IsBackupPath("/p/A.RTK"));
  EXPECT_FALSE(IsBackupPath("/p/a.rtkx"));
  EXPECT_FALSE(IsBackupPath("/p.rtk/a"));
  EXPECT_FALSE(IsBackupPath("/p/rtk"));
}

TEST(FileNameParts, SplitAtTheLastSeparator) {
  EXPECT_EQ(ExtractFilePath("C:\\Work\\Proj.hpj"), "C:\\Work\\");
  EXPECT_EQ(ExtractFileName("C:\\Work\\Proj.hpj"), "Proj.hpj");
  EXPECT_EQ(ExtractFilePath("/p/help/proj.hpj"), "/p/help/");
  EXPECT_EQ(ExtractFileName("/p/help/proj.hpj"), "proj.hpj");
  EXPECT_EQ(ExtractFilePath("C:Proj.hpj"), "C:");
  EXPECT_EQ(ExtractFilePath("proj.hpj"), "");
  EXPECT_EQ(ExtractFileName("proj.hpj"), "proj.hpj");
}

TEST(CompilerReading, CutsTheCommentAndTrims) {
  const Case cases[] = {
      {"hlpdemo.rtf  ; main topics", "hlpdemo.rtf"},
      {" \ta.rtf\t ", "a.rtf"},
      {"a.rtf;x;y", "a.rtf"},
      {"; all comment", ""},
      {"   ", ""},
      {"sub\\a b.rtf ;", "sub\\a b.rtf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(CompilerReading(c.input), c.expected);
  }
}

}  // namespace
}  // namespace quenlow
