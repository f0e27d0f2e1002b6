/*
 * Checks the column registry and its key hash. A fresh entry default-constructs to an unset view.
 * Keys compare by their exact bytes, and attaching to a key again replaces the earlier view. The
 * hash of a key is hashCombine applied to std::hash of its two strings.
 */
#include "resolve/columns.h"

#include "column_views.h"
#include "common/hash.h"
#include "test_support.h"

namespace quorvane {
namespace {

TEST(ColumnRegistry, AFreshEntryHoldsTheUnsetView) {
  ColumnRegistry columns;
  const DataView& view = columns[ColumnKey{"sales", "x"}];
  EXPECT_EQ(view.data, nullptr);
  EXPECT_EQ(view.count, 0u);
  EXPECT_EQ(view.elementSize, 0u);
  EXPECT_EQ(*view.elementType, typeid(void));
  EXPECT_EQ(view.category, DataCategory::Unset);
  EXPECT_EQ(columns.max_load_factor(), 1.0f);
}

TEST(ColumnRegistry, KeysAreExactBytesAndAttachingAgainReplaces) {
  static const double first[] = {1, 2}, second[] = {3};
  ColumnRegistry columns;
  columns[ColumnKey{"sales", "x"}] = testing::columnView(first, DataCategory::Number);
  columns[ColumnKey{"sales", "x"}] = testing::columnView(second, DataCategory::Number);
  columns[ColumnKey{"Sales", "x"}] = testing::columnView(first, DataCategory::Number);
  ASSERT_EQ(columns.size(), 2u);
  EXPECT_EQ(columns.at(ColumnKey{"sales", "x"}).data, second);
  EXPECT_EQ(columns.at(ColumnKey{"Sales", "x"}).data, first);
  // A trailing space makes a different key. So does the same text split differently between the
  // two parts ("sa" and "lesx" against "sales" and "x"), so a key is not matched by its joined
  // text.
  EXPECT_EQ(columns.count(ColumnKey{"sales", "x "}), 0u);
  EXPECT_EQ(columns.count(ColumnKey{"sa", "lesx"}), 0u);
}

TEST(HashCombine, MatchesTheCombiningStep) {
  // With both inputs zero the shifted terms vanish and only the constant is left.
  EXPECT_EQ(hashCombine(0, 0), 0x9e3779b97f4a7c15ULL);
  EXPECT_EQ(hashCombine(1, 2), 1ULL ^ (2ULL + 0x9e3779b97f4a7c15ULL + (1ULL << 6) + 0ULL));
  // With every bit set, both the left shift by 6 and the right shift by 2 of the first argument
  // reach the sum.
  EXPECT_EQ(hashCombine(~0ULL, 0), ~0ULL ^ (0x9e3779b97f4a7c15ULL + (~0ULL << 6) + (~0ULL >> 2)));
  const std::hash<std::string> h;
  EXPECT_EQ(ColumnKeyHash{}(ColumnKey{"d", "f"}), hashCombine(h("d"), h("f")));
}

}  // namespace
}  // namespace quorvane
