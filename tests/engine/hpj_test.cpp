#include "engine/project/HpjFiles.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <string>
#include <vector>

#include "engine/base/error.h"
#include "support/lock_holder.h"
#ifndef _WIN32
#include "support/special_files.h"
#endif
#include "support/temp_dir.h"

namespace quenlow {
namespace {

using namespace std::string_literals;
using quenlow::testing::LockHolder;
#ifndef _WIN32
using quenlow::testing::MakeSocket;
#endif
using quenlow::testing::TempDir;
using Lines = std::vector<std::string>;

Lines FilesOf(const std::string& projectBytes) {
  TempDir dir;
  THpjFile reader(dir.Write("p.hpj", projectBytes));
  Lines rows;
  reader.GetFiles(rows);
  return rows;
}

struct SplitCase {
  const char* name;
  std::string bytes;
  Lines lines;
};

TEST(SplitProjectLines, Cases) {
  const SplitCase cases[] = {
      {"empty file", "", {}},
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"LF", "a\nb", {"a", "b"}},
      {"CR", "a\rb\r", {"a", "b"}},
      {"LF CR ends two lines", "a\n\rb", {"a", "", "b"}},
      {"CR CR ends two lines", "a\r\rb", {"a", "", "b"}},
      {"last line without end", "a\r\nb", {"a", "b"}},
      {"only a line end", "\r\n", {""}},
      {"NUL ends the text", "a\r\nb\0c\r\nd"s, {"a", "b"}},
      {"NUL right after a CR", "a\r\0\nb"s, {"a"}},
      {"NUL first", "\0a"s, {}},
      {"blanks kept", "  a \t\r\n", {"  a \t"}},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SplitProjectLines(c.bytes), c.lines);
  }
}

struct SectionCase {
  const char* name;
  std::string project;
  Lines files;
};

TEST(THpjFile, FilesSection) {
  const SectionCase cases[] = {
      {"entries, comments and empty lines",
       "[OPTIONS]\r\nTITLE=x\r\n[FILES]\r\na.rtf\r\n; old\r\n\r\nb.rtf\r\n[MAP]\r\nc.rtf\r\n",
       {"a.rtf", "b.rtf"}},
      {"header in small letters", "[files]\na.rtf", {"a.rtf"}},
      {"header in mixed case", "[Files]\na.rtf", {"a.rtf"}},
      {"blanks around the header", " \t[FILES] \t\na.rtf", {"a.rtf"}},
      {"comment after the header", "[FILES]   ; sources\na.rtf", {"a.rtf"}},
      {"comment right after the header", "[files];x\na.rtf", {"a.rtf"}},
      {"other text after the header", "[FILES] x\na.rtf\n[FILES]x\nb.rtf", {}},
      {"no header", "[OPTIONS]\na.rtf", {}},
      {"header last", "a.rtf\n[FILES]", {}},
      {"header followed by a section", "[FILES]\n[MAP]\na.rtf", {}},
      {"entries kept as written, indented comments skipped",
       "[FILES]\n  a.rtf\na.rtf ; main file\n   \n\t; x\n   ;y\n",
       {"  a.rtf", "a.rtf ; main file", "   "}},
      {"an indented header ends the section", "[FILES]\na.rtf\n  [MAP]\nb.rtf\n", {"a.rtf"}},
      {"only the first section", "[FILES]\na.rtf\n[FILES]\nb.rtf\n", {"a.rtf"}},
      {"a lone [ ends the section", "[FILES]\na.rtf\n[\nb.rtf\n", {"a.rtf"}},
      {"mixed line ends", "[FILES]\r\na.rtf\nb.rtf\rc.rtf", {"a.rtf", "b.rtf", "c.rtf"}},
      {"LF CR gives a skipped empty line", "[FILES]\na.rtf\n\rb.rtf\n", {"a.rtf", "b.rtf"}},
      {"NUL ends an entry and the text", "[FILES]\na.rtf\nb.r\0tf\nc.rtf\n"s, {"a.rtf", "b.r"}},
      {"empty project", "", {}},
      {"bytes above 0x7F kept", "[FILES]\n\xE4nderung.rtf\n", {"\xE4nderung.rtf"}},
      {"header folds letters only", "{FILES]\na.rtf\n[FILES]\nb.rtf", {"b.rtf"}},
  };
  for (const SectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FilesOf(c.project), c.files);
  }
}

TEST(THpjFile, AppendsToRowsAndReadsOtherSections) {
  TempDir dir;
  THpjFile reader(dir.Write("p.hpj", "[FILES]\na.rtf\n[BITMAPS]\nx.bmp\ny.bmp\n"));
  Lines rows = {"kept"};
  reader.GetFiles(rows);
  reader.GetFiles(rows);
  EXPECT_EQ(rows, (Lines{"kept", "a.rtf", "a.rtf"}));
  Lines bitmaps;
  reader.GetSectionLines("[bitmaps]", bitmaps);
  EXPECT_EQ(bitmaps, (Lines{"x.bmp", "y.bmp"}));
}

TEST(THpjFile, RootFoldersInTheOrderTheProjectGivesThem) {
  const SectionCase cases[] = {
      {"one folder", "[OPTIONS]\r\nROOT=rtf\r\n[FILES]\r\na.rtf\r\n", {"rtf"}},
      {"a list with blanks", "[OPTIONS]\nROOT= ..,.\n", {"..", "."}},
      {"several lines, the name in any case and with blanks", "[options]\nRoot=..\n  root\t= c:\\help , \t.\nBMROOT=art\n",
       {"..", "c:\\help", "."}},
      {"a comment cut off, empty folders left out", "[OPTIONS]\nROOT=a ; the sources\nROOT=,, b,\nROOT=\n", {"a", "b"}},
      {"only the first [OPTIONS] section", "[OPTIONS]\nROOT=a\n[FILES]\nx.rtf\n[OPTIONS]\nROOT=b\n", {"a"}},
      {"no ROOT in another section", "[FILES]\nROOT=a\n[CONFIG]\nROOT=b\n", {}},
      {"other options and comments", "[OPTIONS]\n; ROOT=a\nROOTS=b\nxROOT=c\nROOT\n=d\nTITLE=ROOT=e\n", {}},
      {"a header matched as [FILES] is", " [OPTIONS] ; paths\nROOT=a\n", {"a"}},
  };
  for (const SectionCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const THpjFile reader(dir.Write("p.hpj", c.project));
    Lines roots = {"kept"};
    reader.GetRoots(roots);
    Lines expected = {"kept"};
    expected.insert(expected.end(), c.files.begin(), c.files.end());
    EXPECT_EQ(roots, expected);
  }
}

TEST(THpjFile, BitmapRootsAndBitmaps) {
  struct Case {
    const char* name;
    std::string project;
    Lines bitmapRoots;
    Lines roots;
    Lines bitmaps;
  };
  const Case cases[] = {
      {"BMROOT beside ROOT, each its own",
       "[OPTIONS]\r\nROOT=src\r\nBMROOT=art, ..\\shared ; pictures\r\n bmroot = more\r\n", {"art", "..\\shared", "more"},
       {"src"}, {}},
      {"no BMROOT", "[OPTIONS]\nROOT=src\nBMROOTS=x\n", {}, {"src"}, {}},
      {"[BITMAPS] as the compiler reads it",
       "[OPTIONS]\nBMROOT=art\n[BITMAPS]\nlogo.bmp ; the logo\n  ; a comment\n\n\tart\\big one.bmp\t\n ;\n[FILES]\na.rtf\n",
       {"art"}, {}, {"logo.bmp", "art\\big one.bmp"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const THpjFile reader(dir.Write("p.hpj", c.project));
    Lines bitmapRoots;
    Lines roots;
    Lines bitmaps;
    reader.GetBitmapRoots(bitmapRoots);
    reader.GetRoots(roots);
    reader.GetBitmaps(bitmaps);
    EXPECT_EQ(bitmapRoots, c.bitmapRoots);
    EXPECT_EQ(roots, c.roots);
    EXPECT_EQ(bitmaps, c.bitmaps);
  }
}

TEST(ReadProject, GivesTheFolderEntriesAndOptionsOfOneRead) {
  TempDir dir;
  dir.Write("names.txt", "b.rtf\r\n");
  const std::string path = dir.Write("p.hpj",
                                     "[OPTIONS]\r\nROOT=src, ..\r\nBMROOT=art\r\n[BITMAPS]\r\nlogo.bmp ; the logo\r\n"
                                     "[FILES]\r\na.rtf ; main\r\n#include <names.txt>\r\n");
  const HpjProject project = ReadProject(path, "/given/folder/");
  EXPECT_EQ(project.path, path);
  EXPECT_EQ(project.folder, "/given/folder/");
  const std::vector<THpjEntry> entries = {{"a.rtf ; main", "", 7}, {"b.rtf", dir / "names.txt", 1}};
  EXPECT_EQ(project.entries, entries);
  EXPECT_EQ(project.names, (Lines{"a.rtf ; main", "b.rtf"}));
  EXPECT_EQ(project.roots, (Lines{"src", ".."}));
  EXPECT_EQ(project.bitmapRoots, Lines{"art"});
  EXPECT_EQ(project.bitmaps, Lines{"logo.bmp"});
  EXPECT_THROW(ReadProject(dir.path() + "missing.hpj", dir.path()), Error);
}

// The entries of "p.hpj" among "files" (relative name, bytes), written to one folder, each with the
// file it came from (relative to the folder where it lies in it, "" for the project) and its line.
struct Included {
  std::string name;
  std::string from;
  std::size_t line;
  bool operator==(const Included&) const = default;
};

std::vector<Included> IncludedEntries(const TempDir& dir, const std::vector<std::pair<std::string, std::string>>& files) {
  for (const auto& [name, bytes] : files) dir.Write(name, bytes);
  std::vector<THpjEntry> entries;
  THpjFile(dir / "p.hpj").GetFileEntries(entries);
  std::vector<Included> result;
  for (const THpjEntry& e : entries) {
    std::string from = e.includedFrom;
    if (from.starts_with(dir / "")) {
      from.erase(0, (dir / "").size());
#ifdef _WIN32
      for (char& c : from) c = c == '\\' ? '/' : c;  // compared in the table's form
#endif
    }
    result.push_back({e.name, from, e.line});
  }
  return result;
}

TEST(THpjFile, IncludedFilesListEntriesInTheOrderTheCompilerReadsThem) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<Included> entries;
  };
  TempDir absolute;
  const std::string elsewhere = absolute.Write("far.txt", "far.rtf\n");
  const Case cases[] = {
      {"angle brackets, comments and empty lines of the included file skipped",
       {{"p.hpj", "[FILES]\r\na.rtf\r\n#include <names.txt>\r\nz.rtf\r\n"},
        {"names.txt", "b.rtf\r\n  ; old\r\n\r\nc.rtf ; note\r\n[MAP]\r\n"}},
       {{"a.rtf", "", 2}, {"b.rtf", "names.txt", 1}, {"c.rtf ; note", "names.txt", 4}, {"[MAP]", "names.txt", 5},
        {"z.rtf", "", 4}}},
      {"quotes, no brackets, any case, blanks around",
       {{"p.hpj", "[FILES]\n  #include \"q.txt\"\n#INCLUDE\tb.txt \n#Include<c.txt> ; c\n"},
        {"q.txt", "q.rtf"}, {"b.txt", "b.rtf"}, {"c.txt", "c.rtf"}},
       {{"q.rtf", "q.txt", 1}, {"b.rtf", "b.txt", 1}, {"c.rtf", "c.txt", 1}}},
      {"nested files named from the project folder, with backslashes",
       {{"p.hpj", "[FILES]\n#include <sub\\one.txt>\n"},
        {"sub/one.txt", "1.rtf\n#include <sub\\two.txt>\n"},
        {"sub/two.txt", "2.rtf\n"}},
       {{"1.rtf", "sub/one.txt", 1}, {"2.rtf", "sub/two.txt", 1}}},
      {"an absolute name", {{"p.hpj", "[FILES]\n#include <" + elsewhere + ">\n"}}, {{"far.rtf", elsewhere, 1}}},
      {"no #include", {{"p.hpj", "[FILES]\n#includes.rtf\n# include a\n#include-b\n"}},
       {{"#includes.rtf", "", 2}, {"# include a", "", 3}, {"#include-b", "", 4}}},
      {"an empty included file", {{"p.hpj", "[FILES]\n#include <e.txt>\n"}, {"e.txt", ""}}, {}},
      {"five deep",
       {{"p.hpj", "[FILES]\n#include <1>\n"}, {"1", "#include <2>"}, {"2", "#include <3>"}, {"3", "#include <4>"},
        {"4", "#include <5>"}, {"5", "deep.rtf"}},
       {{"deep.rtf", "5", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    EXPECT_EQ(IncludedEntries(dir, c.files), c.entries);
  }
}

TEST(THpjFile, IncludeFailuresNameTheFileAndTheLine) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::string message;  // with "DIR/" for the folder
  };
  const Case cases[] = {
      {"a missing file", {{"p.hpj", "[FILES]\na.rtf\n; x\n#include <gone.txt>\n"}},
       "Cannot open file DIR/gone.txt, included at line 4 of DIR/p.hpj"},
      {"a folder", {{"p.hpj", "[FILES]\n#include <sub>\n"}, {"sub/x", ""}},
       "Cannot open file DIR/sub, included at line 2 of DIR/p.hpj"},
      {"missing inside an included file", {{"p.hpj", "[FILES]\n#include <a.txt>\n"}, {"a.txt", "x.rtf\n#include \"b.txt\""}},
       "Cannot open file DIR/b.txt, included at line 2 of DIR/a.txt"},
      {"the project itself", {{"p.hpj", "[FILES]\n#include <p.hpj>\n"}},
       "Cannot include file DIR/p.hpj in itself, at line 2 of DIR/p.hpj"},
      {"a cycle", {{"p.hpj", "[FILES]\n#include <a.txt>\n"}, {"a.txt", "#include <b.txt>"}, {"b.txt", "\n#include <a.txt>"}},
       "Cannot include file DIR/a.txt in itself, at line 2 of DIR/b.txt"},
      {"six deep",
       {{"p.hpj", "[FILES]\n#include <1>\n"}, {"1", "#include <2>"}, {"2", "#include <3>"}, {"3", "#include <4>"},
        {"4", "#include <5>"}, {"5", "#include <6>"}, {"6", "deep.rtf"}},
       "Cannot include file DIR/6 more than 5 deep, at line 1 of DIR/5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string message = c.message;
    for (std::size_t at; (at = message.find("DIR/")) != std::string::npos;) message.replace(at, 4, dir / "");
    for (const auto& [name, bytes] : c.files) dir.Write(name, bytes);
    const THpjFile reader(dir / "p.hpj");
    Lines rows = {"kept"};
    try {
      reader.GetFiles(rows);
      ADD_FAILURE() << "no failure";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), message);
      EXPECT_EQ(e.kind() == ErrorKind::CannotOpen, message.starts_with("Cannot open"));
    }
    EXPECT_EQ(rows, Lines{"kept"});
  }
}

TEST(THpjFile, ReadsAtCreationOnly) {
  TempDir dir;
  const std::string path = dir.Write("p.hpj", "[FILES]\na.rtf\n");
  THpjFile reader(path);
  quenlow::testing::WriteBytes(path, "[FILES]\nb.rtf\n");
  Lines rows;
  reader.GetFiles(rows);
  EXPECT_EQ(rows, Lines{"a.rtf"});
}

TEST(THpjFile, ReadsRealProjects) {
  const std::string corpus = QUENLOW_TEST_DATA "/corpus/";
  struct {
    const char* project;
    Lines files;
  } const cases[] = {
      {"osfree-project__osfree/DOS/WIN16/samples/hlpdemo/hlpdemo.hpj", {"hlpdemo.rtf  ; main topics"}},
      {"sbednarz__chemical-kinetics-simulator/CKS/MSIM.HPJ", {"mainhelp.rtf", "winhelp.rtf"}},
      {"delphidabbler__ddablib/projects/msgdlg/Help/PJMessageDialog.hpj", {".\\PJMessageDialog.rtf"}},
      {"osfree-project__osfree/DOS/WIN16/bin/twinview/hlponhlp/twinhelp.hpj",
       {"twinhelp.rtf  ; main topics", "'\\\"\tWillows Software, Inc. - Oct 1995",
        "'\\\"\t#ident\t\"@(#)twinhelp.hpj\t1.1 :/users/sccs/src/twinview/hlponhlp/s.twinhelp.hpj 10/11/95 "
        "16:46:01\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.project);
    // Read from a copy: the Windows file layer opens what it reads with no sharing, and other test
    // programs read the same test data at the same moment.
    TempDir dir;
    THpjFile reader(dir.Write(c.project, quenlow::testing::ReadBytes(corpus + c.project)));
    Lines rows;
    reader.GetFiles(rows);
    EXPECT_EQ(rows, c.files);
  }
  // Its [OPTIONS] section goes on with indented comment lines, which are no options.
  TempDir dir;
  const std::string demo = "osfree-project__osfree/DOS/WIN16/samples/hlpdemo/hlpdemo.hpj";
  Lines options;
  THpjFile(dir.Write("h.hpj", quenlow::testing::ReadBytes(corpus + demo))).GetSectionLines("[OPTIONS]", options);
  EXPECT_EQ(options, (Lines{"CONTENTS=IDH_CONTENTS", "TITLE=HlpDemo Help", "COMPRESS=1",
                            "WARNING=1  ; If you remove this line, then HC will report the following"}));
}

// Windows adds its own cases (devices, names held open) in its file layer's tests.
TEST(THpjFile, FailsWhenTheProjectCannotBeOpened) {
  TempDir dir;
  dir.Write("folder.hpj/x", "");
  const std::string locked = dir.Write("locked.hpj", "[FILES]\na.rtf\n");
  LockHolder holder(locked);
  std::vector<std::string> paths = {dir / "missing.hpj", dir / "folder.hpj", locked};
#ifndef _WIN32
  ASSERT_EQ(::mkfifo((dir / "fifo.hpj").c_str(), 0644), 0);
  const std::string socketPath = dir / "socket.hpj";
  MakeSocket(socketPath);
  paths.insert(paths.end(), {dir / "fifo.hpj", socketPath, std::string("/dev/zero")});
#endif

  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    try {
      THpjFile reader(path);
      ADD_FAILURE() << "no failure";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), "Cannot open file " + path);
    }
  }
}

}  // namespace
}  // namespace quenlow
