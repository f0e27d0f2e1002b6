#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Template paths name a value of the template in messages: "figure.padding",
// "panels[0].layers[1].mapping". The compiler forms them for the keys it reads, and the resolvers
// for the records they check, so both stages point at the same place in the same words.

namespace quorvane {

// Template path of `key` under `parentPath`: the key alone at the root, else parent + "." + key.
std::string joinPath(const std::string& parentPath, std::string_view key);

// Path of element `index` of the array at `arrayPath`: arrayPath + "[" + index + "]".
std::string indexPath(const std::string& arrayPath, std::size_t index);

}  // namespace quorvane
