// The pictures RTF text places by reference, and where a project's pictures are found.
#include "engine/project/picture_finder.h"
#include "engine/text/pictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "engine/repair.h"
#include "engine/text/stream_replace.h"
#include "support/by_name.h"
#include "support/temp_dir.h"

namespace {

using quenlow::PictureFinder;
using quenlow::PictureReferences;
using quenlow::PictureScanner;
using quenlow::testing::TempDir;
using Names = std::vector<std::string>;

// One row of the table that the whole-text test and the split-text test share, so a row added here
// is checked both ways.
struct ReferenceCase {
  const char* name;
  std::string rtf;
  // Expected names in order of first appearance, as decoded bytes: the RTF \'e9 becomes the single
  // byte E9, and a folder's backslash stays.
  Names pictures;
};

const std::vector<ReferenceCase>& ReferenceCases() {
  // Two layers of escaping meet here: "\\{" in the source is the RTF \{, a brace that is text,
  // while "\\\\{" is \\{, a backslash as text followed by a brace that opens a group. The table is
  // built on the first call and lives on, so the returned reference stays valid.
  static const std::vector<ReferenceCase> cases = {
      {"each keyword, in any letter case",
       "\\{bmc a.bmp\\}\\{BML b.bmp\\}\\{bmR c.bmp\\}\\{bmct d.bmp\\}\\{bmlt e.bmp\\}\\{bmrt f.bmp\\}"
       "\\{bmcwd g.bmp\\}\\{BMLWD h.bmp\\}\\{bmrwd i.shg\\}",
       {"a.bmp", "b.bmp", "c.bmp", "d.bmp", "e.bmp", "f.bmp", "g.bmp", "h.bmp", "i.shg"}},
      {"broken up by groups and control words, as editors save it",
       "\\tab \\{bmc }{\\f7\\insrsid7480610\\charrsid7480610 Properties.bmp}{\\f7\\insrsid7480610 \\} button",
       {"Properties.bmp"}},
      {"a control word's blank is no text, a line end neither", "\\{bmc \\b x.b\r\nmp\\b0\\}", {"x.bmp"}},
      {"blanks around the name trimmed, inner ones kept", "\\{bmc   my picture.bmp \t\\}", {"my picture.bmp"}},
      {"a folder part and a hex byte", "\\{bml art\\\\caf\\'e9.bmp\\}", {"art\\caf\xe9.bmp"}},
      {"several names after one keyword", "\\{bmc a.bmp; b.bmp;;\\}", {"a.bmp", "b.bmp"}},
      {"each name once, first spelling kept", "\\{bmc A.bmp\\} \\{bmr a.BMP\\}\\{bmc b.bmp\\}", {"A.bmp", "b.bmp"}},
      {"no reference: other keywords, no name, no blank",
       "\\{bmx a.bmp\\}\\{bmc\\}\\{bmc \\}\\{bmca.bmp\\}\\{ bmc a.bmp\\}", {}},
      {"no reference: group braces are no text", "{bmc a.bmp}", {}},
      {"a brace after an escaped backslash is a group's", "\\\\{bmc a.bmp\\}\\\\\\\\{bmc b.bmp\\}", {}},
      {"an escaped backslash, then a reference", "\\\\\\{bmc c.bmp\\}\\\\\\\\\\{bmc d.bmp\\}", {"c.bmp", "d.bmp"}},
      {"no reference: a paragraph end breaks it", "\\{bmc a\\par b.bmp\\}\\{bmc c\\\r\nd.bmp\\}", {}},
      {"a second opening brace starts over", "\\{see \\{bmc a.bmp\\}", {"a.bmp"}},
      {"no reference: too long", "\\{bmc " + std::string(quenlow::kMaxReference, 'x') + ".bmp\\}", {}},
      {"unclosed at the end", "\\{bmc a.bmp", {}},
  };
  return cases;
}

TEST(Pictures, ReferencesAsTheTextReadsThem) {
  for (const ReferenceCase& c : ReferenceCases()) {
    SCOPED_TRACE(c.name);
    // The wrapper adds a group's closing brace after each case; in the unclosed case it directly
    // follows a.bmp and must not end the reference as \} would.
    EXPECT_EQ(PictureReferences("{\\rtf1 " + c.rtf + "}"), c.pictures);
  }
}

// A real project's file: the plain references, and one an editor broke up with groups.
TEST(Pictures, ReferencesOfACorpusFile) {
  const Names names = PictureReferences(
      quenlow::testing::ReadBytes(QUENLOW_TEST_DATA "/corpus/maratmir__diskarcher-backup-utility/hlp/DiskArc.rtf"));
  // This has to be an ASSERT: front() on an empty vector is undefined, so the test must stop here
  // if nothing was found.
  ASSERT_EQ(names.size(), 18u);
  EXPECT_EQ(names.front(), "RoomBig.bmp");
  EXPECT_NE(std::find(names.begin(), names.end(), "Properties.bmp"), names.end());
}

// Fed in pieces split anywhere, the scanner finds what it finds in the whole text; after a restart
// it forgets what it read.
TEST(Pictures, PiecesSplitAnywhereFindTheSame) {
  // The fixed seed makes the splits repeat from run to run, but all cases draw from this one
  // generator, so adding or moving a row changes the splits of those after it.
  std::mt19937 rng(30);
  for (const ReferenceCase& c : ReferenceCases()) {
    SCOPED_TRACE(c.name);
    const std::string rtf = "{\\rtf1 " + c.rtf + "}";
    for (int round = 0; round < 20; ++round) {
      PictureScanner scanner;
      // Leaves a reference open on purpose. If Restart kept it, a case that holds a \} without its
      // own \{ could close it and report a name.
      scanner.Feed("\\{bmc stale.bmp");
      scanner.Restart();
      for (std::size_t at = 0; at < rtf.size();) {
        // Pieces of one to four bytes cut through keywords, escapes and hex bytes. The last draw
        // may run past the end: substr shortens the piece, and "at" then exceeds the size, which
        // ends the loop.
        const std::size_t size = std::uniform_int_distribution<std::size_t>(1, 4)(rng);
        scanner.Feed(std::string_view(rtf).substr(at, size));
        at += size;
      }
      // No call marks the end of the text, so an unclosed reference simply never reaches names().
      EXPECT_EQ(scanner.names(), c.pictures);
    }
  }
}

// A file larger than one piece is read in pieces by the repair and --check: a reference across the
// border between two pieces is found by both.
TEST(Pictures, LargeFilesAcrossAPieceBorder) {
  const std::size_t piece = quenlow::StreamReplacer::kPieceBytes;
  for (const bool repair : {false, true}) {
    SCOPED_TRACE(repair ? "repair" : "inspect");
    // Each round needs its own folder, because a repair rewrites big.rtf and leaves a backup
    // beside it.
    TempDir dir;
    std::string rtf = "{\\rtf1 #{\\*\\footnote t}\\{bmc first.bmp\\}";
    // Pads the text to five bytes short of a piece, so the \{bmc of the next reference fills the
    // first piece and its blank and name open the second. The subtraction is unsigned: a piece
    // must hold the 40 bytes so far plus these five.
    rtf += std::string(piece - rtf.size() - 5, ' ');
    // The run of x is a full piece long, which pushes last.bmp into the third piece.
    rtf += "\\{bmc border.bmp\\} " + std::string(piece, 'x') + "\\{bmc last.bmp\\}}";
    dir.Write("big.rtf", rtf);
    const Names expected = {"first.bmp", "border.bmp", "last.bmp"};
    if (repair) {
      EXPECT_EQ(quenlow::RepairFile("big.rtf", dir.path()).pictures, expected);
    } else {
      EXPECT_EQ(quenlow::InspectFile("big.rtf", dir.path()).pictures, expected);
    }
  }
}

TEST(Pictures, FoundInTheBitmapRootsOrElseTheRootsAndTheProjectFolder) {
  TempDir dir;
  for (const char* file : {"proj/here.bmp", "proj/art/Art.BMP", "proj/src/src.bmp", "proj/art/sub/deep.bmp",
                           "proj/caf\xC3\xA9.bmp"}) {
    dir.Write(file, "BM");
  }
  const std::string project = dir / "proj/";
  struct Case {
    const char* name;
    Names bitmapRoots;
    // Searched only when bitmapRoots is empty: in the first case src.bmp exists in src and is
    // still expected to be missing.
    Names roots;
    Names found;
    Names missing;
  };
  const Case cases[] = {
      {"the BMROOT folders, then the project folder; no ROOT folder then",
       {"art"}, {"src"}, {"here.bmp", "art.bmp", "sub\\deep.bmp", "..\\here.bmp"}, {"src.bmp", "abs.bmp"}},
      {"without BMROOT, the ROOT folders", {}, {"src"}, {"src.bmp", "HERE.BMP"}, {"art.bmp"}},
      {"neither", {}, {}, {"here.bmp", "art\\art.bmp"}, {"src.bmp", "missing.bmp"}},
      {"a BMROOT folder that is not there", {"none", "art"}, {}, {"art.bmp"}, {"none.bmp"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PictureFinder finder(project, c.bitmapRoots, c.roots);
    for (const std::string& name : c.found) EXPECT_TRUE(finder.Find(name)) << name;
    // The found names go in first, so Missing has to drop them and return the rest in the order
    // asked.
    Names asked = c.found;
    asked.insert(asked.end(), c.missing.begin(), c.missing.end());
    EXPECT_EQ(finder.Missing(asked), c.missing);
  }
#ifndef _WIN32
  // A name in Windows-1252, as the project wrote it, finds the file named in UTF-8.
  EXPECT_TRUE(PictureFinder(project, {}, {}).Find("CAF\xC9.bmp"));
#endif
}

}  // namespace
