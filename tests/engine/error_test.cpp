// The engine's failures: each named constructor makes its fixed text, byte for byte, with its kind;
// a message of its own keeps the kind it is given, whatever it says.
#include <gtest/gtest.h>

#include "engine/base/error.h"

namespace quenlow {
namespace {

TEST(Error, NamedConstructorsMakeTheFixedTextsWithTheirKinds) {
  struct {
    Error error;
    std::string message;
    ErrorKind kind;
    std::string cause;
  } const cases[] = {
      {Error::CannotOpen("/p/a.rtf", "No such file or directory"), "Cannot open file /p/a.rtf", ErrorKind::CannotOpen,
       "No such file or directory"},
      // A path that holds a fixed text or a "%s" is only a path.
      {Error::CannotOpen("C:\\Help\\changed while it was being repaired"),
       "Cannot open file C:\\Help\\changed while it was being repaired", ErrorKind::CannotOpen, ""},
      {Error::CannotCreate("x%s", "locked by another program"), "Cannot create file x%s", ErrorKind::CannotCreate,
       "locked by another program"},
      {Error::ReadError("Input/output error"), "Stream read error", ErrorKind::ReadError, "Input/output error"},
      {Error::WriteError(), "Stream write error", ErrorKind::WriteError, ""},
      {Error::Changed("/p/File a.rtf"), "File /p/File a.rtf changed while it was being repaired", ErrorKind::Changed, ""},
      {Error::Changed(""), "File  changed while it was being repaired", ErrorKind::Changed, ""},
      {OutOfMemory(std::string(kContentOutOfMemory)), "Out of memory while expanding memory stream",
       ErrorKind::OutOfMemory, ""},
      {OutOfMemory(std::string(kOutOfMemory), "why"), "Out of memory", ErrorKind::OutOfMemory, "why"},
      // The kind is the one the failure was made with, never read out of its message.
      {Error("Cannot open file /p/a.rtf"), "Cannot open file /p/a.rtf", ErrorKind::Other, ""},
      {Error(std::string(kStreamReadError), "a cause"), "Stream read error", ErrorKind::Other, "a cause"},
      {Error(ErrorKind::WriteError, "said otherwise"), "said otherwise", ErrorKind::WriteError, ""},
      {Error(ErrorKind::CannotOpen, "Cannot open file i.h, included at line 3 of p.hpj"),
       "Cannot open file i.h, included at line 3 of p.hpj", ErrorKind::CannotOpen, ""},
      {Error(""), "", ErrorKind::Other, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.what(), c.message);
    EXPECT_EQ(c.error.kind(), c.kind) << c.message;
    EXPECT_EQ(c.error.cause(), c.cause) << c.message;
  }
}

TEST(ErrorKind, NamesAreTheReportsOwn) {
  struct {
    ErrorKind kind;
    std::string_view name;
  } const cases[] = {
      {ErrorKind::CannotOpen, "cannot-open"}, {ErrorKind::CannotCreate, "cannot-create"},
      {ErrorKind::ReadError, "read-error"},   {ErrorKind::WriteError, "write-error"},
      {ErrorKind::Changed, "changed"},        {ErrorKind::OutOfMemory, "out-of-memory"},
      {ErrorKind::Other, "other"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorKindName(c.kind), c.name);
}

}  // namespace
}  // namespace quenlow
