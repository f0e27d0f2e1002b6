/*
 * Builds the dotted and bracketed template paths that messages quote, such as
 * panels[0].layers[1].mapping.
 */
#include "template/template_paths.h"

namespace quorvane {

std::string joinPath(const std::string& parentPath, std::string_view key) {
  if (parentPath.empty()) return std::string(key);
  std::string path;
  // Reserved exactly: parent, one dot, key.
  path.reserve(parentPath.size() + 1 + key.size());
  path.append(parentPath).append(1, '.').append(key);
  return path;
}

std::string indexPath(const std::string& arrayPath, std::size_t index) {
  return arrayPath + "[" + std::to_string(index) + "]";
}

}  // namespace quorvane
