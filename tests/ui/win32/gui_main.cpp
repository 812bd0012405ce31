// The Win32 GUI tests' entry point: one application object for the whole run, titled as at start-up.
#include <gtest/gtest.h>

#include <memory>

#include "ui/forms/forms.h"

namespace {

int gArgc = 1;
char gProgram[] = "ui_win32_tests";
char* gArgv[] = {gProgram, nullptr};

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
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new Desktop);
  return RUN_ALL_TESTS();
}
