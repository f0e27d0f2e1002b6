#include "resolve/title_placement.h"

#include <string>
#include <utility>

#include "resolve_fixtures.h"
#include "test_support.h"

// "Untitled Plot" at 24 px in the metrics font is 11 missing glyphs of 12 px, an 'i' of 4.8 px
// and a space of 6 px: 142.8 px wide, in a box of 40 px.

namespace quorvane {
namespace {

using testing::metricsEngine;

constexpr float kWidth = 142.8f;

TextSpec titleOf(std::string text, float fontSize) {
  TextSpec title = figureTitleTextSpec();
  title.visible = true;
  title.text = std::move(text);
  title.fontSize = fontSize;
  title.box.height = 40;
  return title;
}

TextSpec untitled() { return titleOf("Untitled Plot", 24); }

// The figure's title and a panel's are placed by this one rule; a panel title is always centred.
TEST(PlaceTitleTest, EachPlacementWithinTheBandAndTheExplicitBoxOverIt) {
  struct Case {
    const char* name;
    FigureTitlePlacement placement;
    std::optional<float> x;
    std::optional<float> y;
    RectF expected;
  };
  constexpr float kLeft = 31.5f;
  constexpr float kTop = 17.25f;
  constexpr float kBand = 601.0f;
  const Case cases[] = {
      {"left", FigureTitlePlacement::Left, {}, {}, {kLeft, kTop, kWidth, 40}},
      {"center", FigureTitlePlacement::Center, {}, {}, {260.6f, kTop, kWidth, 40}},
      {"right", FigureTitlePlacement::Right, {}, {}, {489.7f, kTop, kWidth, 40}},
      {"explicit x", FigureTitlePlacement::Right, 5.0f, {}, {5, kTop, kWidth, 40}},
      {"explicit y", FigureTitlePlacement::Left, {}, 300.0f, {kLeft, 300, kWidth, 40}},
  };
  for (const Case& c : cases) {
    TextSpec title = untitled();
    title.box.x = c.x;
    title.box.y = c.y;
    const PlacedTitle placed =
        placeTitle(title, kLeft, kTop, kBand, c.placement, metricsEngine(), "figure.title");
    EXPECT_EQ(placed.command.box, c.expected) << c.name;
    EXPECT_EQ(placed.command.text, "Untitled Plot") << c.name;
    EXPECT_EQ(placed.height, 40.0f) << c.name;
  }
}

TEST(PlaceTitleTest, AWiderTitleIsCutToTheBandAndAWrappingOneWrapsWithinIt) {
  const TextSpec wide = titleOf("WWWWWWWWWWWW", 100);
  const PlacedTitle cut = placeTitle(wide, 24, 24, 500, FigureTitlePlacement::Center,
                                     metricsEngine(), "panels[0].title");
  EXPECT_EQ(cut.command.box, (RectF{24, 24, 500, 40}));

  // 1225 px of text wraps at the band into two lines of 600 px and 115 px each.
  TextSpec wrapping = titleOf("WWWWWW WWWWWW", 100);
  wrapping.wrapMode = TextWrapMode::Word;
  wrapping.box.height.reset();
  const PlacedTitle wrapped = placeTitle(wrapping, 24, 24, 1152, FigureTitlePlacement::Center,
                                         metricsEngine(), "figure.title");
  EXPECT_EQ(wrapped.command.box, (RectF{300, 24, 600, 230}));
  EXPECT_EQ(wrapped.height, 230.0f);

  // A box width of its own is neither wrapped at nor cut to the band.
  TextSpec own = titleOf("W", 100);
  own.box.width = 1300;
  const PlacedTitle owned =
      placeTitle(own, 24, 24, 500, FigureTitlePlacement::Left, metricsEngine(), "figure.title");
  EXPECT_EQ(owned.command.box.width, 1300.0f);
}

}  // namespace
}  // namespace quorvane
