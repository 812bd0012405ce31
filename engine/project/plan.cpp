#include "engine/project/plan.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

#include "engine/base/port.h"
#include "engine/files/path_text.h"
#include "engine/project/listed_names.h"
#include "engine/text/ascii.h"

namespace quenlow {
namespace {

// Where a listed name leads, by the rules of the repair.
struct Located {
  bool found = false;
  std::string path;   // the path found, or the last tried
  std::string cause;  // when not found
  bool windowsLetters = false;
  std::vector<std::string> tried;  // every path looked for, for a backup made later in the run
  // Of "tried", the paths looked for in the folders before the one the name was found in: a backup
  // that the run makes at one of them comes first, as the help compiler will find it.
  std::size_t triedBefore = 0;
  files::Entry entry;  // what the path found is
  std::string otherCopy;  // PlannedFile::otherCopy
};

// An entry the repair's read finds: anything but a missing name or a dangling link (a folder, a
// device, an entry that cannot be looked at are found, and their read says what they are). In a
// ROOT folder, a name that a folder on its way refuses to look at (one that may not be searched,
// links in a loop) is not found there, and the next folder is looked in.
bool Found(const std::string& path, bool project, files::Entry& entry) {
  entry = files::LookAt(path);
  return entry.exists && !entry.dangling && (project || !entry.folderRefused);
}

// A folder that listed names are looked for in: the project's own, or one that its ROOT option
// names, as written and, for a ROOT folder whose name is not UTF-8 where names on disk are, as
// Windows-1252 in UTF-8.
struct Base {
  std::string folder;
  std::string converted;
  bool project = false;  // the project folder, where every listed name is looked for
};

// Looks for the name "name" in the folder "base": as written; where a path component does not exist
// as written, the entry of its folder that differs in letter case only; for a name or ROOT folder
// that is not UTF-8 where names on disk are, as Windows-1252 in UTF-8, ignoring the case of that
// code page's letters. Returns true when an entry is found ("result" then holds it); otherwise
// "result" holds the path tried first and why nothing is there.
bool LocateIn(const std::string& name, const Base& base, Located& result) {
  const NativeName native = NativeListedPath(name, base.folder);
  result.path = native.path;
  if (!native.openable) {
    result.cause = "a drive letter or network share cannot be opened here";
    return false;
  }
  result.tried.push_back(native.path);
  std::string found;
  if (Found(native.path, base.project, result.entry)) {
    found = native.path;
  } else if (auto other = files::FindIgnoringCase(native.path); other && Found(*other, base.project, result.entry)) {
    found = *other;
  } else if (files::NamesAreUtf8() && (!IsValidUtf8(name) || base.converted != base.folder)) {
    const NativeName converted =
        NativeListedPath(IsValidUtf8(name) ? name : Windows1252ToUtf8(name), base.converted);
    result.tried.push_back(converted.path);
    if (Found(converted.path, base.project, result.entry)) {
      found = converted.path;
    } else if (auto letters = files::FindIgnoringCase(converted.path, /*windowsLetters=*/true);
               letters && Found(*letters, base.project, result.entry)) {
      found = *letters;
    }
    result.windowsLetters = !found.empty();
  }
  if (found.empty()) {
    // Asked only here: the system's text is looked up under a lock that every thread takes.
    result.cause = std::generic_category().message(ENOENT);
    return false;
  }
  result.found = true;
  result.path = std::move(found);
  return true;
}

// The project folder comes first, then the ROOT folders in the order the project gives them (for a
// relative name only). In each, the name as written comes first, then, when no file is found for it,
// the help compiler's reading of it (a comment behind the name cut off). A name found nowhere fails
// with the last path tried in the project folder, as written.
Located Locate(const std::string& listedName, const std::vector<Base>& bases) {
  const std::string names[2] = {listedName, CompilerReading(listedName)};
  const int count = (names[1].empty() || names[1] == names[0]) ? 1 : 2;
  Located result;
  Located failure;
  for (const Base& base : bases) {
    const std::size_t before = result.tried.size();
    for (int i = 0; i < count; ++i) {
      if (!base.project && !IsRelativeListedName(names[i])) continue;
      if (LocateIn(names[i], base, result)) {
        result.triedBefore = before;
        if (base.project && result.entry.reaches && IsRelativeListedName(names[i])) {
          for (const Base& root : bases) {
            Located other;
            if (!root.project && LocateIn(names[i], root, other) && other.entry.reaches &&
                !(other.entry.file == result.entry.file)) {
              result.otherCopy = std::move(other.path);
              break;
            }
          }
        }
        return result;
      }
      if (base.project) {
        failure.path = result.path;
        failure.cause = result.cause;
      }
    }
  }
  failure.tried = std::move(result.tried);
  return failure;
}

bool SameIgnoringCase(std::string_view a, std::string_view b, bool windowsLetters) {
  return windowsLetters ? FoldWindowsCase(a) == FoldWindowsCase(b) : EqualsIgnoringAsciiCase(a, b);
}

// Built by appending: GCC 12 warns of a false overlap in "+" of temporaries (-Wrestrict).
std::string IdKey(char kind, const files::FileId& id) {
  std::string key(1, kind);
  key.append(std::to_string(id.device)).append(1, ':').append(std::to_string(id.file));
  return key;
}

}  // namespace

std::string RepairPlan::FolderKey(const std::string& folder) {
  auto [it, added] = folderKeys_.try_emplace(folder);
  if (added) {
    std::optional<files::FileId> id = files::FolderId(folder);
    if (!id) {
      // A folder named in another letter case (a ROOT folder, say) is the folder that bears the name.
      if (const auto other = files::FindIgnoringCase(folder)) id = files::FolderId(*other);
    }
    it->second = id ? IdKey('d', *id) : std::string("p").append(FoldWindowsCase(folder));
  }
  return it->second;
}

RepairPlan::EntryKey RepairPlan::KeyOf(const std::string& path, const files::Entry* entry) {
  EntryKey key;
  key.name = files::EntryName(path);
  std::string name = FolderKey(NativeFolder(path));
  name += '/';
  name += FoldWindowsCase(key.name);
  key.nameKey = NumberOf(names_, std::move(name));
  if (entry != nullptr && entry->exists) {
    key.exists = true;
    key.self = entry->self;
    key.otherNames = entry->otherNames && !entry->link;
  }
  return key;
}

namespace {

// Two names that differ in letter case only and lead to the same existing file with no other names:
// one entry, which a file system that ignores case finds under both.
bool OneFileOneName(const auto& a, const auto& b) {
  return a.exists && b.exists && a.self == b.self && !a.otherNames && !b.otherNames;
}

// One entry of a folder under two names.
bool SameEntry(const auto& a, const auto& b) {
  return a.nameKey == b.nameKey && (files::SameEntryName(a.name, b.name) || OneFileOneName(a, b));
}

// One backup under two names: as SameEntry, or names that differ in letter case only where one of
// them does not exist yet, which the letter-case rule then finds under the other's name.
bool SameBackup(const auto& a, const auto& b) {
  return a.nameKey == b.nameKey &&
         (files::SameEntryName(a.name, b.name) || !a.exists || !b.exists || OneFileOneName(a, b));
}

}  // namespace

// The backup name "backupPath" as the letter-case rule finds it: as written when an entry bears
// it; otherwise the one entry of its folder whose name differs only in letter case (ASCII, or
// with "windowsLetters" every letter of Windows-1252); otherwise as written.
// "entry" is what LookAt found at "backupPath".
// The names of the entries of "folder" as they were when the plan first looked, by folded name
// (none where the system finds names in any letter case itself).
const std::multimap<std::string, std::string>& RepairPlan::NamesOf(const std::string& folder) {
  auto [it, added] = folderNames_.try_emplace(FolderKey(folder));
  if (added) {
    if (auto names = files::FolderNames(folder)) {
      listedFolders_.insert(it->first);
      for (std::string& name : *names) {
        std::string folded = FoldWindowsCase(name);
        it->second.emplace(std::move(folded), std::move(name));
      }
    }
  }
  return it->second;
}

// True when an entry of the folder of "path" bears its name in another letter case, so that a file
// made under the name would not be the one entry that the letter-case rule finds.
bool RepairPlan::HasCaseVariants(const std::string& path) {
  return NamesOf(NativeFolder(path)).count(FoldWindowsCase(files::EntryName(path))) > 0;
}

std::string RepairPlan::FindBackup(const std::string& backupPath, bool windowsLetters, files::Entry& entry) {
  if (entry.exists) return backupPath;
  const std::string folder = NativeFolder(backupPath);
  const std::multimap<std::string, std::string>& names = NamesOf(folder);
  const std::string name = files::EntryName(backupPath);
  const auto [first, end] = names.equal_range(FoldWindowsCase(name));
  const std::string* match = nullptr;
  int matches = 0;
  for (auto candidate = first; candidate != end; ++candidate) {
    if (!SameIgnoringCase(candidate->second, name, windowsLetters)) continue;
    match = &candidate->second;
    ++matches;
  }
  if (matches != 1) return backupPath;
  entry = files::LookAt(folder + *match);
  return folder + *match;
}

RepairPlan::Key RepairPlan::FileKey(const files::FileId& id) { return NumberOf(fileKeys_, std::pair{id.device, id.file}); }

void RepairPlan::Schedule(std::size_t index, const std::vector<Key>& keys) {
  std::vector<std::size_t>& after = files_[index].after;
  for (const Key key : keys) {
    std::size_t& last = At(last_, key);
    if (last != kNoEntry && last != index) after.push_back(last);
    last = index;
  }
  std::sort(after.begin(), after.end());
  after.erase(std::unique(after.begin(), after.end()), after.end());
}

bool FindsNameIn(const std::string& name, const std::string& root, const std::string& projectDir) {
  Located located;
  if (root.empty()) return LocateIn(name, Base{projectDir, projectDir, true}, located);
  if (!IsRelativeListedName(name)) return false;
  const NativeName folder = NativeRootFolder(root, projectDir);
  if (!folder.openable) return false;
  Base base{folder.path, folder.path, false};
  if (files::NamesAreUtf8() && !IsValidUtf8(root)) base.converted = NativeRootFolder(Windows1252ToUtf8(root), projectDir).path;
  return LocateIn(name, base, located);
}

// What a listed name leads to on disk, and what the backup name beside the file found is.
struct RepairPlan::Looked {
  Located located;
  std::string backupPath;
  files::Entry backup;
  // Worked out once, where the plan first needs them: the key of the entry found (a file, not a
  // link), and the backup as the letter-case rule finds it (its path, "backup" then its entry).
  std::optional<EntryKey> entryKey;
  std::string foundBackupPath;
  std::optional<EntryKey> backupKey;
};

std::vector<RepairPlan::Looked> RepairPlan::Look(const std::vector<std::string>& listedNames,
                                                 const std::string& projectDir,
                                                 const std::vector<std::string>& roots, const ForEach& forEach) {
  std::vector<Base> bases = {Base{projectDir, projectDir, true}};
  for (const std::string& root : roots) {
    const NativeName folder = NativeRootFolder(root, projectDir);
    if (!folder.openable) continue;  // a drive letter, where there are none
    Base base{folder.path, folder.path, false};
    if (files::NamesAreUtf8() && !IsValidUtf8(root)) {
      base.converted = NativeRootFolder(Windows1252ToUtf8(root), projectDir).path;
    }
    bases.push_back(std::move(base));
  }
  std::vector<Looked> looked(listedNames.size());
  const auto each = [&forEach](std::size_t count, const std::function<void(std::size_t)>& body) {
    if (forEach) {
      forEach(count, body);
    } else {
      for (std::size_t k = 0; k < count; ++k) body(k);
    }
  };
  each(looked.size(), [&](std::size_t k) {
    Looked& one = looked[k];
    one.located = Locate(listedNames[k], bases);
    const files::Entry& entry = one.located.entry;
    if (one.located.found && (entry.reaches || entry.link) &&
        !IsBackupPath(one.located.path, NativePathCodePage(one.located.path))) {
      one.backupPath = BackupPath(one.located.path, NativePathCodePage(one.located.path));
    }
  });
  // The backup names: where the folder's names are known (the letter-case rule lists them) and none
  // of them is the backup's name in any letter case, no entry bears it, and it is not looked at. On a
  // first run that is every backup name, whose lookup in a large folder costs more than the file's.
  // A backup name longer than the file's is looked at all the same: the system may refuse it.
  std::vector<const std::multimap<std::string, std::string>*> names(looked.size(), nullptr);
  std::string folder;
  const std::multimap<std::string, std::string>* folderNames = nullptr;
  for (std::size_t k = 0; k < looked.size(); ++k) {
    if (looked[k].backupPath.empty()) continue;
    if (std::string here = NativeFolder(looked[k].backupPath); folderNames == nullptr || here != folder) {
      folder = std::move(here);
      const auto& known = NamesOf(folder);  // kept where it is while the plan lives
      folderNames = listedFolders_.count(FolderKey(folder)) > 0 ? &known : nullptr;
    }
    names[k] = folderNames;
  }
  each(looked.size(), [&](std::size_t k) {
    Looked& one = looked[k];
    if (one.backupPath.empty()) return;
    const std::string name = files::EntryName(one.backupPath);
    if (names[k] != nullptr && name.size() <= files::EntryName(one.located.path).size() &&
        names[k]->count(FoldWindowsCase(name)) == 0) {
      return;
    }
    one.backup = files::LookAt(one.backupPath);
  });
  return looked;
}

std::vector<std::size_t> RepairPlan::LinksToListed(std::vector<Looked>& looked, std::size_t begin) {
  std::vector<std::size_t> linkToListed(looked.size(), kNoEntry);
  std::unordered_map<Key, std::vector<std::size_t>> entries;
  for (std::size_t k = 0; k < looked.size(); ++k) {
    const Located& located = looked[k].located;
    if (!located.found || located.entry.link || !located.entry.reaches) continue;
    looked[k].entryKey = KeyOf(located.path, &located.entry);
    entries[looked[k].entryKey->nameKey].push_back(k);
  }
  for (std::size_t k = 0; k < looked.size(); ++k) {
    const files::Entry& link = looked[k].located.entry;
    if (!looked[k].located.found || !link.link || link.target.empty()) continue;
    const files::Entry end = files::LookAt(link.target);
    const EntryKey reads = KeyOf(link.target, &end);
    std::size_t owner = kNoEntry;
    for (const std::size_t j : At(byEntry_, reads.nameKey)) {
      if (!files_[j].left() && files_[j].found && SameEntry(keys_[j].entry, reads)) {
        owner = j;
        break;
      }
    }
    if (const auto it = entries.find(reads.nameKey); owner == kNoEntry && it != entries.end()) {
      for (const std::size_t j : it->second) {
        if (SameEntry(*looked[j].entryKey, reads)) {
          owner = begin + j;
          break;
        }
      }
    }
    linkToListed[k] = owner;
  }
  return linkToListed;
}

std::vector<std::size_t> RepairPlan::BackupsOfListed(std::vector<Looked>& looked, std::size_t begin) {
  std::vector<std::size_t> backupOfListed(looked.size(), kNoEntry);
  std::unordered_map<Key, std::vector<std::size_t>> byName;
  for (std::size_t k = 0; k < looked.size(); ++k) {
    Looked& one = looked[k];
    if (one.backupPath.empty()) continue;
    one.foundBackupPath = FindBackup(one.backupPath, one.located.windowsLetters, one.backup);
    one.backupKey = KeyOf(one.foundBackupPath, &one.backup);
    byName[one.backupKey->nameKey].push_back(k);
  }
  for (std::size_t k = 0; k < looked.size(); ++k) {
    const Located& located = looked[k].located;
    if (!located.found || !IsBackupPath(located.path, NativePathCodePage(located.path)) ||
        (!located.entry.reaches && !located.entry.link))
      continue;
    const EntryKey entry = looked[k].entryKey ? *looked[k].entryKey : KeyOf(located.path, &located.entry);
    std::size_t owner = kNoEntry;
    for (const std::size_t j : At(byBackup_, entry.nameKey)) {
      if (SameBackup(keys_[j].backup, entry)) {
        owner = j;
        break;
      }
    }
    if (owner == kNoEntry) {
      if (const auto it = byName.find(entry.nameKey); it != byName.end()) {
        for (const std::size_t m : it->second) {
          if (SameBackup(*looked[m].backupKey, entry)) {
            owner = begin + m;
            break;
          }
        }
      }
    }
    backupOfListed[k] = owner;
  }
  return backupOfListed;
}

std::size_t RepairPlan::LatestReplacing(const EntryKey& key) {
  const std::vector<std::size_t>& entries = At(byEntry_, key.nameKey);
  for (auto j = entries.rbegin(); j != entries.rend(); ++j) {
    if (SameEntry(keys_[*j].entry, key) && !files_[*j].left()) return *j;
  }
  return kNoEntry;
}

bool RepairPlan::SettleUnfound(std::size_t i, Looked& looked, std::vector<Key>& scheduling) {
  PlannedFile& file = files_[i];
  Keys& keys = keys_[i];
  Located& located = looked.located;
  // It is looked for where the name was looked for before it was found: one made in the project
  // folder or an earlier ROOT folder comes before a file of that name found in a later one, as it
  // will once the backup is there.
  const std::size_t beforeFound = located.found ? located.triedBefore : located.tried.size();
  if (located.found && beforeFound == 0) return false;
  for (std::size_t t = 0; t < beforeFound; ++t) {
    const EntryKey key = KeyOf(located.tried[t], nullptr);
    scheduling.push_back(key.nameKey);
    if (file.found) continue;
    std::size_t owner = kNoEntry;
    for (const std::size_t j : At(byBackup_, key.nameKey)) {
      // A name in another letter case finds the backup once it is made only where no other
      // entry bears the name in some letter case.
      if (keys_[j].backupMade && SameBackup(keys_[j].backup, key) &&
          (files::SameEntryName(keys_[j].backup.name, key.name) || !HasCaseVariants(located.tried[t]))) {
        owner = j;
        break;
      }
    }
    if (owner == kNoEntry) continue;
    files_[owner].backupListed = true;
    file.backupOf = owner;
    file.found = true;
    file.path = files_[owner].backupPath;
    file.inPlace = true;
    file.backupPath = file.path;
    keys.entry = keys_[owner].backup;
    keys.reads = keys.entry;
    // The backup made is a link to the file its owner reads.
    keys.file = keys_[owner].file;
    if (keys.file != kNoKey) scheduling.push_back(keys.file);
    if (const std::size_t again = LatestReplacing(keys.entry); again != kNoEntry) {
      file.listedAgain = true;
      file.readFrom = files_[again].readFrom;
      file.passes = files_[again].passes + 1;
    } else {
      file.readFrom = files_[owner].readFrom;
      file.passes = files_[owner].passes;
    }
    At(byEntry_, keys.entry.nameKey).push_back(i);
  }
  if (!file.found && !located.found) {
    file.path = std::move(located.path);
    file.failureCause = std::move(located.cause);
  }
  if (file.found || !located.found) {
    Schedule(i, scheduling);
    return true;
  }
  scheduling.clear();
  return false;
}

void RepairPlan::SettleBackup(std::size_t i, std::size_t again, Looked& looked) {
  PlannedFile& file = files_[i];
  Keys& keys = keys_[i];
  if (again != kNoEntry) {
    // Listed again: the backup is the one its first listing has.
    const PlannedFile& first = files_[again];
    file.listedAgain = true;
    file.inPlace = first.inPlace;
    file.backupPath = first.backupPath;
    file.backupOwner = first.backupOwner;
    keys.backup = keys_[again].backup;
    file.backupMadeEarlier = keys_[again].backupMade || first.backupMadeEarlier;
  } else if (IsBackupPath(file.path, NativePathCodePage(file.path))) {
    file.inPlace = true;
    file.backupPath = file.path;
    keys.backup = keys.entry;
  } else {
    const files::Entry& backup = looked.backup;
    file.backupPath = looked.foundBackupPath;
    keys.backup = *looked.backupKey;
    keys.backupMade = !backup.exists;
    std::size_t owner = kNoEntry;
    for (const std::size_t j : At(byBackup_, keys.backup.nameKey)) {
      if (SameBackup(keys_[j].backup, keys.backup)) {
        owner = j;
        break;
      }
    }
    const std::size_t ownerByName = owner;
    if (backup.exists) {
      if (const auto it = byBackupFile_.find({backup.self.device, backup.self.file}); it != byBackupFile_.end()) {
        owner = std::min(owner, it->second);
      }
    }
    if (owner != kNoEntry) {
      // The backup of another file. Under the same name, it is the name that file's repair keeps
      // or makes (found in its letter case, so that no second one is made beside it).
      file.backupOwner = owner;
      file.backupNameShared = ownerByName != kNoEntry;
      if (owner == ownerByName) {
        file.backupPath = files_[owner].backupPath;
        keys.backup = keys_[owner].backup;
      }
      keys.backupMade = false;
      // Under a name of its own, one file with an earlier entry's backup only: the name is taken
      // all the same, for the entries after it that find it (in another letter case, say).
      if (ownerByName == kNoEntry) At(byBackup_, keys.backup.nameKey).push_back(i);
    } else {
      At(byBackup_, keys.backup.nameKey).push_back(i);
      if (backup.exists) byBackupFile_.emplace(std::pair{backup.self.device, backup.self.file}, i);
    }
  }
  if (!file.inPlace) file.backupReplacer = LatestReplacing(keys.backup);
  file.backupAbsent = keys.backupMade && file.backupOwner == kNoEntry && file.backupReplacer == kNoEntry &&
                      !file.listedAgain;
}

void RepairPlan::MarkListedBackups(std::size_t i, const files::Entry& entry) {
  for (const std::size_t j : At(byBackup_, keys_[i].entry.nameKey)) {
    if (j != i && SameBackup(keys_[j].backup, keys_[i].entry)) files_[j].backupListed = true;
  }
  if (entry.exists) {
    if (const auto it = byBackupFile_.find({entry.self.device, entry.self.file}); it != byBackupFile_.end()) {
      if (it->second != i) files_[it->second].backupListed = true;
    }
  }
}

void RepairPlan::ScheduleFound(std::size_t i, const files::Entry& entry, std::vector<Key>& scheduling) {
  Keys& keys = keys_[i];
  scheduling.push_back(keys.entry.nameKey);
  if (keys.reads.nameKey != keys.entry.nameKey) scheduling.push_back(keys.reads.nameKey);
  if (!files_[i].inPlace) scheduling.push_back(keys.backup.nameKey);
  if (entry.reaches) {
    keys.file = FileKey(entry.file);
    scheduling.push_back(keys.file);
  }
  if (entry.exists) scheduling.push_back(FileKey(entry.self));
  if (keys.backup.exists) scheduling.push_back(FileKey(keys.backup.self));
  Schedule(i, scheduling);
}

std::size_t RepairPlan::Add(const std::vector<std::string>& listedNames, const std::string& projectDir,
                            const std::vector<std::string>& roots, const ForEach& forEach) {
  // First what each name leads to on disk, and the backup name beside the file found: these depend
  // on no other entry, so they may be looked at all at once.
  std::vector<Looked> looked = Look(listedNames, projectDir, roots, forEach);
  const std::size_t begin = files_.size();
  // The symbolic links found that lead to a file listed under its own name (in this project or an
  // earlier one of the run): left as they are.
  const std::vector<std::size_t> linkToListed = LinksToListed(looked, begin);
  // The ".rtk" files found that are the backup of another file of the list, listed before or after
  // them (or in an earlier project of the run): the repair never writes them, so the plan must know
  // it of each before the entries after it are settled.
  const std::vector<std::size_t> backupOfListed = BackupsOfListed(looked, begin);
  files_.reserve(begin + listedNames.size());
  keys_.reserve(begin + listedNames.size());
  for (std::size_t k = 0; k < listedNames.size(); ++k) {
    const std::size_t i = files_.size();
    files_.emplace_back();
    keys_.emplace_back();
    files_[i].listedName = listedNames[k];
    std::vector<Key> scheduling;
    if (SettleUnfound(i, looked[k], scheduling)) continue;

    PlannedFile& file = files_[i];
    Keys& keys = keys_[i];
    Located& located = looked[k].located;
    file.found = true;
    file.path = std::move(located.path);
    file.readFrom = file.path;
    file.otherCopy = std::move(located.otherCopy);
    const files::Entry& entry = located.entry;
    file.size = entry.size;
    if (!entry.reaches && !entry.link) {
      // An entry that cannot be looked at (no access to its folder, a name too long for the
      // system): its read fails before anything is touched, so it waits for nothing and nothing
      // waits for it. Its backup is named by the plain rule, should its read succeed after all.
      file.inPlace = IsBackupPath(file.path, NativePathCodePage(file.path));
      file.backupPath = file.inPlace ? file.path : BackupPath(file.path, NativePathCodePage(file.path));
      continue;
    }
    file.backupOf = backupOfListed[k];
    file.linkTo = linkToListed[k];
    keys.entry = looked[k].entryKey ? std::move(*looked[k].entryKey) : KeyOf(file.path, &entry);
    if (entry.link && !entry.target.empty()) {
      const files::Entry end = files::LookAt(entry.target);
      keys.reads = KeyOf(entry.target, &end);
    } else {
      keys.reads = keys.entry;
    }

    // The content it reads: that of the last earlier entry that replaced this entry, or, for a
    // link, the entry it leads to; none when no earlier entry touched it.
    const std::size_t again = LatestReplacing(keys.entry);
    const std::size_t source = again != kNoEntry ? again : LatestReplacing(keys.reads);
    if (source != kNoEntry) file.passes = files_[source].passes + 1;

    SettleBackup(i, again, looked[k]);
    MarkListedBackups(i, entry);
    At(byEntry_, keys.entry.nameKey).push_back(i);
    ScheduleFound(i, entry, scheduling);
  }
  return begin;
}

}  // namespace quenlow
