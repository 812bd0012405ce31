#include "ui/forms/report.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

namespace quenlow::forms {
namespace {

TEST(ReportText, AddsAFullStopAfterABytePastTheDot) {
  const struct {
    std::string message;
    std::string report;
  } cases[] = {
      {"Cannot open file C:\\x.rtf", "Cannot open file C:\\x.rtf."},
      {"Stream read error", "Stream read error."},
      {"Disk 2", "Disk 2."},
      {"caf\xE9", "caf\xE9."},  // a byte above 0x7F sorts after '.'
      {"Done.", "Done."},
      {"(3 files)", "(3 files)"},
      {"ends in a blank ", "ends in a blank "},
      {"slash/", "slash/."},  // '/' is the byte right after '.'
      {"dash-", "dash-"},     // '-' the one right before it
      {std::string("nul\0", 4), std::string("nul\0", 4)},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ReportText(c.message), c.report) << c.message;
}

TEST(FailureMessage, NamesMemoryThatCouldNotBeHad) {
  EXPECT_EQ(FailureMessage(std::bad_alloc()), "Out of memory");
  EXPECT_EQ(FailureMessage(std::bad_array_new_length()), "Out of memory");
  EXPECT_EQ(FailureMessage(std::runtime_error("Stream write error")), "Stream write error");
}

}  // namespace
}  // namespace quenlow::forms
