/*
 * Hashes a column key by combining the standard string hashes of its dataset and field.
 */
#include "resolve/columns.h"

#include <functional>

#include "common/hash.h"

namespace quorvane {

std::size_t ColumnKeyHash::operator()(const ColumnKey& key) const noexcept {
  const std::hash<std::string> bytes;
  return hashCombine(bytes(key.dataset), bytes(key.field));
}

}  // namespace quorvane
