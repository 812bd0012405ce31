// The default number of jobs of a repair (RepairJobs): one per processor, but a few per folder where
// most files are small ones that get their backup now, so that the jobs do not wait for the folder.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine/project/plan.h"
#include "engine/run.h"
#include "support/temp_dir.h"

namespace {

using quenlow::kJobsPerFolder;
using quenlow::kSmallFile;
using quenlow::testing::TempDir;

struct Case {
  const char* what;
  std::size_t small;        // files of kSmallFile bytes in the project folder
  std::size_t large;        // files of one byte more
  bool backups;             // every file's backup is there already (a second run)
  std::size_t otherFolder;  // small files in a second folder, listed as "sub/..."
  unsigned processors;
  unsigned expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class RepairJobsTest : public ::testing::TestWithParam<Case> {};

TEST_P(RepairJobsTest, FitTheFiles) {
  const Case& c = GetParam();
  const TempDir dir;
  std::vector<std::string> listed;
  auto add = [&](const std::string& name, std::uint64_t size) {
    const std::string content(static_cast<std::size_t>(size), 'x');
    dir.Write(name + ".rtf", content);
    if (c.backups) dir.Write(name + ".rtk", content);
    listed.push_back(name + ".rtf");
  };
  for (std::size_t i = 0; i < c.small; ++i) add("s" + std::to_string(i), kSmallFile);
  for (std::size_t i = 0; i < c.large; ++i) add("l" + std::to_string(i), kSmallFile + 1);
  for (std::size_t i = 0; i < c.otherFolder; ++i) add("sub/o" + std::to_string(i), 10);
  quenlow::RepairPlan plan;
  const std::size_t begin = plan.Add(listed, dir.path());
  EXPECT_EQ(quenlow::RepairJobs(plan, begin, plan.size(), c.processors), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RepairJobsTest,
    ::testing::Values(
        Case{"small files in one folder", 40, 0, false, 0, 64, kJobsPerFolder},
        Case{"fewer processors than that", 40, 0, false, 0, 3, 3},
        Case{"small files in two folders", 20, 0, false, 20, 64, 2 * kJobsPerFolder},
        Case{"their backups already there", 40, 0, true, 0, 64, 64},
        Case{"larger files", 0, 40, false, 0, 64, 64},
        Case{"half of them small", 20, 20, false, 0, 64, kJobsPerFolder},
        Case{"fewer than half small", 19, 21, false, 0, 64, 64}),
    [](const ::testing::TestParamInfo<Case>& param) { return "Case" + std::to_string(param.index); });

}  // namespace
