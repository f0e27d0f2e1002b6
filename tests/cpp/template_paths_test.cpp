/*
 * Checks how template paths are built: members join with a dot except at the empty root, and array
 * indices go in brackets.
 */
#include "template/template_paths.h"

#include "test_support.h"

namespace quorvane {
namespace {

TEST(JoinPath, JoinsWithADotExceptAtTheRoot) {
  EXPECT_EQ(joinPath("", "figure"), "figure");
  EXPECT_EQ(joinPath("figure", "padding"), "figure.padding");
  EXPECT_EQ(joinPath("panels[0].layers[1]", "mapping"), "panels[0].layers[1].mapping");
  EXPECT_EQ(indexPath("panels", 12), "panels[12]");
}

}  // namespace
}  // namespace quorvane
