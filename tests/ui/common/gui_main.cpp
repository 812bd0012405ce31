// The GUI tests' entry point, on either implementation of the window framework: one application
// object for the whole run, titled as at start-up.
#include <gtest/gtest.h>

#include <memory>

#include "ui/forms/forms.h"

namespace {

// The application keeps them for its whole life; the program's name is the real one.
int gArgc = 1;
char* gArgv[] = {nullptr, nullptr};

// Created when the tests run, not when they are only listed, so that listing needs no display.
class Desktop : public ::testing::Environment {
 public:
  void SetUp() override {
    FApplication = std::make_unique<quenlow::forms::TApplication>(gArgc, gArgv);
    FApplication->SetTitle("Quenlow");
  }
  void TearDown() override { FApplication.reset(); }

 private:
  std::unique_ptr<quenlow::forms::TApplication> FApplication;
};

}  // namespace

int main(int argc, char** argv) {
  gArgv[0] = argv[0];
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new Desktop);
  return RUN_ALL_TESTS();
}
