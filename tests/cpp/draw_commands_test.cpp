/*
 * Pins the default member values of each draw command record, the alternative order of the
 * DrawCommand variant, and how Color packs its four channels into one integer.
 */
#include "render/draw_commands.h"

#include "test_support.h"

namespace quorvane {
namespace {

TEST(DrawCommands, FreshRecordsHoldTheirDocumentedValues) {
  const BoxCommand box;
  EXPECT_EQ(box.rect, RectF{});
  EXPECT_EQ(box.fill, Color::fromChannels(255, 255, 255, 255));
  EXPECT_EQ(box.stroke, Color::fromChannels(0, 0, 0, 255));
  EXPECT_EQ(box.strokeWidth, 1.0f);

  const PolylineCommand line;
  EXPECT_EQ(line.cap, LineCap::Butt);
  EXPECT_EQ(line.join, LineJoin::Bevel);

  const TextCommand text;
  EXPECT_EQ(text.color, Color::fromChannels(0, 0, 0, 255));
  EXPECT_EQ(text.fontFamily, "Default");
  EXPECT_EQ(text.fontSize, 12.0f);
  EXPECT_EQ(text.fontWeight, 400);
  EXPECT_EQ(text.fontStyle, FontStyle::Normal);
  EXPECT_EQ(text.hAlign, HorizontalAlign::Left);
  EXPECT_EQ(text.vAlign, VerticalAlign::Top);
  EXPECT_EQ(text.orientation, TextOrientation::Horizontal);
  EXPECT_EQ(text.wrapMode, TextWrapMode::None);
  EXPECT_TRUE(text.clipToBox);

  const MarkersCommand markers;
  EXPECT_EQ(markers.shape, MarkerShape::Circle);
  EXPECT_TRUE(markers.positions.empty());
  EXPECT_EQ(markers.fills, std::vector<Color>{Color::fromChannels(0, 0, 255, 255)});
  EXPECT_EQ(markers.sizes, std::vector<float>{6.0f});
  EXPECT_EQ(markers.strokeWidth, 1.0f);
}

TEST(DrawCommands, VariantAlternativesKeepTheirOrder) {
  // The expected indices pin the alternative order, so reordering the variant's alternatives fails
  // here.
  EXPECT_EQ(DrawCommand(BoxCommand{}).index(), 0u);
  EXPECT_EQ(DrawCommand(PolylineCommand{}).index(), 1u);
  EXPECT_EQ(DrawCommand(TextCommand{}).index(), 2u);
  EXPECT_EQ(DrawCommand(MarkersCommand{}).index(), 3u);
  EXPECT_EQ(DrawCommand(PushClipRectCommand{}).index(), 4u);
  EXPECT_EQ(DrawCommand(PopClipRectCommand{}).index(), 5u);
}

TEST(Color, RedLivesInTheLowestByte) {
  // fromChannels puts r in the lowest byte and a in the highest, so channels 0x11, 0x22, 0x33,
  // 0x44 pack to 0x44332211.
  const Color c = Color::fromChannels(0x11, 0x22, 0x33, 0x44);
  EXPECT_EQ(c.rgba, 0x44332211u);
  EXPECT_EQ(c.r(), 0x11);
  EXPECT_EQ(c.g(), 0x22);
  EXPECT_EQ(c.b(), 0x33);
  EXPECT_EQ(c.a(), 0x44);
}

}  // namespace
}  // namespace quorvane
