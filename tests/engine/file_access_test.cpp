// The access a repaired file keeps on POSIX systems: its permission bits, owner and group, its access
// control list (the extended attribute system.posix_acl_access) and its other extended attributes,
// as the file had them, and never what the folder's default access control list would give a new
// file; where a part cannot be given to the new file, the file is refused and left as it was. And the
// rule of sticky folders: a file whose name this process may not replace is refused before a backup
// link is made that it could not remove again.
//
// As root each case runs twice: as root, which keeps the owner too, and in a child that runs as the
// file's owner (with no other group than the file's), as a user who repairs their own files does.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "engine/base/error.h"
#include "engine/files/posix/calls.h"
#include "engine/repair.h"
#include "support/by_name.h"
#include "support/requirements.h"
#include "support/temp_dir.h"

namespace quenlow {
namespace {

using files::posix::CallTable;
using files::posix::ScopedCalls;
using files::posix::SystemCalls;
using quenlow::testing::ReadBytes;
using quenlow::testing::TempDir;

const std::string kOriginal = "{\\rtf1 {\\*\\footnote one} text {\\*\\FOOTNOTE two}}";
const std::string kRepaired = "{\\rtf1 {\\footnote one} text {\\footnote two}}";

// The owner and group that the files of the cases run as root get, and other users and groups that
// their access control lists name; none needs to exist.
constexpr uid_t kOwner = 1234;
constexpr gid_t kGroup = 1234;
constexpr std::uint32_t kOtherUser = 4321;
constexpr std::uint32_t kOtherGroup = 5678;

// An access control list as the kernel keeps it in system.posix_acl_access and
// system.posix_acl_default: a version, then entries of a tag, permission bits and an id, in the order
// of their tags and ids.
enum Tag : std::uint16_t { kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kGroupEntry = 0x08, kMask = 0x10, kOther = 0x20 };
struct AclEntry {
  Tag tag;
  std::uint16_t perm;
  std::uint32_t id = 0xffffffff;  // for kUser and kGroupEntry only
};

std::string Acl(std::initializer_list<AclEntry> entries) {
  std::string bytes;
  const auto put = [&](std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) bytes += static_cast<char>((value >> (8 * i)) & 0xff);
  };
  put(2, 4);
  for (const AclEntry& entry : entries) {
    put(entry.tag, 2);
    put(entry.perm, 2);
    put(entry.id, 4);
  }
  return bytes;
}

// A file's named users and groups that may read and write it, its group and mask reading only: the
// group's permission bits of the file (0660) are the mask's, not the group's.
const std::string kNamedEntries = Acl({{kUserObj, 6},
                                       {kUser, 6, kOtherUser},
                                       {kGroupObj, 4},
                                       {kGroupEntry, 6, kOtherGroup},
                                       {kMask, 6},
                                       {kOther, 0}});
// A folder's default list that lets another user do everything with every new file.
const std::string kFolderDefault =
    Acl({{kUserObj, 7}, {kUser, 7, kOtherUser}, {kGroupObj, 5}, {kMask, 7}, {kOther, 5}});

// What a file is, as far as access goes: its permission bits, owner, group and every extended
// attribute this process can see, with its value.
struct Access {
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  std::map<std::string, std::string> attributes;
  bool operator==(const Access&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Access& access) {
  os << std::oct << access.mode << std::dec << " " << access.owner << ":" << access.group;
  for (const auto& [name, value] : access.attributes) os << " " << name << "(" << value.size() << " bytes)";
  return os;
}

Access AccessOf(const std::string& path) {
  Access access;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    ADD_FAILURE() << "no " << path;
    return access;
  }
  access = {st.st_mode & 07777, st.st_uid, st.st_gid, {}};
  std::string names(65536, '\0');
  const ssize_t size = ::listxattr(path.c_str(), names.data(), names.size());
  if (size < 0) return access;  // a file system without extended attributes
  names.resize(static_cast<std::size_t>(size));
  for (std::size_t at = 0; at < names.size(); at += std::strlen(names.c_str() + at) + 1) {
    const char* name = names.c_str() + at;
    std::string value(65536, '\0');
    const ssize_t got = ::getxattr(path.c_str(), name, value.data(), value.size());
    EXPECT_GE(got, 0) << name;
    value.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    access.attributes[name] = value;
  }
  return access;
}

void SetAttribute(const std::string& path, const char* name, const std::string& value) {
  ASSERT_EQ(::setxattr(path.c_str(), name, value.data(), value.size(), 0), 0)
      << name << " on " << path << ": " << std::strerror(errno);
}

// The calls of the repair, as the system makes them, but for what a case asks: no file without a
// name (as on FAT), no hard links; and the permission bits of each named file when it is made, the
// moment before it has its own access.
struct Watch {
  bool noUnnamedFiles = false;
  bool linksRefused = false;
  std::vector<mode_t> madeNamed;
};
Watch watch;

bool IsTemporary(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return std::strncmp(slash != nullptr ? slash + 1 : path, ".quenlow-", 9) == 0;
}

const CallTable kWatched = [] {
  CallTable calls = SystemCalls();
  calls.open = [](const char* path, int flags, mode_t mode) {
    if (watch.noUnnamedFiles && (flags & O_TMPFILE) == O_TMPFILE) {
      errno = EOPNOTSUPP;
      return -1;
    }
    const int fd = SystemCalls().open(path, flags, mode);
    struct stat st {};
    if (fd >= 0 && (flags & O_CREAT) != 0 && ::fstat(fd, &st) == 0) watch.madeNamed.push_back(st.st_mode & 07777);
    return fd;
  };
  calls.linkat = [](int fromFolder, const char* from, int toFolder, const char* to, int flags) {
    if (watch.linksRefused && !IsTemporary(to)) {
      errno = EPERM;
      return -1;
    }
    return SystemCalls().linkat(fromFolder, from, toFolder, to, flags);
  };
  return calls;
}();

// Runs the repair of "a.rtf" in "folder" (ending in '/'), in a child as "uid" (with "gid" its only
// group) unless "uid" is this process's own; returns "" when it went through, else its message and
// cause.
std::string RepairAs(const std::string& folder, uid_t uid, gid_t gid) {
  const auto repair = [&]() -> std::string {
    const ScopedCalls watched(kWatched);
    try {
      RepairFile("a.rtf", folder);
      return "";
    } catch (const Error& e) {
      return std::string(e.what()) + " (" + e.cause() + ")";
    }
  };
  if (uid == ::geteuid()) return repair();
  int pipe[2];
  if (::pipe(pipe) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe[0]);
    if (::setgroups(1, &gid) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0) ::_exit(5);
    const std::string outcome = repair();
    const bool written = ::write(pipe[1], outcome.data(), outcome.size()) == static_cast<ssize_t>(outcome.size());
    ::_exit(written ? 0 : 6);
  }
  ::close(pipe[1]);
  std::string outcome;
  char buffer[512];
  for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;) outcome.append(buffer, static_cast<std::size_t>(got));
  ::close(pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child failed with status " + std::to_string(status);
  return outcome;
}

// Whether the file system of the test's folders keeps access control lists.
bool KeepsAccessControlLists() {
  TempDir dir;
  const std::string probe = dir.Write("probe", "");
  const std::string list = Acl({{kUserObj, 6}, {kUser, 4, kOtherUser}, {kGroupObj, 4}, {kMask, 4}, {kOther, 0}});
  return ::setxattr(probe.c_str(), "system.posix_acl_access", list.data(), list.size(), 0) == 0;
}

struct Case {
  const char* name;
  mode_t mode;
  const std::string* list = nullptr;           // the file's access control list
  const std::string* folderDefault = nullptr;  // the folder's default access control list
  bool userAttributes = false;                 // user.* attributes, one of them empty
  bool securityAttribute = false;              // a security.* attribute (set as root)
  gid_t group = kGroup;                        // the file's group, as root
  bool noUnnamedFiles = false;
  bool linksRefused = false;                   // the backup is a copy, which keeps the access too
  // What the file's owner meets, where it is not root: "" when the repair goes through.
  const char* ownerMeets = "";
};

const Case kCases[] = {
    {"named users and groups in its list", 0660, &kNamedEntries, nullptr, true},
    {"no list, in a folder with a default list", 0640, nullptr, &kFolderDefault},
    {"its own list, in a folder with a default list", 0660, &kNamedEntries, &kFolderDefault, true},
    {"no list, in a folder with a default list, named temporary file", 0640, nullptr, &kFolderDefault, false, false,
     kGroup, true},
    {"its own list, backup copied", 0660, &kNamedEntries, &kFolderDefault, true, false, kGroup, false, true},
    {"no list, in a folder with a default list, backup copied", 0640, nullptr, &kFolderDefault, false, false, kGroup,
     true, true},
    // An attribute that only a privileged process may set: the owner cannot give it to a new file.
    {"a security attribute", 0640, nullptr, nullptr, true, true, kGroup, false, false,
     "Cannot create file {p} (Operation not permitted)"},
    // A group the owner is not a member of: a new file of the owner's group would give that group
    // what the file's group may do, more than other users may.
    {"a group of which its owner is no member, that may read it", 0640, nullptr, nullptr, false, false, kOtherGroup,
     false, false, "Cannot create file {p} (Operation not permitted)"},
    // ... which does no harm where the group may do nothing that other users may not.
    {"a group of which its owner is no member, no more than the others", 0644, nullptr, nullptr, false, false,
     kOtherGroup},
};

TEST(FileAccess, ARepairedFileKeepsExactlyTheAccessOfTheOriginalOrIsRefused) {
  QUENLOW_REQUIRE(KeepsAccessControlLists(),
                  "the file system of the temporary folder keeps no access control lists (set TMPDIR)");
  const bool root = ::geteuid() == 0;
  struct Runner {
    const char* name;
    bool asOwner;  // in a child as the file's owner; else this process, root or not
  };
  const Runner runners[] = {{"as this process", false}, {"as the file's owner", true}};
  for (const Runner& runner : runners) {
    if (runner.asOwner && !root) continue;  // this process is the file's owner
    SCOPED_TRACE(runner.name);
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.name);
      if ((c.securityAttribute || c.group != kGroup) && !root) continue;  // cases that only root can make
      TempDir dir;
      const std::string p = dir.Write("a.rtf", kOriginal);
      const std::string b = dir / "a.rtk";
      if (root) {
        ASSERT_EQ(::chown(p.c_str(), kOwner, c.group), 0);
      }
      ASSERT_EQ(::chmod(p.c_str(), c.mode), 0);
      if (c.list != nullptr) {
        ASSERT_NO_FATAL_FAILURE(SetAttribute(p, "system.posix_acl_access", *c.list));
      }
      if (c.userAttributes) {
        ASSERT_NO_FATAL_FAILURE(SetAttribute(p, "user.quenlow.origin", "the help author's notes"));
        ASSERT_NO_FATAL_FAILURE(SetAttribute(p, "user.quenlow.empty", ""));
      }
      if (c.securityAttribute) {
        ASSERT_NO_FATAL_FAILURE(SetAttribute(p, "security.quenlow", std::string("\0\1x", 3)));
      }
      // Set last: the file's own list stays as it was made.
      if (c.folderDefault != nullptr) {
        ASSERT_NO_FATAL_FAILURE(SetAttribute(dir.path(), "system.posix_acl_default", *c.folderDefault));
      }
      const Access before = AccessOf(p);
      const std::vector<std::string> namesBefore = dir.List();

      watch = Watch{c.noUnnamedFiles, c.linksRefused, {}};
      const bool asOwner = runner.asOwner || !root;
      const std::string outcome =
          runner.asOwner ? RepairAs(dir.path(), kOwner, kGroup) : RepairAs(dir.path(), ::geteuid(), 0);
      std::string expected = asOwner ? c.ownerMeets : "";
      if (const std::size_t at = expected.find("{p}"); at != std::string::npos) expected.replace(at, 3, p);
      EXPECT_EQ(outcome, expected);
      if (!expected.empty()) {
        EXPECT_EQ(ReadBytes(p), kOriginal);
        EXPECT_EQ(AccessOf(p), before);
        EXPECT_EQ(dir.List(), namesBefore) << "a backup or a temporary file was left";
        continue;
      }
      EXPECT_EQ(ReadBytes(p), kRepaired);
      EXPECT_EQ(ReadBytes(b), kOriginal);
      Access wanted = before;
      // A user who repairs their own file of a group they are no member of leaves it in their own.
      if (asOwner && c.group != kGroup) wanted.group = kGroup;
      EXPECT_EQ(AccessOf(p), wanted);
      EXPECT_EQ(AccessOf(b), before);
      // A named file can be opened by anyone its access lets in, until it has the access it takes:
      // made for its owner alone, it lets no one in meanwhile (a folder's default list included).
      if (!runner.asOwner) {
        for (const mode_t made : watch.madeNamed) EXPECT_EQ(made & 077, 0u) << std::oct << made;
        EXPECT_EQ(watch.madeNamed.size(), c.noUnnamedFiles ? 1u + (c.linksRefused ? 1u : 0u) : 0u);
      }
    }
  }
}

// In a sticky folder (1777, as /tmp) only the owner of an entry, the owner of the folder and a process
// that may act as any owner may remove the entry or rename another over it. A user who may write
// another user's file there cannot replace it: the repair refuses it before it makes anything, since
// the backup link to that file, once made, could not be removed again. Where the name may be
// replaced but a backup link could not be removed (the name is the user's own link to another
// user's file), the backup is a copy, the user's own.
TEST(FileAccess, InAStickyFolderNothingIsMadeThatCouldNotBeRemovedAgain) {
  QUENLOW_REQUIRE(::geteuid() == 0, "needs root to make the files of other users");
  constexpr uid_t kFolderOwner = 1111;
  constexpr uid_t kFileOwner = 2222;
  constexpr uid_t kUser = 3333;
  constexpr gid_t kShared = 3000;  // the file's group, which may write it, and the user's
  struct StickyCase {
    const char* name;
    uid_t folderOwner;
    uid_t fileOwner;
    uid_t runner;
    bool userLink;  // a.rtf is the user's symbolic link to the file t.rtf beside it
    const char* meets;
  };
  const StickyCase cases[] = {
      {"another user's file in a third user's folder", kFolderOwner, kFileOwner, kUser, false,
       "Cannot create file {p} (Operation not permitted)"},
      {"the user's own file", kFolderOwner, kUser, kUser, false, ""},
      {"another user's file in the user's own folder", kUser, kFileOwner, kUser, false, ""},
      {"another user's file, repaired by root", kFolderOwner, kFileOwner, 0, false, ""},
      {"the user's own link to another user's file", kFolderOwner, kFileOwner, kUser, true, ""},
  };
  for (const StickyCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string folder = dir / "sticky/";
    const std::string file = dir.Write(c.userLink ? "sticky/t.rtf" : "sticky/a.rtf", kOriginal);
    const std::string p = folder + "a.rtf";
    const std::string b = folder + "a.rtk";
    ASSERT_EQ(::chown(file.c_str(), c.fileOwner, kShared), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
    if (c.userLink) {
      ASSERT_EQ(::symlink("t.rtf", p.c_str()), 0);
      ASSERT_EQ(::lchown(p.c_str(), c.runner, kShared), 0);
    }
    ASSERT_EQ(::chown(folder.c_str(), c.folderOwner, c.folderOwner), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
    struct stat held {};
    ASSERT_EQ(::stat(file.c_str(), &held), 0);
    const std::vector<std::string> namesBefore = dir.List("sticky");

    watch = Watch{};
    const std::string outcome = RepairAs(folder, c.runner, kShared);
    std::string expected = c.meets;
    if (const std::size_t at = expected.find("{p}"); at != std::string::npos) expected.replace(at, 3, p);
    EXPECT_EQ(outcome, expected);
    if (!expected.empty()) {
      EXPECT_EQ(ReadBytes(p), kOriginal);
      EXPECT_EQ(dir.List("sticky"), namesBefore) << "a backup or a temporary file was left";
      continue;
    }
    EXPECT_EQ(ReadBytes(p), kRepaired);
    EXPECT_EQ(ReadBytes(b), kOriginal);
    struct stat backup {};
    ASSERT_EQ(::lstat(b.c_str(), &backup), 0);
    if (c.userLink) {
      EXPECT_EQ(ReadBytes(file), kOriginal) << "the file the link led to is left as it was";
      EXPECT_NE(backup.st_ino, held.st_ino) << "a link that the user could not remove again";
      EXPECT_EQ(backup.st_uid, c.runner);
    } else {
      EXPECT_EQ(backup.st_ino, held.st_ino) << "the backup is the very file that was read";
    }
  }
}

}  // namespace
}  // namespace quenlow
