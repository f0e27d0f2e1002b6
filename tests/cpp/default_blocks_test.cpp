/*
 * Checks the embedded default block texts and the parsed DefaultBlocks against the tables of
 * default_block_tables.h. The first test walks kDefaultBlockTexts in order, matching each label
 * and then every member's key and compact value. The second checks that parseDefaultBlocks put
 * each block into its own named member. The third reads the style table across its columns: which
 * titles leave out fontWeight and the alignments, and where those alignments sit.
 */
#include "template/default_blocks.h"

#include <string>

#include "default_block_tables.h"
#include "template/json_text.h"
#include "test_support.h"

namespace quorvane {
namespace {

using testing::objectText;
using testing::Rows;
using testing::toJson;

// Member by member: the key at each position, then its value written compactly, which also pins
// nested key order and the written form of every number.
void expectRows(const rapidjson::Value& block, const Rows& rows) {
  // These ASSERTs return from the helper on failure, so the loop below never indexes rows past its
  // end.
  ASSERT_TRUE(block.IsObject());
  ASSERT_EQ(block.MemberCount(), rows.size());
  std::size_t i = 0;
  for (auto member = block.MemberBegin(); member != block.MemberEnd(); ++member, ++i) {
    SCOPED_TRACE(rows[i].first);
    EXPECT_EQ(member->name.GetString(), rows[i].first);
    EXPECT_EQ(toJson(member->value), rows[i].second);
  }
}

struct BlockCase {
  const char* label;
  Rows rows;
};

TEST(DefaultBlocks, EachTextHasItsLabelKeysAndValuesInOrder) {
  // The order of these cases must match the order of kDefaultBlockTexts, since they are paired by
  // index along with their labels.
  const BlockCase cases[] = {
      {"normalizeTemplate: legend element defaults", testing::legendElementRows()},
      {"normalizeTemplate: legend defaults", testing::legendRows()},
      {"normalizeTemplate: scatter mapping defaults", testing::scatterMappingRows()},
      {"normalizeTemplate: scatter style defaults", testing::scatterStyleRows()},
      {"normalizeTemplate: scatter stats defaults", testing::scatterStatsRows()},
      {"normalizeTemplate: scatter config defaults", testing::scatterConfigRows()},
      {"normalizeTemplate: histogram mapping defaults", testing::histogramMappingRows()},
      {"normalizeTemplate: histogram style defaults", testing::histogramStyleRows()},
      {"normalizeTemplate: histogram stats defaults", testing::histogramStatsRows()},
      {"normalizeTemplate: histogram config defaults", testing::histogramConfigRows()},
      {"normalizeTemplate: layer defaults", testing::layerRows()},
      {"normalizeTemplate: panel defaults", testing::panelRows()},
      {"normalizeTemplate: master defaults", testing::masterRows()},
  };
  // The counts are checked first, so the index loop cannot read past either array.
  ASSERT_EQ(kDefaultBlockTexts.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].label);
    EXPECT_EQ(kDefaultBlockTexts[i].label, cases[i].label);
    const std::string label(kDefaultBlockTexts[i].label);
    expectRows(parseJsonOrThrow(kDefaultBlockTexts[i].json, label), cases[i].rows);
  }
}

TEST(DefaultBlocks, ParsedBlocksLandInTheirOwnMembers) {
  const DefaultBlocks blocks = parseDefaultBlocks();
  // Pointers are held because a rapidjson Document cannot be copied.
  const std::pair<const rapidjson::Document*, Rows> cases[] = {
      {&blocks.legendElement, testing::legendElementRows()},
      {&blocks.legend, testing::legendRows()},
      {&blocks.scatterMapping, testing::scatterMappingRows()},
      {&blocks.scatterStyle, testing::scatterStyleRows()},
      {&blocks.scatterStats, testing::scatterStatsRows()},
      {&blocks.scatterConfig, testing::scatterConfigRows()},
      {&blocks.histogramMapping, testing::histogramMappingRows()},
      {&blocks.histogramStyle, testing::histogramStyleRows()},
      {&blocks.histogramStats, testing::histogramStatsRows()},
      {&blocks.histogramConfig, testing::histogramConfigRows()},
      {&blocks.layer, testing::layerRows()},
      {&blocks.panel, testing::panelRows()},
      {&blocks.master, testing::masterRows()},
  };
  for (const auto& [document, rows] : cases) {
    // Comparing the whole document catches a block that parsed correctly but landed in another
    // member.
    EXPECT_EQ(toJson(*document), objectText(rows));
  }
}

// The style table read the other way: where each style differs from the others.
TEST(DefaultBlocks, TextStylesLeaveOutTheKeysTheirPlaceDoesNotSet) {
  // These values come from the parsed blocks rather than from textStyle, so they check the
  // embedded texts themselves.
  const DefaultBlocks blocks = parseDefaultBlocks();
  const rapidjson::Value& panelTitle = blocks.panel["title"];
  const rapidjson::Value& xTitle = blocks.panel["xAxis"]["title"];
  // ySecondary's title uses the YAxisTitle column, the same as yAxis.
  const rapidjson::Value& yTitle = blocks.panel["ySecondary"]["title"];
  for (const char* key : {"fontWeight", "hAlign", "vAlign"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(panelTitle.HasMember(key));
    EXPECT_FALSE(xTitle.HasMember(key));
    // The figure title sets fontWeight but neither alignment, so only the fontWeight check expects
    // true.
    EXPECT_EQ(blocks.master["figure"]["title"].HasMember(key), std::string(key) == "fontWeight");
  }
  EXPECT_TRUE(yTitle.HasMember("fontWeight"));
  const auto position = [](const rapidjson::Value& object, const char* key) {
    // Subtracting MemberBegin gives the member's index; a missing key gives MemberCount.
    return object.FindMember(key) - object.MemberBegin();
  };
  // YAxisTitle's alignments are moved to follow color.
  EXPECT_EQ(position(yTitle, "hAlign"), position(yTitle, "color") + 1);
  const rapidjson::Value& tickLabel = blocks.panel["yAxis"]["tickLabel"];
  // The tick label keeps table order, so its hAlign follows clip.
  EXPECT_EQ(position(tickLabel, "hAlign"), position(tickLabel, "clip") + 1);
}

}  // namespace
}  // namespace quorvane
