// The plan of a run: every listed name resolved once, before anything is touched, into what its
// repair will touch.
//
// A run (a Go!, a quenlow-cli repair or --check over one or more projects) first adds each
// project's listed names to one RepairPlan. For each name the plan finds the file by the rules the
// repair uses (RepairFile in repair.h: as written, in another letter case, as Windows-1252, and as
// the help compiler reads a name with a comment; in the project folder, then in the folders of the
// project's ROOT option) and its backup by the same rules, and learns their
// identities (device and inode; volume and file index on Windows) without opening them. From these
// it settles, once, for every entry:
//   - which earlier entries it must wait for: those that may touch the same file, the same entry,
//     the same backup or the same backup name (so that several jobs give the result of one job);
//   - whether its backup is that of an earlier entry of another file ("ch1.rtf" and "ch1.txt" share
//     "ch1.rtk"; two existing backups that are one file): then no backup of its original exists;
//   - whether it is the backup of another listed file, before or after it in the list (a.rtf and
//     a.rtk; a.rtk found in the first ROOT folder once a.rtf's repair makes it there): then it is
//     never written, so that the original it holds or will hold is never lost;
//   - whether it is a symbolic link to a file listed under its own name, before or after it: then
//     the link is left as it is, and reads what that file's repair makes of it;
//   - whether it is an earlier entry listed again (one entry under two spellings, "a.rtf" and
//     ".\A.RTF"): it then keeps the backup of its first listing, and reads what that one wrote;
//   - what content it will read at its turn: its own file's, through as many repairs as earlier
//     entries of this run make of it, or, for a backup listed after its file before the backup
//     exists, the content that file's repair keeps.
// The repair, --check and the reports all follow these decisions; none looks at names as strings.
//
// Threads: Add changes the plan and runs on one thread, with nothing else using the plan meanwhile
// (the lookups it hands to "forEach" may run on several). Between calls of Add a plan changes no
// more: its const members, and RepairFile, InspectFile and RestoreFile, which take it const, may
// run on any number of threads at once.
// The repair still checks each file at its turn (Rewrite in rewrite.h), since files can change
// meanwhile.
#pragma once

#include <cstddef>
#include <functional>
#include <cstdint>
#include <map>
#include <type_traits>
#include <utility>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/base/port.h"
#include "engine/files/file_io.h"
#include "engine/project/HpjFiles.h"

namespace quenlow {

inline constexpr std::size_t kNoEntry = static_cast<std::size_t>(-1);

// One listed name as the plan resolved it.
struct PlannedFile {
  std::string listedName;
  // An entry was found for the name (possibly one that cannot be read: the read says why). When
  // not, "path" is the last path tried and "failureCause" the reason for "Cannot open file <path>".
  bool found = false;
  std::string path;  // P
  std::string failureCause;
  // Found in the project folder, the name also leads to another file in one of the project's ROOT
  // folders (the first): the help compiler, which looks in those too, may compile that one instead.
  std::string otherCopy;
  bool inPlace = false;    // P's extension is ".rtk": the file is its own backup
  std::string backupPath;  // B (P itself when inPlace)
  // The earlier entry, of another file, whose backup B is; kNoEntry when B is this entry's own.
  std::size_t backupOwner = kNoEntry;
  // With a backupOwner: B is the backup name of an earlier entry (ch1.rtf and ch1.txt), not only a
  // name of the same file as that entry's backup (two backups that are one file, kept from files
  // that were one, hard links).
  bool backupNameShared = false;
  // B is also listed as an entry of its own, after this one (a backup listed after its file); one
  // listed before it is "backupReplacer".
  bool backupListed = false;
  // An earlier entry is this very entry (listed again): its backup is this entry's.
  bool listedAgain = false;
  // Listed again, and the backup did not exist when the plan was made: the first listing's repair
  // makes it.
  bool backupMadeEarlier = false;
  // No entry bore B when the plan looked, and no earlier entry of the run replaces it: this entry's
  // repair makes it, so that its repair and --check need not look at B again (the link that makes it
  // refuses an entry that took the name meanwhile).
  bool backupAbsent = false;
  // The size in bytes of the file it reads, as the plan found it (0 for what is no regular file).
  std::uint64_t size = 0;
  // The entry, earlier or later, of another file whose backup this entry is (or becomes when that
  // file's repair makes it): the repair leaves this entry as it is. kNoEntry otherwise.
  std::size_t backupOf = kNoEntry;
  // For a symbolic link: the entry, earlier or later, of the file it leads to, listed under its own
  // name. The repair of that entry repairs what the link reads, so the link is left as it is (a
  // link to a file that is not listed gives way to a regular file). kNoEntry otherwise.
  std::size_t linkTo = kNoEntry;

  // The repair leaves the entry exactly as it is (backupOf, linkTo).
  bool left() const { return backupOf != kNoEntry || linkTo != kNoEntry; }
  // The last earlier entry whose repair may replace the entry B (a backup listed before its file),
  // which is then a regular file by this entry's turn, whatever it is now; or kNoEntry.
  std::size_t backupReplacer = kNoEntry;
  // What the entry reads at its turn: the content that "readFrom" holds now, through "passes"
  // repairs made by earlier entries of the run.
  std::string readFrom;
  int passes = 0;
  // The earlier entries that must have finished before this one starts.
  std::vector<std::size_t> after;
};

// Whether the name "name", as a project writes it (a listed file, a picture), leads to an entry of a
// folder by the rules RepairPlan::Add finds listed names by (as written, in another letter case, as
// Windows-1252; no comment cut off): "root" is a folder of the project's ROOT or BMROOT option, as
// written there, where only a relative name (IsRelativeListedName) is looked for, or empty for the
// project folder "projectDir" itself (a native folder ending in its separator, or "" for the current
// folder). Looks at the file system; changes nothing.
bool FindsNameIn(const std::string& name, const std::string& root, const std::string& projectDir);

class RepairPlan {
 public:
  RepairPlan() = default;
  RepairPlan(const RepairPlan&) = delete;
  RepairPlan& operator=(const RepairPlan&) = delete;

  // Resolves the listed names of a project whose folder is "projectDir" (a native folder ending in
  // its separator, or "" for the current folder) and whose ROOT option names the folders "roots"
  // (THpjFile::GetRoots: as written in the project), and adds them after the entries added before,
  // other projects of the same run. A name is looked for in the project folder first, by every
  // rule; a relative one (IsRelativeListedName) that is not found there is looked for in each
  // ROOT folder (NativeRootFolder) in turn, by the same rules, and the first one where it is found
  // holds it. Looks at the file system; changes nothing; never throws but std::bad_alloc. Returns
  // the index of the first entry added.
  //
  // "forEach", where given, runs body(k) for every k below count, in any order and possibly on
  // several threads at once, and returns when all have returned (throwing on what one threw): the
  // plan then looks at the names on disk that way, before it settles the entries one after another.
  using ForEach = std::function<void(std::size_t count, const std::function<void(std::size_t k)>& body)>;
  std::size_t Add(const std::vector<std::string>& listedNames, const std::string& projectDir,
                  const std::vector<std::string>& roots = {}, const ForEach& forEach = {});
  // Add of the project's listed names, in its folder, with its ROOT folders (HpjFiles.h).
  std::size_t Add(const HpjProject& project, const ForEach& forEach = {}) {
    return Add(project.names, project.folder, project.roots, forEach);
  }

  std::size_t size() const { return files_.size(); }
  const PlannedFile& operator[](std::size_t index) const { return files_[index]; }

 private:
  // What entries are scheduled on and found by: a name in a folder (the folder by identity, the
  // name with its letter case folded) or a file by identity, numbered in the order first met.
  using Key = std::uint32_t;
  static constexpr Key kNoKey = static_cast<Key>(-1);

  // An entry of a folder: the folder by identity, the name as the system takes it, and, where it
  // exists, the entry's own identity.
  struct EntryKey {
    Key nameKey = kNoKey;
    std::string name;
    files::FileId self;
    bool exists = false;
    bool otherNames = false;  // the file has other names (hard links)
  };
  struct Keys {
    EntryKey entry;  // the listed file's entry, which the repair replaces
    EntryKey reads;  // the entry whose content it reads (where a link ends)
    EntryKey backup;
    bool backupMade = false;  // the backup does not exist yet: this entry's repair makes it
    Key file = kNoKey;        // the file it reads, by identity
  };

  struct PairHash {
    std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& p) const {
      return std::hash<std::uint64_t>{}(p.first * 0x9E3779B97F4A7C15ull ^ p.second);
    }
  };

  // The number of "value" in "numbers", numbered anew when first met.
  template <typename Map, typename Value>
  Key NumberOf(Map& numbers, Value&& value) {
    const auto [it, added] = numbers.try_emplace(std::forward<Value>(value), static_cast<Key>(nextKey_));
    if (added) ++nextKey_;
    return it->second;
  }
  // The slot of "key" in a table by key, made empty when first asked for.
  template <typename T>
  static T& At(std::vector<T>& table, Key key) {
    if (key >= table.size()) {
      if constexpr (std::is_same_v<T, std::size_t>) {
        table.resize(key + 1, kNoEntry);
      } else {
        table.resize(key + 1);
      }
    }
    return table[key];
  }

  // The parts of Add, in the order it takes them. Look finds what each name leads to, and its
  // backup name, independently of the other entries (through "forEach"); LinksToListed and
  // BackupsOfListed settle, for the names of the list at once, the links to a listed file and the
  // ".rtk" files that are another listed file's backup. Then each entry in turn: SettleUnfound
  // settles a name not found where it will be (a backup listed after its file, before that file's
  // repair makes it) or found nowhere, and returns true when that settled it; for a found one,
  // SettleBackup settles its backup, MarkListedBackups marks the earlier entries whose backup it
  // is, and ScheduleFound makes it wait for the earlier entries that touch what it touches.
  struct Looked;
  std::vector<Looked> Look(const std::vector<std::string>& listedNames, const std::string& projectDir,
                           const std::vector<std::string>& roots, const ForEach& forEach);
  std::vector<std::size_t> LinksToListed(std::vector<Looked>& looked, std::size_t begin);
  std::vector<std::size_t> BackupsOfListed(std::vector<Looked>& looked, std::size_t begin);
  bool SettleUnfound(std::size_t index, Looked& looked, std::vector<Key>& scheduling);
  // "again": the earlier entry that is this very entry, listed again (LatestReplacing), or kNoEntry.
  void SettleBackup(std::size_t index, std::size_t again, Looked& looked);
  void MarkListedBackups(std::size_t index, const files::Entry& entry);
  void ScheduleFound(std::size_t index, const files::Entry& entry, std::vector<Key>& scheduling);
  // The last earlier entry that replaced the entry "key" names (a backup of a listed file is never
  // replaced), or kNoEntry.
  std::size_t LatestReplacing(const EntryKey& key);

  std::string FolderKey(const std::string& folder);
  EntryKey KeyOf(const std::string& path, const files::Entry* entry);
  std::string FindBackup(const std::string& backupPath, bool windowsLetters, files::Entry& entry);
  const std::multimap<std::string, std::string>& NamesOf(const std::string& folder);
  bool HasCaseVariants(const std::string& path);
  Key FileKey(const files::FileId& id);
  void Schedule(std::size_t index, const std::vector<Key>& keys);

  std::vector<PlannedFile> files_;
  std::vector<Keys> keys_;
  std::unordered_map<std::string, std::string> folderKeys_;
  // The names of each folder (by key), folded, for finding a backup in another letter case.
  std::unordered_map<std::string, std::multimap<std::string, std::string>> folderNames_;
  std::unordered_set<std::string> listedFolders_;  // the folders of folderNames_ whose names were read
  std::size_t nextKey_ = 0;
  std::unordered_map<std::string, Key> names_;
  std::unordered_map<std::pair<std::uint64_t, std::uint64_t>, Key, PairHash> fileKeys_;
  // Entries by the name key of what they replace, and non-in-place entries by their backup's key
  // and by their existing backup's identity.
  std::vector<std::vector<std::size_t>> byEntry_;
  std::vector<std::vector<std::size_t>> byBackup_;
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> byBackupFile_;
  // The last entry of each key.
  std::vector<std::size_t> last_;
};

}  // namespace quenlow
