// Pictures that a project's RTF files place by reference, and the entries of its [BITMAPS], that are
// found nowhere: --check and the repair warn about each, alike, without changing the exit status,
// and --json lists them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/cli_child.h"
#include "support/temp_dir.h"

namespace {

using quenlow::testing::CliOutcome;
using quenlow::testing::TempDir;

CliOutcome RunIn(const TempDir& dir, std::vector<std::string> args) {
  args.push_back("p.hpj");
  return quenlow::testing::RunCli(args, [&] { return ::chdir(dir.path().c_str()) == 0; });
}

// "a.rtf" has something to repair and places "Art.bmp" (in the BMROOT folder "art"), "gone.bmp" and
// "src.bmp" (only in the ROOT folder, which BMROOT takes the place of); "b.rtf" is clean and places
// "here.bmp" (in the project folder). [BITMAPS] lists one found and one not.
void MakeProject(const TempDir& dir) {
  dir.Write("p.hpj",
            "[OPTIONS]\r\nROOT=src\r\nBMROOT=art\r\n[FILES]\r\na.rtf\r\nb.rtf\r\n"
            "[BITMAPS]\r\nart.bmp\r\nlogo.bmp ; the logo\r\n");
  dir.Write("a.rtf", "{\\rtf1 #{\\*\\footnote t}\\{bmc Art.bmp\\} \\{bmlt }{\\f1 gone.bmp}{\\f1 \\}\\{bmr src.bmp\\}}");
  dir.Write("b.rtf", "{\\rtf1 \\{bmc here.bmp\\}}");
  dir.Write("art/ART.BMP", "BM");
  dir.Write("src/src.bmp", "BM");
  dir.Write("here.bmp", "BM");
}

const std::string kNowhere =
    " is found nowhere (in the project folder, the BMROOT folders or, without them, the ROOT folders): the help "
    "will be without it.\n";
const std::string kWarnings = "quenlow-cli: warning: p.hpj: bitmap logo.bmp of [BITMAPS]" + kNowhere +
                              "quenlow-cli: warning: a.rtf: picture gone.bmp" + kNowhere +
                              "quenlow-cli: warning: a.rtf: picture src.bmp" + kNowhere;

TEST(Pictures, CheckAndRepairWarnAboutThoseFoundNowhere) {
  TempDir dir;
  MakeProject(dir);
  const CliOutcome check = RunIn(dir, {"--check"});
  EXPECT_EQ(check.status, 1);  // as without the warnings: a file to repair
  EXPECT_EQ(check.err, kWarnings);
  for (const char* jobs : {"1", "4"}) {
    TempDir copy;
    MakeProject(copy);
    const CliOutcome repair = RunIn(copy, {"--jobs", jobs});
    EXPECT_EQ(repair.status, 0) << jobs;
    EXPECT_EQ(repair.err, kWarnings) << jobs;
  }
  // Neither a restore nor --list looks at the pictures.
  for (const char* mode : {"--list", "--restore"}) EXPECT_EQ(RunIn(dir, {mode}).err, "") << mode;
}

TEST(Pictures, JsonListsThemPerFileAndProject) {
  TempDir dir;
  MakeProject(dir);
  const CliOutcome run = RunIn(dir, {"--check", "--json"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, kWarnings);
  std::vector<nlohmann::json> objects;
  for (std::size_t at = 0, end; (end = run.out.find('\n', at)) != std::string::npos; at = end + 1) {
    objects.push_back(nlohmann::json::parse(run.out.substr(at, end - at)));
  }
  ASSERT_EQ(objects.size(), 4u);
  EXPECT_EQ(objects[0]["missingPictures"], nlohmann::json::parse(R"([{"name":"gone.bmp"},{"name":"src.bmp"}])"));
  EXPECT_EQ(objects[1]["missingPictures"], nlohmann::json::array());
  EXPECT_EQ(objects[2]["missingBitmaps"], nlohmann::json::parse(R"([{"name":"logo.bmp"}])"));
  EXPECT_EQ(objects[2]["missingPictures"], 3);
  EXPECT_EQ(objects[3]["missingPictures"], 3);
}

}  // namespace
