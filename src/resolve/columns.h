#pragma once

#include <cstdint>
#include <string>
#include <typeinfo>
#include <unordered_map>

#include "common/data_category.h"

namespace quorvane {

// Read-only, untyped view of one column. The elements belong to storage that the plot owns.
struct DataView {
  const void* data = nullptr;  // first element; null only when count is 0
  std::uint64_t count = 0;     // rows
  std::uint64_t elementSize = 0;  // as the writer states it; readers step by the type's own size
  const std::type_info* elementType = &typeid(void);  // compared by identity
  DataCategory category = DataCategory::Unset;
};

struct ColumnKey {
  std::string dataset;
  std::string field;

  bool operator==(const ColumnKey&) const = default;
};

struct ColumnKeyHash {
  std::size_t operator()(const ColumnKey& key) const noexcept;
};

using ColumnRegistry = std::unordered_map<ColumnKey, DataView, ColumnKeyHash>;

}  // namespace quorvane
