// The Windows file layer on real files: what it refuses (files held open, read-only files, folders,
// devices, pipes, 2 GiB), what a rewrite leaves (backup, attributes, no leftovers), and the faults
// of a full disk, a volume without hard links, a failing flush or move, made through the layer's
// call table.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/base/error.h"
#include "engine/files/file_io.h"
#include "engine/files/path_text.h"
#include "engine/files/win32/calls.h"
#include "engine/files/win32/wide.h"
#include "engine/project/HpjFiles.h"
#include "engine/project/plan.h"
#include "engine/repair.h"
#include "support/by_name.h"
#include "support/lock_holder.h"
#include "support/long_names.h"
#include "support/requirements.h"
#include "support/temp_dir.h"
#include "support/wide_files.h"
#include "support/win32_process.h"
#include "windows/win_support.h"

namespace quenlow::testing {
namespace {

using files::win32::CallTable;
using files::win32::ScopedCalls;

// Runs "call" and returns the Error it throws; fails the test when it throws none.
template <typename Call>
Error Failure(Call call) {
  try {
    call();
  } catch (const Error& error) {
    return error;
  }
  ADD_FAILURE() << "no failure";
  return Error("");
}

BY_HANDLE_FILE_INFORMATION Information(const std::string& path) {
  BY_HANDLE_FILE_INFORMATION info{};
  const HANDLE file =
      ::CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(file, INVALID_HANDLE_VALUE) << path;
  if (file != INVALID_HANDLE_VALUE) {
    ::GetFileInformationByHandle(file, &info);
    ::CloseHandle(file);
  }
  return info;
}

// The stamp ReadFile gives the file at "path" now: what a rewrite of it is checked against.
files::FileStamp StampOf(const std::string& path) {
  std::string content;
  files::FileStamp stamp;
  EXPECT_TRUE(files::ReadFile(path, content, &stamp)) << path;
  return stamp;
}

// Rewrites "path" as a repair does, after reading it.
files::WriteResult Rewrite(const std::string& path, const std::string& backupPath, const std::string& content) {
  return files::WriteRepaired(path, backupPath, content, StampOf(path));
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// A time as one number: 100 ns since 1601.
uint64_t Ticks(const FILETIME& time) { return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime; }

bool SameTime(const FILETIME& a, const FILETIME& b) {
  return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// A folder with one file, "a.rtf", whose backup path is "a.rtk".
class WinFiles : public ::testing::Test {
 protected:
  std::string P() const { return dir_ / "a.rtf"; }
  std::string B() const { return dir_ / "a.rtk"; }
  void Expect(const std::vector<std::string>& names) { EXPECT_EQ(dir_.List(), names); }

  TempDir dir_;
  const std::string old_ = std::string("{\\rtf1 {\\*\\footnote x}\0\xff}\r\n", 26);
  const std::string new_ = std::string("{\\rtf1 {\\footnote x}\0\xff}\r\n", 24);
};

TEST_F(WinFiles, ReadsAndFindsFilesAndReportsMissingOnesAsAbsent) {
  dir_.Write("a.rtf", old_);
  std::string content = "before";
  EXPECT_TRUE(files::ReadFile(P(), content));
  EXPECT_EQ(content, old_);
  // The file system finds names in any letter case by itself.
  EXPECT_TRUE(files::ReadFile(dir_ / "A.RTF", content));
  EXPECT_EQ(files::FindIgnoringCase(dir_ / "A.Rtf"), dir_ / "A.Rtf");
  content = "before";
  for (const std::string& missing : {dir_ / "b.rtf", dir_ / "no\\a.rtf"}) {
    SCOPED_TRACE(missing);
    EXPECT_FALSE(files::ReadFile(missing, content));
    EXPECT_EQ(content, "before");
    EXPECT_FALSE(files::FindIgnoringCase(missing).has_value());
  }
}

// The names that CreateFileW was asked to open while a test watched.
std::vector<std::string> opened;

HANDLE WINAPI WatchedCreateFile(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                DWORD disposition, DWORD flags, HANDLE templateFile) {
  opened.push_back(files::win32::Utf8(name));
  return ::CreateFileW(name, access, share, security, disposition, flags, templateFile);
}

// A folder, devices and pipes fail at once, before they are opened (a pipe's server would see a
// client come, a serial line would raise its signals); none of them is read, and nothing waits.
TEST_F(WinFiles, RefusesWhatIsNoRegularFile) {
  const std::string pipeName = "\\\\.\\pipe\\quenlow-test-" + std::to_string(::GetCurrentProcessId());
  // Without waiting, so that ConnectNamedPipe can tell afterwards whether a client ever came.
  const HANDLE pipe =
      ::CreateNamedPipeA(pipeName.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_NOWAIT, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  ::CreateDirectoryA((dir_ / "folder.rtf").c_str(), nullptr);
  // "Com2 .rtf" is COM2 to Windows, which drops the spaces before the extension; a share named
  // "pipe" holds pipes, on this machine or another.
  const std::string names[] = {dir_ / "folder.rtf",
                               "NUL",
                               "CON",
                               "COM1",
                               "\\\\.\\NUL",
                               dir_ / "nul",
                               dir_ / "aux.rtf",
                               dir_ / "Com2 .rtf",
                               "CONOUT$",
                               pipeName,
                               "\\\\localhost\\pipe\\quenlow-none"};
  CallTable watch = files::win32::SystemCalls();
  watch.CreateFileW = &WatchedCreateFile;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    opened.clear();
    std::string content = "before";
    Error read("");
    Error write("");
    {
      const ScopedCalls watched(watch);
      read = Failure([&] { files::ReadFile(name, content); });
      write = Failure([&] { files::WriteRepaired(name, "", "x", files::FileStamp{}); });
    }
    EXPECT_STREQ(read.what(), ("Cannot open file " + name).c_str());
    EXPECT_EQ(read.cause(), "not a regular file");
    EXPECT_EQ(content, "before");
    EXPECT_STREQ(write.what(), ("Cannot create file " + name).c_str());
    EXPECT_EQ(write.cause(), "not a regular file");
    EXPECT_EQ(opened, std::vector<std::string>{}) << "opened before it was refused";
  }
  EXPECT_FALSE(::ConnectNamedPipe(pipe, nullptr));
  EXPECT_EQ(::GetLastError(), DWORD{ERROR_PIPE_LISTENING}) << "a client opened the pipe";
  ::CloseHandle(pipe);
  Expect({"folder.rtf"});
}

// The user-visible form of the same: a listed device name fails with the open message.
TEST_F(WinFiles, RepairOfADeviceNameFailsWithTheOpenMessage) {
  for (const std::string listed : {"NUL", "con.rtf", "LPT1", "COM1.rtf"}) {
    SCOPED_TRACE(listed);
    const Error error = Failure([&] { RepairFile(listed, dir_.path()); });
    EXPECT_STREQ(error.what(), ("Cannot open file " + dir_.path() + listed).c_str());
  }
  Expect({});
}

// A file that another program holds open (share mode 0) is neither read nor rewritten, whether the
// holder is another process or another handle of this one.
TEST_F(WinFiles, RefusesAFileThatIsOpenElsewhere) {
  dir_.Write("a.rtf", old_);
  const files::FileStamp stamp = StampOf(P());
  for (const bool sameProcess : {false, true}) {
    SCOPED_TRACE(sameProcess ? "held by a second handle of this process" : "held by another process");
    // Another process's hold is a LockHolder's; this process's, a second handle without sharing.
    std::optional<LockHolder> otherProcess;
    HANDLE second = INVALID_HANDLE_VALUE;
    if (sameProcess) {
      second = ::CreateFileA(P().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(second, INVALID_HANDLE_VALUE) << ::GetLastError();
    } else {
      otherProcess.emplace(P());
    }
    std::string content;
    const Error read = Failure([&] { files::ReadFile(P(), content); });
    EXPECT_STREQ(read.what(), ("Cannot open file " + P()).c_str());
    EXPECT_EQ(read.cause(), "locked by another program");
    const Error write = Failure([&] { files::WriteRepaired(P(), B(), new_, stamp); });
    EXPECT_STREQ(write.what(), ("Cannot create file " + P()).c_str());
    EXPECT_EQ(write.cause(), "locked by another program");
    if (second != INVALID_HANDLE_VALUE) ::CloseHandle(second);
  }
  EXPECT_EQ(ReadBytes(P()), old_);
  Expect({"a.rtf"});
}

TEST_F(WinFiles, LeavesAReadOnlyFileAsItIs) {
  dir_.Write("a.rtf", old_);
  ASSERT_TRUE(::SetFileAttributesA(P().c_str(), FILE_ATTRIBUTE_READONLY));
  const Error error = Failure([&] { RepairFile("a.rtf", dir_.path()); });
  EXPECT_STREQ(error.what(), ("Cannot create file " + P()).c_str());
  EXPECT_FALSE(error.cause().empty());
  EXPECT_EQ(ReadBytes(P()), old_);
  EXPECT_NE(::GetFileAttributesA(P().c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  Expect({"a.rtf"});
}

TEST_F(WinFiles, RefusesTwoGigabytesBeforeReadingThem) {
  // A sparse file: its size costs no disk space.
  const HANDLE file = ::CreateFileA(P().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD returned = 0;
  ::DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
  LARGE_INTEGER size;
  size.QuadPart = LONGLONG{1} << 31;
  ASSERT_TRUE(::SetFilePointerEx(file, size, nullptr, FILE_BEGIN) && ::SetEndOfFile(file));
  ::CloseHandle(file);
  std::string content = "before";
  try {
    files::ReadFile(P(), content);
    ADD_FAILURE() << "a file of 2 GiB was read";
  } catch (const OutOfMemory& error) {
    EXPECT_STREQ(error.what(), "Out of memory while expanding memory stream");
  }
  EXPECT_EQ(content, "before");
  Expect({"a.rtf"});
}

// The first rewrite keeps the very file as its backup, with its attributes and times, and the new
// file takes the old one's attributes and creation time; later rewrites never touch the backup.
TEST_F(WinFiles, RewriteKeepsTheOldFileAsItsBackup) {
  dir_.Write("a.rtf", old_);
  const FILETIME created{0x12345000, 0x01c00000};  // in 2001
  {
    const HANDLE file = ::CreateFileA(P().c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ::SetFileTime(file, &created, nullptr, nullptr);
    ::CloseHandle(file);
  }
  ASSERT_TRUE(::SetFileAttributesA(P().c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  const BY_HANDLE_FILE_INFORMATION before = Information(P());
  // Wine on Linux keeps no creation time of its own: there is none to keep then.
  const bool keepsCreationTimes = SameTime(before.ftCreationTime, created);

  EXPECT_EQ(Rewrite(P(), B(), new_).backup, BackupOutcome::Made);
  EXPECT_EQ(ReadBytes(P()), new_);
  EXPECT_EQ(ReadBytes(B()), old_);
  const BY_HANDLE_FILE_INFORMATION backup = Information(B());
  const BY_HANDLE_FILE_INFORMATION after = Information(P());
  EXPECT_TRUE(SameFile(backup, before)) << "the backup is not the very file that was repaired";
  EXPECT_TRUE(SameTime(backup.ftLastWriteTime, before.ftLastWriteTime));
  if (keepsCreationTimes) {
    EXPECT_TRUE(SameTime(after.ftCreationTime, before.ftCreationTime));
  } else {
    std::printf("[ note     ] this file system keeps no creation times: not checked\n");
  }
  EXPECT_EQ(after.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY), DWORD{FILE_ATTRIBUTE_HIDDEN});
  Expect({"a.rtf", "a.rtk"});

  EXPECT_EQ(Rewrite(P(), B(), "third").backup, BackupOutcome::Kept);
  EXPECT_EQ(ReadBytes(P()), "third");
  EXPECT_EQ(ReadBytes(B()), old_);
  EXPECT_EQ(Rewrite(B(), "", "in place").backup, BackupOutcome::InPlace);
  EXPECT_EQ(ReadBytes(B()), "in place");
  Expect({"a.rtf", "a.rtk"});
}

// A file that another program changed after it was read is left as that program left it.
TEST_F(WinFiles, LeavesAFileThatChangedSinceItWasRead) {
  dir_.Write("a.rtf", old_);
  const files::FileStamp read = StampOf(P());
  dir_.Write("a.rtf", "the editor's newer text");
  const Error error = Failure([&] { files::WriteRepaired(P(), B(), new_, read); });
  EXPECT_EQ(error.what(), "File " + P() + " changed while it was being repaired");
  EXPECT_EQ(ReadBytes(P()), "the editor's newer text");
  Expect({"a.rtf"});
}

// A backup name that a folder bears is left alone: the file is repaired without a backup, and the
// outcome says so.
TEST_F(WinFiles, ABackupNameThatAFolderBearsIsLeftAlone) {
  dir_.Write("a.rtf", old_);
  ASSERT_TRUE(::CreateDirectoryA(B().c_str(), nullptr));
  const files::WriteResult result = Rewrite(P(), B(), new_);
  EXPECT_EQ(result.backup, BackupOutcome::NameTaken);
  EXPECT_EQ(result.cause, "a folder");
  EXPECT_EQ(ReadBytes(P()), new_);
  EXPECT_NE(::GetFileAttributesA(B().c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
  Expect({"a.rtf", "a.rtk"});
}

// A file larger than the repair reads whole goes through in pieces, an occurrence across the cut
// between two pieces included; a later run with nothing to replace writes the bytes back in place,
// so the file stays the same file.
TEST_F(WinFiles, LargeFilesAreRepairedInPiecesAndUnchangedOnesInPlace) {
  std::string original;
  std::string repaired;
  for (int i = 0; original.size() < (std::size_t{9} << 20); ++i) {
    const std::string filler(static_cast<std::size_t>(1000 + i % 97), 'x');
    original += filler + "{\\*\\FootNote " + std::to_string(i) + "}";
    repaired += filler + "{\\footnote " + std::to_string(i) + "}";
  }
  dir_.Write("a.rtf", original);
  const RepairResult first = RepairFile("a.rtf", dir_.path());
  EXPECT_EQ(first.backup, BackupOutcome::Made);
  EXPECT_TRUE(ReadBytes(P()) == repaired) << "the repaired content differs";
  EXPECT_TRUE(ReadBytes(B()) == original) << "the backup differs";
  const BY_HANDLE_FILE_INFORMATION before = Information(P());
  const RepairResult second = RepairFile("a.rtf", dir_.path());
  EXPECT_EQ(second.counts.occurrences, 0);
  EXPECT_EQ(second.backup, BackupOutcome::Kept);
  EXPECT_TRUE(SameFile(Information(P()), before)) << "an unchanged file was not written back in place";
  EXPECT_TRUE(ReadBytes(P()) == repaired);
  Expect({"a.rtf", "a.rtk"});
}

// The state of one faulty call: which call fails, how, and how often each was made.
struct Faults {
  DWORD linkError = 0;         // CreateHardLinkA fails with this
  DWORD moveError = 0;         // MoveFileExA over an existing file fails with this
  DWORD flushError = 0;        // FlushFileBuffers fails with this
  DWORD createError = 0;       // CreateFileA of a new file (CREATE_NEW) fails with this
  std::size_t writeLimit = 0;  // WriteFile stops after this many bytes in all, then fails (0: never)
  std::size_t written = 0;
  std::string probe;     // a file that WriteFile and SetFileTime try to open, as another program would
  DWORD probeError = 0;  // ... and why it could not (0: it could)
  int flushes = 0;
  int writes = 0;    // WriteFile calls
  int newFiles = 0;  // CreateFileA calls that make a file (CREATE_NEW)
  int touches = 0;   // SetFileTime calls
};
Faults faults;

HANDLE WINAPI FaultyCreateFile(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                               DWORD disposition, DWORD flags, HANDLE templateFile) {
  if (disposition == CREATE_NEW) ++faults.newFiles;
  if (disposition == CREATE_NEW && faults.createError != 0) {
    ::SetLastError(faults.createError);
    return INVALID_HANDLE_VALUE;
  }
  return ::CreateFileW(name, access, share, security, disposition, flags, templateFile);
}

// Opens the file that faults.probe names, if any, as another program would, and keeps why it could not.
void Probe() {
  if (faults.probe.empty()) return;
  const HANDLE other =
      ::CreateFileA(faults.probe.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  faults.probeError = other == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
  if (other != INVALID_HANDLE_VALUE) ::CloseHandle(other);
}

BOOL WINAPI FaultyWriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped) {
  ++faults.writes;
  Probe();
  if (faults.writeLimit != 0) {
    if (faults.written >= faults.writeLimit) {
      ::SetLastError(ERROR_DISK_FULL);
      return FALSE;
    }
    size = static_cast<DWORD>(std::min<std::size_t>(size, faults.writeLimit - faults.written));
  }
  const BOOL ok = ::WriteFile(file, data, size, written, overlapped);
  if (ok != FALSE) faults.written += *written;
  return ok;
}

BOOL WINAPI WatchedSetFileTime(HANDLE file, const FILETIME* created, const FILETIME* accessed,
                               const FILETIME* written) {
  ++faults.touches;
  Probe();
  return ::SetFileTime(file, created, accessed, written);
}

BOOL WINAPI FaultyFlush(HANDLE file) {
  ++faults.flushes;
  if (faults.flushError != 0) {
    ::SetLastError(faults.flushError);
    return FALSE;
  }
  return ::FlushFileBuffers(file);
}

BOOL WINAPI FaultyLink(LPCWSTR link, LPCWSTR existing, LPSECURITY_ATTRIBUTES security) {
  if (faults.linkError != 0) {
    ::SetLastError(faults.linkError);
    return FALSE;
  }
  return ::CreateHardLinkW(link, existing, security);
}

BOOL WINAPI FaultyMove(LPCWSTR from, LPCWSTR to, DWORD flags) {
  if (faults.moveError != 0 && (flags & MOVEFILE_REPLACE_EXISTING) != 0) {
    ::SetLastError(faults.moveError);
    return FALSE;
  }
  return ::MoveFileExW(from, to, flags);
}

class WinFileFaults : public WinFiles {
 protected:
  void SetUp() override {
    faults = Faults{};
    table_ = files::win32::SystemCalls();
    CallTable& table = table_;
    table.CreateFileW = &FaultyCreateFile;
    table.WriteFile = &FaultyWriteFile;
    table.FlushFileBuffers = &FaultyFlush;
    table.CreateHardLinkW = &FaultyLink;
    table.MoveFileExW = &FaultyMove;
    table.SetFileTime = &WatchedSetFileTime;
    override_.emplace(table_);
    dir_.Write("a.rtf", old_);
  }
  void TearDown() override { override_.reset(); }

  // The rewrite fails with "message" and leaves a.rtf as it was, with no backup and no new file.
  void ExpectFailureChangingNothing(const std::string& message, const std::string& backupPath = "a.rtk") {
    const files::FileStamp stamp = StampOf(P());
    const Error error =
        Failure([&] { files::WriteRepaired(P(), backupPath.empty() ? "" : dir_ / backupPath, new_, stamp); });
    EXPECT_EQ(error.what(), message);
    EXPECT_FALSE(error.cause().empty());
    EXPECT_EQ(ReadBytes(P()), old_);
    Expect({"a.rtf"});
  }

  CallTable table_{};
  std::optional<ScopedCalls> override_;
};

TEST_F(WinFileFaults, CopiesTheBackupWhereTheVolumeHasNoHardLinks) {
  faults.linkError = ERROR_INVALID_FUNCTION;  // as on FAT
  const BY_HANDLE_FILE_INFORMATION before = Information(P());
  EXPECT_EQ(Rewrite(P(), B(), new_).backup, BackupOutcome::Made);
  EXPECT_EQ(ReadBytes(P()), new_);
  EXPECT_EQ(ReadBytes(B()), old_);
  EXPECT_TRUE(SameTime(Information(B()).ftLastWriteTime, before.ftLastWriteTime));
  // The copy holds the only other copy of the old content: it is flushed, the new file need not be.
  EXPECT_EQ(faults.flushes, 1);
  Expect({"a.rtf", "a.rtk"});
  // An existing backup is not replaced by a copy either.
  EXPECT_EQ(Rewrite(P(), B(), "third").backup, BackupOutcome::Kept);
  EXPECT_EQ(ReadBytes(B()), old_);
}

// While the new content is written, no other program can open the file, not even to read it.
TEST_F(WinFileFaults, KeepsOtherProgramsOutWhileItRewrites) {
  faults.probe = P();
  EXPECT_EQ(Rewrite(P(), B(), new_).backup, BackupOutcome::Made);
  EXPECT_EQ(faults.probeError, DWORD{ERROR_SHARING_VIOLATION});
  faults.probe.clear();
  EXPECT_EQ(ReadBytes(P()), new_);
}

TEST_F(WinFileFaults, FlushesTheNewFileWhenItReplacesTheOnlyCopy) {
  EXPECT_EQ(Rewrite(P(), B(), new_).backup, BackupOutcome::Made);
  EXPECT_EQ(faults.flushes, 0) << "a new backup holds the old content: no flush is needed";
  EXPECT_EQ(Rewrite(P(), B(), "third").backup, BackupOutcome::Kept);
  EXPECT_EQ(faults.flushes, 1);
  faults.flushError = ERROR_IO_DEVICE;
  const files::FileStamp stamp = StampOf(P());
  const Error error = Failure([&] { files::WriteRepaired(P(), B(), "fourth", stamp); });
  EXPECT_STREQ(error.what(), "Stream write error");
  EXPECT_EQ(ReadBytes(P()), "third");
  Expect({"a.rtf", "a.rtk"});
}

TEST_F(WinFileFaults, AFailedStepChangesNothing) {
  const std::string cannotCreate = "Cannot create file " + P();
  {
    SCOPED_TRACE("the write stops short, as on a full disk");
    faults.writeLimit = 5;
    ExpectFailureChangingNothing("Stream write error");
    faults.writeLimit = 0;
  }
  {
    SCOPED_TRACE("the folder refuses the new file");
    faults.createError = ERROR_ACCESS_DENIED;
    ExpectFailureChangingNothing(cannotCreate);
    faults.createError = 0;
  }
  {
    SCOPED_TRACE("the move over the file fails, as when a program opened it just before");
    faults.moveError = ERROR_SHARING_VIOLATION;
    ExpectFailureChangingNothing(cannotCreate);
    faults.moveError = ERROR_ACCESS_DENIED;
    ExpectFailureChangingNothing(cannotCreate);
    faults.moveError = 0;
  }
  {
    SCOPED_TRACE("the flush fails in place");
    faults.flushError = ERROR_IO_DEVICE;
    ExpectFailureChangingNothing("Stream write error", "");
    faults.flushError = 0;
  }
  {
    SCOPED_TRACE("a backup copy is made, then the write stops short");
    faults.linkError = ERROR_NOT_SUPPORTED;
    faults.writeLimit = old_.size() + 3;
    ExpectFailureChangingNothing("Stream write error");
  }
}

// A run that finds nothing to repair in a file whose backup exists, or that is its own backup, writes
// no byte, makes no file and flushes nothing: the file, the same file with the same bytes, only gets
// the last write time a rewrite would give it, while share mode 0 keeps every other program out.
TEST_F(WinFileFaults, NothingToRepairWritesNoByte) {
  std::string large;
  while (large.size() < (std::size_t{9} << 20)) large += "{\\footnote x} text of a topic\\par\r\n";
  struct {
    const char* name;
    std::string file;
    std::string content;
    BackupOutcome outcome;
  } const cases[] = {
      {"its backup exists", "clean.rtf", "{\\rtf1 {\\footnote x} nothing to repair}", BackupOutcome::Kept},
      {"it is its own backup", "own.rtk", "{\\rtf1 {\\footnote x} nothing to repair}", BackupOutcome::InPlace},
      {"read in pieces", "large.rtf", large, BackupOutcome::Kept},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_.Write(c.file, c.content);
    if (c.outcome == BackupOutcome::Kept) dir_.Write(c.file.substr(0, c.file.size() - 4) + ".rtk", "older backup");
    const FILETIME old{0x12345000, 0x01c00000};  // in 2001
    {
      const HANDLE file = ::CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      ASSERT_NE(file, INVALID_HANDLE_VALUE);
      ASSERT_TRUE(::SetFileTime(file, nullptr, nullptr, &old));
      ::CloseHandle(file);
    }
    const BY_HANDLE_FILE_INFORMATION before = Information(path);
    const std::vector<std::string> names = dir_.List();
    faults = Faults{};
    faults.probe = path;
    const RepairResult result = RepairFile(c.file, dir_.path());
    EXPECT_EQ(result.counts.occurrences, 0);
    EXPECT_EQ(result.backup, c.outcome);
    EXPECT_EQ(faults.writes, 0);
    EXPECT_EQ(faults.newFiles, 0);
    EXPECT_EQ(faults.flushes, 0);
    EXPECT_EQ(faults.touches, 1);
    EXPECT_EQ(faults.probeError, DWORD{ERROR_SHARING_VIOLATION}) << "another program could open the file";
    const BY_HANDLE_FILE_INFORMATION after = Information(path);
    EXPECT_TRUE(SameFile(after, before));
    EXPECT_GT(Ticks(after.ftLastWriteTime), Ticks(old));
    EXPECT_TRUE(ReadBytes(path) == c.content);
    EXPECT_EQ(dir_.List(), names);
  }
}

// A file whose full path is near MAX_PATH, with a temporary file's name beside it (".quenlow-" and
// six characters, ten more than "a.rtf") past MAX_PATH: the ...W functions take it behind "\\?\",
// so the rewrite goes ahead, as it does for a temporary file's name of MAX_PATH - 1 characters.
TEST_F(WinFiles, ATemporaryFileNamePastMaxPathFits) {
  for (const std::size_t pathLength : {std::size_t{MAX_PATH} - 11, std::size_t{MAX_PATH} - 8}) {
    SCOPED_TRACE(pathLength);
    const bool fits = true;
    const std::size_t folderLength = pathLength - 5;
    const std::string deepName = std::string(folderLength - dir_.path().size() - 1, 'd') + "\\";
    const std::string path = dir_.Write(deepName + "a.rtf", old_);
    ASSERT_EQ(path.size(), pathLength);
    quenlow::testing::ExpectTheTemporaryNameChecked(dir_, deepName, fits, old_, new_);
  }
}

// A project in a folder outside the ANSI code page, or deeper than MAX_PATH, or both, is read and
// repaired whole: the folder reaches the system in UTF-16 (long paths behind "\\?\"), and a
// listed name in the ANSI code page ("caf\xE9.rtf") is converted where it is joined to it. --check's
// prediction sees the same files, and a temporary file's name past MAX_PATH is no reason to refuse.
TEST(WinWidePaths, AProjectInAGreekOrLongFolderIsRepairedWithItsBackups) {
  const std::string kOld = "{\\rtf1 {\\*\\footnote x}}";
  const std::string kNew = "{\\rtf1 {\\footnote x}}";
  const struct {
    const char* what;
    bool greek, longPath;
  } cases[] = {{"Greek folder", true, false}, {"long folder", false, true}, {"Greek and long", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const WideDir dir(c.greek, c.longPath);
    ASSERT_EQ(dir.path().size() > MAX_PATH, c.longPath);
    const std::string project = dir.Write("p.hpj", "[FILES]\r\na.rtf\r\ncaf\xE9.rtf\r\nsub\\b.rtf\r\n");
    dir.Write("a.rtf", kOld);
    dir.Write("caf\xC3\xA9.rtf", kOld);  // café.rtf
    dir.Write("sub\\b.rtf", kOld);
    const THpjFile hpj(project);
    std::vector<std::string> rows;
    hpj.GetFiles(rows);
    ASSERT_EQ(rows, (std::vector<std::string>{"a.rtf", "caf\xE9.rtf", "sub\\b.rtf"}));
    const std::string folder = NativeFolder(project);
    EXPECT_EQ(folder, dir.path());
    for (const std::string& row : rows) {
      SCOPED_TRACE(row);
      const InspectResult seen = InspectFile(row, folder);
      EXPECT_EQ(seen.counts.occurrences, 1);
      EXPECT_EQ(seen.backup, BackupOutcome::Made);
    }
    RepairPlan plan;
    plan.Add(rows, folder, {});
    for (std::size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE(rows[i]);
      const RepairResult result = RepairFile(plan, i);
      EXPECT_EQ(result.counts.occurrences, 1);
      EXPECT_EQ(result.backup, BackupOutcome::Made);
    }
    for (const char* name : {"a", "caf\xC3\xA9", "sub\\b"}) {
      SCOPED_TRACE(name);
      EXPECT_EQ(ReadWide(dir.path() + name + ".rtf"), kNew);
      EXPECT_EQ(ReadWide(dir.path() + name + ".rtk"), kOld);
    }
  }
}

// --- The access a repaired file keeps -----------------------------------------------------------------

// Who may do what with a file, as GetFileSecurityA tells it: its owner, its group, and its access
// control list with the flags of its inheritance.
struct Access {
  std::vector<unsigned char> owner;
  std::vector<unsigned char> group;
  std::vector<unsigned char> list;  // empty: none at all
  SECURITY_DESCRIPTOR_CONTROL flags = 0;
  bool operator==(const Access&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Access& access) {
  return os << "owner of " << access.owner.size() << " bytes, group of " << access.group.size() << ", list of "
            << access.list.size() << ", flags " << access.flags;
}

Access AccessOf(const std::string& path) {
  constexpr SECURITY_INFORMATION kParts =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  DWORD needed = 0;
  ::GetFileSecurityA(path.c_str(), kParts, nullptr, 0, &needed);
  std::vector<unsigned char> descriptor(needed);
  Access access;
  if (needed == 0 || ::GetFileSecurityA(path.c_str(), kParts, descriptor.data(), needed, &needed) == FALSE) {
    ADD_FAILURE() << "GetFileSecurityA of " << path << ": " << ::GetLastError();
    return access;
  }
  const auto bytes = [](const void* from, std::size_t size) {
    const auto* begin = static_cast<const unsigned char*>(from);
    return std::vector<unsigned char>(begin, begin + size);
  };
  PSID sid = nullptr;
  BOOL defaulted = FALSE;
  if (::GetSecurityDescriptorOwner(descriptor.data(), &sid, &defaulted) != FALSE && sid != nullptr) {
    access.owner = bytes(sid, ::GetLengthSid(sid));
  }
  if (::GetSecurityDescriptorGroup(descriptor.data(), &sid, &defaulted) != FALSE && sid != nullptr) {
    access.group = bytes(sid, ::GetLengthSid(sid));
  }
  BOOL present = FALSE;
  PACL list = nullptr;
  if (::GetSecurityDescriptorDacl(descriptor.data(), &present, &list, &defaulted) != FALSE && present != FALSE &&
      list != nullptr) {
    access.list = bytes(list, list->AclSize);
  }
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(descriptor.data(), &access.flags, &revision);
  access.flags &= SE_DACL_PRESENT | SE_DACL_PROTECTED | SE_DACL_AUTO_INHERITED;
  return access;
}

// Gives "path" an access control list of its own, protected from inheritance: everything for the
// user who runs the test, reading for everyone else.
void GiveOwnList(const std::string& path) {
  HANDLE token = nullptr;
  ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
  unsigned char user[256] = {};
  DWORD size = 0;
  const BOOL got = ::GetTokenInformation(token, TokenUser, user, sizeof user, &size);
  ::CloseHandle(token);
  ASSERT_TRUE(got);
  const PSID self = reinterpret_cast<TOKEN_USER*>(user)->User.Sid;
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  PSID everyone = nullptr;
  ASSERT_TRUE(::AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone));
  alignas(DWORD) unsigned char list[512] = {};
  const auto acl = reinterpret_cast<PACL>(list);
  const bool made = ::InitializeAcl(acl, sizeof list, ACL_REVISION) != FALSE &&
                    ::AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, self) != FALSE &&
                    ::AddAccessAllowedAce(acl, ACL_REVISION, FILE_GENERIC_READ, everyone) != FALSE;
  ::FreeSid(everyone);
  ASSERT_TRUE(made);
  SECURITY_DESCRIPTOR descriptor{};
  ASSERT_TRUE(::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(::SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE));
  ASSERT_TRUE(::SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED));
  ASSERT_TRUE(::SetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, &descriptor)) << ::GetLastError();
}

// True when the test runs under Wine.
bool UnderWine() { return ::GetProcAddress(::GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr; }

// Under Wine, the Unix permission bits of "path" as the host's stat(1) shows them ("644"), asked of a
// shell of the host, which Wine starts as it starts any program, through a file in "scratch" (the
// host's stat takes no Windows name, and Wine passes no handles to a host program).
std::string UnixMode(const std::string& path, const TempDir& scratch) {
  using UnixName = char*(__cdecl*)(const wchar_t*);
  const auto unixName = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (unixName == nullptr) {
    ADD_FAILURE() << "Wine without wine_get_unix_file_name";
    return "";
  }
  const auto host = [&](const std::string& name) {
    const std::wstring wide(name.begin(), name.end());  // the test's names are ASCII
    char* found = unixName(wide.c_str());
    const std::string result = found != nullptr ? found : "";
    if (found != nullptr) ::HeapFree(::GetProcessHeap(), 0, found);
    return result;
  };
  // The folder's name as the host has it (a name that does not exist yet may come back in another
  // letter case than the folder it is in).
  std::string folder = scratch.path();
  while (!folder.empty() && folder.back() == '\\') folder.pop_back();
  std::string commandLine =
      CommandLine("/bin/sh", {"-c", "stat -c %a \"$1\" > \"$2/mode.part\" && mv \"$2/mode.part\" \"$2/mode\"", "sh",
                              host(path), host(folder)});
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  if (const DWORD error = StartProcess("/bin/sh", commandLine, 0, startup, child); error != 0) {
    ADD_FAILURE() << "the host's /bin/sh did not start: " << error;
    return "";
  }
  ::CloseHandle(child.hThread);
  ::CloseHandle(child.hProcess);
  // Wine does not wait for a host program with the handle it gives for one: the answer is awaited.
  const std::string answer = scratch / "mode";
  for (int waited = 0; ::GetFileAttributesA(answer.c_str()) == INVALID_FILE_ATTRIBUTES && waited < 60'000; waited += 10) {
    ::Sleep(10);
  }
  std::string mode = ReadBytes(answer);
  ::DeleteFileA(answer.c_str());
  while (!mode.empty() && (mode.back() == '\n' || mode.back() == '\r')) mode.pop_back();
  return mode;
}

// A repaired file, and a backup made as a copy, have the very security descriptor of the file that
// was read: its owner, group and access control list, with the flags of its inheritance, whether the
// list is the one the folder gave it or one of its own. Wine keeps no descriptor: it shows one made
// from the file's Unix permission bits, and turns one that is set into bits, not the same way back
// (the read right comes with the execute right, and the owner's entry gives the group's bits too).
// There the bits of the new file are never more than the old one's: a plain file of 0644 does not
// come back as 0775.
TEST_F(WinFileFaults, TheRepairedFileKeepsTheSecurityDescriptorOfTheOriginal) {
  struct Case {
    const char* name;
    bool ownList;
    bool linksRefused;
  };
  const Case cases[] = {
      {"the folder's list", false, false},
      {"a protected list of its own", true, false},
      {"the folder's list, backup copied", false, true},
      {"a protected list of its own, backup copied", true, true},
  };
  const TempDir scratch;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::DeleteFileA(B().c_str());
    dir_.Write("a.rtf", old_);
    if (c.ownList) {
      ASSERT_NO_FATAL_FAILURE(GiveOwnList(P()));
    }
    faults.linkError = c.linksRefused ? ERROR_INVALID_FUNCTION : 0;
    const Access before = AccessOf(P());
    const std::string modeBefore = UnderWine() ? UnixMode(P(), scratch) : "";
    EXPECT_EQ(Rewrite(P(), B(), new_).backup, BackupOutcome::Made);
    EXPECT_EQ(ReadBytes(P()), new_);
    EXPECT_EQ(AccessOf(P()), before);
    EXPECT_EQ(AccessOf(B()), before);
    if (UnderWine()) {
      ASSERT_FALSE(modeBefore.empty());
      const unsigned long bitsBefore = std::stoul(modeBefore, nullptr, 8);
      for (const std::string& file : {P(), B()}) {
        SCOPED_TRACE(file);
        const std::string mode = UnixMode(file, scratch);
        ASSERT_FALSE(mode.empty());
        // The bits that a list set on the original gave it (0774 for this one) are none that Wine
        // shows in a descriptor: those of the new file may be fewer, never more.
        EXPECT_EQ(std::stoul(mode, nullptr, 8) & ~bitsBefore, 0u) << mode << " grants more than " << modeBefore;
        if (!c.ownList) {
          EXPECT_EQ(mode, modeBefore);
        }
      }
    }
    Expect({"a.rtf", "a.rtk"});
  }
}

// A real full disk: a file system of about 1 MB, a tmpfs that the harness mounts for the run where
// it may, named by QUENLOW_SMALL_FOLDER.
TEST(WinFullDisk, AWriteThatStopsShortLosesNothing) {
  const char* host = std::getenv("QUENLOW_SMALL_FOLDER");
  QUENLOW_REQUIRE(host != nullptr && *host != '\0', "no small file system: QUENLOW_SMALL_FOLDER names none");
  const std::string folder = FromHostPath(host) + "\\";
  ULARGE_INTEGER freeBytes{};
  ULARGE_INTEGER totalBytes{};
  QUENLOW_REQUIRE(::GetDiskFreeSpaceExA(folder.c_str(), &freeBytes, &totalBytes, nullptr) != FALSE &&
                      totalBytes.QuadPart <= (ULONGLONG{8} << 20),
                  "no small file system at " << folder << " (the harness mounts one only as root)");
  TempDir dir(folder);
  // A file that fits, and a repaired content that cannot fit beside it.
  const std::string original(static_cast<std::size_t>(freeBytes.QuadPart * 2 / 3), 'o');
  const std::string path = dir.Write("big.rtf", original);
  const std::string repaired(original.size() - 2, 'r');
  const files::FileStamp stamp = StampOf(path);
  const Error error = Failure([&] { files::WriteRepaired(path, dir / "big.rtk", repaired, stamp); });
  EXPECT_STREQ(error.what(), "Stream write error");
  EXPECT_FALSE(error.cause().empty());
  EXPECT_EQ(ReadBytes(path), original);
  EXPECT_EQ(dir.List(), std::vector<std::string>{"big.rtf"});
}

}  // namespace
}  // namespace quenlow::testing
