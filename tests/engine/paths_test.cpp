#include "engine/files/path_text.h"
#include "engine/project/listed_names.h"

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

TEST(NativeRootFolder, RelativeFoldersFollowTheProjectFolder) {
  const std::string d = "/p/help/";
  const Case cases[] = {
      {"..", "/p/help/../"},
      {".", "/p/help/./"},
      {"rtf\\en", "/p/help/rtf/en/"},
      {"rtf\\", "/p/help/rtf/"},
      {"..\\src", "/p/help/../src/"},  // a folder: no first three characters dropped
      {"\\srv\\help", "/srv/help/"},
      {"/srv/help", "/srv/help/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const NativeName native = NativeRootFolder(c.input, d);
    EXPECT_TRUE(native.openable);
    EXPECT_EQ(native.path, c.expected);
  }
  EXPECT_EQ(NativeRootFolder("rtf", "").path, "rtf/");
  for (const std::string root : {"C:\\HYPER\\PROGMAN", "c:", "\\\\server\\share"}) {
    EXPECT_FALSE(NativeRootFolder(root, d).openable) << root;
  }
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

// The path text passes over the system's look at each byte where the system says that a code page
// has no lead bytes, and takes the separators and the dot for themselves after any byte that is no
// lead byte: so no byte may lead a character in such a code page, and no ASCII byte in any.
TEST(SystemTextRules, LeadBytesAreNeverAsciiNorInACodePageWithoutThem) {
  for (const unsigned codePage : {0u, 1252u, 932u, 936u, 949u, 950u}) {
    SCOPED_TRACE(codePage);
    const bool hasLeadBytes = files::HasLeadBytes(codePage);
    for (int byte = 0; byte < 256; ++byte) {
      if (hasLeadBytes && byte >= 0x80) continue;
      EXPECT_FALSE(files::IsLeadByte(codePage, static_cast<unsigned char>(byte))) << byte;
    }
  }
}

#ifndef _WIN32
TEST(NativeFolder, EndsAtTheLastSlash) {
  // ':' and '\\' are ordinary characters of POSIX names; only the project's listed names use them as
  // separators.
  const Case cases[] = {
      {"help:v2.hpj", ""},                     // no slash: no folder, ':' and all
      {"/p/help:v2/a\\b.hpj", "/p/help:v2/"},  // '\\' is part of the file's name
      {"./p.hpj", "./"},
      {"/p.hpj", "/"},
      {"C:\\Work\\Proj.hpj", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(NativeFolder(c.input), c.expected);
  }
}
#endif

TEST(Windows1252, DecodesToUtf8AndFoldsItsLetters) {
  const Case decoded[] = {
      {"plain.rtf", "plain.rtf"},
      {"\334bersicht", "\303\234bersicht"},                          // Übersicht (octal: 'b' is a hex digit)
      {"\x80\x8A\x9F\xFF", "\xE2\x82\xAC\xC5\xA0\xC5\xB8\xC3\xBF"},  // € Š Ÿ ÿ
      {"\x81\x9D", "\xC2\x81\xC2\x9D"},                              // undefined: kept as C1 codes
  };
  for (const Case& c : decoded) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(Windows1252ToUtf8(c.input), c.expected);
    EXPECT_TRUE(IsValidUtf8(c.expected));
  }
  // Each capital of the code page, beside its small letter; × and ÷ have no case.
  const Case folded[] = {
      {"A\xC3\x80\xC3\x9E\xC5\xA0\xC5\x92\xC5\xBD\xC5\xB8", "a\xC3\xA0\xC3\xBE\xC5\xA1\xC5\x93\xC5\xBE\xC3\xBF"},
      {"\xC3\x97\xC3\xB7\xC3\x9F", "\xC3\x97\xC3\xB7\xC3\x9F"},
  };
  for (const Case& c : folded) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(FoldWindowsCase(c.input), c.expected);
  }
  for (const char* bad : {"\xDC", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC3"}) {
    EXPECT_FALSE(IsValidUtf8(bad)) << bad;
  }
}

TEST(IsRelativeListedName, OnlyNamesTakenFromTheFolderTheyAreLookedIn) {
  for (const std::string name : {"a.rtf", "..\\a.rtf", "sub\\..\\a.rtf", "C:\\x\\..\\a.rtf", "sub\\c.rtf",
                                 ".\\c.rtf", "sub/c.rtf", "/abs/c.rtf", " a.rtf ; main", "ab:c.rtf"}) {
    EXPECT_TRUE(IsRelativeListedName(name)) << name;
  }
  for (const std::string name : {"E:\\x.rtf", "E:c.rtf", "\\x.rtf", "\\\\server\\share\\x.rtf", "/x\\y.rtf"}) {
    EXPECT_FALSE(IsRelativeListedName(name)) << name;
  }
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
