#include "support/long_names.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/base/error.h"
#include "engine/files/file_io.h"
#include "engine/repair.h"
#include "support/by_name.h"

namespace quenlow::testing {

void ExpectTheTemporaryNameChecked(const TempDir& dir, const std::string& relative, bool fits,
                                   const std::string& original, const std::string& repaired) {
  const std::string folder = dir / relative;
  const std::string path = folder + "a.rtf";
  std::string content;
  files::FileStamp stamp;
  ASSERT_TRUE(files::ReadFile(path, content, &stamp));
  ASSERT_EQ(content, original);
  std::vector<Error> errors;
  for (const auto& rewrite :
       std::vector<std::function<void()>>{[&] { files::CheckRewriteNames(path); },
                                          [&] { InspectFile("a.rtf", folder); },  // --check's prediction
                                          [&] { files::WriteRepaired(path, folder + "a.rtk", repaired, stamp); }}) {
    try {
      rewrite();
    } catch (const Error& e) {
      errors.push_back(e);
    }
  }
  if (fits) {
    EXPECT_TRUE(errors.empty()) << errors.front().what() << " (" << errors.front().cause() << ")";
    EXPECT_EQ(ReadBytes(path), repaired);
    EXPECT_EQ(ReadBytes(folder + "a.rtk"), original);
    return;
  }
  ASSERT_EQ(errors.size(), 3u);
  for (const Error& e : errors) {
    EXPECT_STREQ(e.what(), ("Cannot create file " + path).c_str());
    EXPECT_EQ(e.cause(), "the temporary file's name beside it is too long");
  }
  EXPECT_EQ(ReadBytes(path), original);
  EXPECT_EQ(dir.List(relative), std::vector<std::string>{"a.rtf"});
}

}  // namespace quenlow::testing
