// The kinds of the engine's failures: one per fixed message text, whatever path the text holds.
#include <gtest/gtest.h>

#include "engine/base/error.h"

namespace quenlow {
namespace {

TEST(ErrorKind, FollowsTheFixedTextTheMessageWasMadeFrom) {
  struct {
    std::string message;
    ErrorKind kind;
  } const cases[] = {
      {FormatPath(kCannotOpenFile, "/p/a.rtf"), ErrorKind::CannotOpen},
      {FormatPath(kCannotOpenFile, "C:\\Help\\changed while it was being repaired"), ErrorKind::CannotOpen},
      {FormatPath(kCannotCreateFile, "x"), ErrorKind::CannotCreate},
      {std::string(kStreamReadError), ErrorKind::ReadError},
      {std::string(kStreamWriteError), ErrorKind::WriteError},
      {FormatPath(kFileChanged, "/p/File a.rtf"), ErrorKind::Changed},
      {FormatPath(kFileChanged, ""), ErrorKind::Changed},
      {std::string(kContentOutOfMemory), ErrorKind::OutOfMemory},
      {std::string(kOutOfMemory), ErrorKind::OutOfMemory},
      {"Stream read error (more)", ErrorKind::Other},
      {"File a.rtf changed", ErrorKind::Other},
      {"The project p.hpj lists no files in its [FILES] section.", ErrorKind::Other},
      {"", ErrorKind::Other},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Error(c.message).kind(), c.kind) << c.message;
    EXPECT_EQ(Error(c.message, "a cause").kind(), c.kind) << c.message;
  }
  EXPECT_EQ(OutOfMemory("anything").kind(), ErrorKind::OutOfMemory);
  EXPECT_EQ(Error(ErrorKind::WriteError, "said otherwise").kind(), ErrorKind::WriteError);
  EXPECT_EQ(ErrorKindName(ErrorKind::CannotOpen), "cannot-open");
  EXPECT_EQ(ErrorKindName(ErrorKind::Changed), "changed");
  EXPECT_EQ(ErrorKindName(ErrorKind::Other), "other");
}

}  // namespace
}  // namespace quenlow
