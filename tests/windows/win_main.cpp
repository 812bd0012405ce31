// The Windows tests' main: GoogleTest, or the helper process that holds a file open for a test.
#include <gtest/gtest.h>

#include "windows/win_support.h"

int main(int argc, char** argv) {
  const int child = quenlow::testing::RunHoldOpenChild(argc, argv);
  if (child >= 0) return child;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
