#include "engine/project/picture_finder.h"

#include <utility>

#include "engine/project/plan.h"

namespace quenlow {

PictureFinder::PictureFinder(std::string projectDir, const std::vector<std::string>& bitmapRoots,
                             const std::vector<std::string>& roots)
    : projectDir_(std::move(projectDir)), roots_(bitmapRoots.empty() ? roots : bitmapRoots) {}

bool PictureFinder::Find(const std::string& name) const {
  for (const std::string& root : roots_) {
    if (FindsNameIn(name, root, projectDir_)) return true;
  }
  return FindsNameIn(name, {}, projectDir_);
}

std::vector<std::string> PictureFinder::Missing(const std::vector<std::string>& names) const {
  std::vector<std::string> missing;
  for (const std::string& name : names) {
    if (!Find(name)) missing.push_back(name);
  }
  return missing;
}

}  // namespace quenlow
