// Where the pictures that a help project places by reference (engine/text/pictures.h) are found.
//
// PictureFinder looks for a picture where the help compiler looks for it: in the folders of the
// project's BMROOT option in order (without them, in those of its ROOT option) and in the project
// folder, each name by the rules that find the listed names (RepairPlan: as written, in another
// letter case, as Windows-1252).
#pragma once

#include <string>
#include <vector>

#include "engine/project/HpjFiles.h"

namespace quenlow {

class PictureFinder {
 public:
  // "projectDir": the project's native folder, ending in its separator, or "" for the current
  // folder. "bitmapRoots" and "roots": the folders of the BMROOT and ROOT options, as written
  // (THpjFile::GetBitmapRoots, GetRoots).
  PictureFinder(std::string projectDir, const std::vector<std::string>& bitmapRoots,
                const std::vector<std::string>& roots);
  // The finder of the project's pictures: in its folder, with its BMROOT and ROOT folders.
  explicit PictureFinder(const HpjProject& project)
      : PictureFinder(project.folder, project.bitmapRoots, project.roots) {}
  // Whether the picture "name" (as the project writes it) is found in one of the folders. Looks at
  // the file system each time; changes nothing.
  bool Find(const std::string& name) const;
  // Of "names", those found nowhere, in order.
  std::vector<std::string> Missing(const std::vector<std::string>& names) const;

 private:
  std::string projectDir_;
  std::vector<std::string> roots_;  // the BMROOT folders, or without them the ROOT folders
};

}  // namespace quenlow
