/*
 * Checks that drawCommandList yields exactly the image got by drawing each command in order
 * through one fresh CpuRenderer, and leaves no glyph cache or clip stack behind. PNG bytes in
 * memory and PNG files are both compared with encodePngBytes of that hand-drawn image. A
 * RequestTextEngine wrapping the fixture engine must give the same bytes. Failing lists must throw
 * a runtime_error with a set message and leave a file already at the target path unchanged.
 */
#include "render/list_rendering.h"

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "font_fixtures.h"
#include "render/png_output.h"
#include "render/request_text_engine.h"
#include "render/stb_text_engine.h"
#include "test_support.h"

namespace quorvane {
namespace {

namespace fs = std::filesystem;
using testing::fixtureFont;
using testing::readBytes;
using testing::ScratchDir;
using testing::writeBytes;

constexpr Color kWhite = Color::fromChannels(255, 255, 255, 255);

// The drawing loop written out: a fresh image, every command in order through one renderer.
RgbaImage drawnByHand(const DrawCommandList& list, const ITextEngine& engine) {
  // The renderer keeps only a pointer to the engine, so the engine must outlive the loop; the
  // image starts at the list's size filled with its background.
  CpuRenderer renderer{makeRgbaImage(list.width, list.height, list.background), {}, &engine, {}};
  for (const DrawCommand& command : list.commands) renderer.draw(command);
  return renderer.image;
}

// What a PNG request does with its commands: the list drawn, then encoded in memory or written.
std::vector<std::uint8_t> pngBytes(const DrawCommandList& list, const ITextEngine& engine) {
  // Drawing and encoding happen in memory; pngFile below writes the same drawn renderer to disk
  // instead.
  return encodePngBytes(drawCommandList(list, engine).image);
}

void pngFile(const DrawCommandList& list, const ITextEngine& engine, const fs::path& path) {
  drawCommandList(list, engine).writePng(path);
}

// Clipping to the box is off, so only the clip rectangles pushed in the list can cut the text.
TextCommand text(const std::string& value, RectF box) {
  TextCommand command;
  command.text = value;
  command.box = box;
  command.fontSize = 20;
  command.color = Color::fromChannels(200, 0, 0, 255);
  command.clipToBox = false;
  return command;
}

MarkersCommand markers(MarkerShape shape, std::vector<PointF> positions, std::vector<Color> fills) {
  MarkersCommand command;
  command.shape = shape;
  command.positions = std::move(positions);
  command.fills = std::move(fills);
  // One size shared by every position; fills may be fewer than positions, as in the square markers
  // of everyKind with two positions and one fill.
  command.sizes = {5};
  return command;
}

// A list of every kind of command; its last clip is never popped.
DrawCommandList everyKind() {
  // The background is opaque; the translucent box and polyline colours make blending show in the
  // pixels.
  DrawCommandList list{40, 30, Color::fromChannels(250, 240, 230, 255), {}};
  // Half-pixel corners put the box edges between pixels.
  list.commands.push_back(BoxCommand{{2.5f, 2.5f, 30, 20}, Color::fromChannels(0, 90, 0, 128),
                                     Color::fromChannels(0, 0, 0, 255), 2});
  list.commands.push_back(PolylineCommand{{{0, 29}, {39, 0}, {39, 29}},
                                          Color::fromChannels(0, 0, 255, 160), 1});
  list.commands.push_back(PushClipRectCommand{{4, 4, 20, 20}});
  list.commands.push_back(text("Wi", {4, 4, 30, 24}));
  list.commands.push_back(PopClipRectCommand{});
  list.commands.push_back(markers(MarkerShape::Circle, {{10, 25}, {30, 8}},
                                  {Color::fromChannels(255, 0, 255, 255),
                                   Color::fromChannels(0, 255, 255, 100)}));
  // This clip stays pushed to the end, yet the test below expects an empty clip stack after
  // drawing.
  list.commands.push_back(PushClipRectCommand{{20, 0, 20, 30}});
  list.commands.push_back(markers(MarkerShape::Square, {{22, 15}, {38, 28}},
                                  {Color::fromChannels(9, 9, 9, 200)}));
  list.commands.push_back(text("W", {18, 10, 20, 20}));
  return list;
}

class ListRenderingTest : public ::testing::Test {
 protected:
  ListRenderingTest() : dir_("list_rendering") {
    // The font is registered before any test draws text with the engine.
    engine_.registerFont("Default", fixtureFont("metrics.ttf"), 400, FontStyle::Normal);
  }
  fs::path file(const std::string& name) const { return dir_.path() / name; }

  StbTextEngine engine_;

 private:
  ScratchDir dir_;
};

TEST_F(ListRenderingTest, TheImageIsTheCommandsDrawnInOrderWithNothingElseKept) {
  const DrawCommandList list = everyKind();
  const RgbaImage want = drawnByHand(list, engine_);
  // The text reaches the image: the first glyph's pixels differ from a list without texts.
  DrawCommandList withoutText = list;
  // Removing the texts and asserting a different image shows the later equality covers text
  // drawing too.
  std::erase_if(withoutText.commands,
                [](const DrawCommand& c) { return std::holds_alternative<TextCommand>(c); });
  ASSERT_NE(drawnByHand(withoutText, engine_).pixels, want.pixels);

  const CpuRenderer drawn = drawCommandList(list, engine_);
  EXPECT_EQ(drawn.image.width, 40u);
  EXPECT_EQ(drawn.image.height, 30u);
  EXPECT_EQ(drawn.image.pixels, want.pixels);
  EXPECT_EQ(drawn.textEngine, &engine_);
  // Empty cache and clip stack show the returned renderer keeps nothing from the drawing beyond
  // its image.
  EXPECT_TRUE(drawn.glyphCache.empty());
  EXPECT_TRUE(drawn.clipStack.empty());
}

TEST_F(ListRenderingTest, BytesInMemoryAndTheFileAreTheEncodedImage) {
  // The background is translucent, and the box has transparent colours and zero line width, so
  // encoding must keep alpha exactly as drawn.
  DrawCommandList translucent{5, 3, Color::fromChannels(10, 20, 30, 40), {}};
  translucent.commands.push_back(BoxCommand{{1, 1, 2, 1}, Color::fromChannels(0, 0, 0, 0),
                                            Color::fromChannels(0, 0, 0, 0), 0});
  const DrawCommandList lists[] = {everyKind(), translucent};
  for (const DrawCommandList& list : lists) {
    SCOPED_TRACE(std::to_string(list.width) + " x " + std::to_string(list.height));
    const std::vector<std::uint8_t> want = encodePngBytes(drawnByHand(list, engine_));
    EXPECT_EQ(pngBytes(list, engine_), want);
    const fs::path path = file("chart.png");
    // Bytes already at the path show that writing replaces the file rather than appending.
    writeBytes(path, {1, 2, 3});  // replaced
    pngFile(list, engine_, path);
    EXPECT_EQ(readBytes(path), want);
  }
}

TEST_F(ListRenderingTest, ARequestEngineDrawsWhatItsEngineDraws) {
  const DrawCommandList list = everyKind();
  // The wrapper is built over engine_, so the reference image is drawn with engine_ directly.
  const RequestTextEngine request(engine_);
  const std::vector<std::uint8_t> want = encodePngBytes(drawnByHand(list, engine_));
  EXPECT_EQ(pngBytes(list, request), want);
  pngFile(list, request, file("request.png"));
  EXPECT_EQ(readBytes(file("request.png")), want);
}

TEST_F(ListRenderingTest, FailuresLeaveAnExistingFileAsItWas) {
  DrawCommandList badMarkers = everyKind();
  // A Diamond marker with no fills fails after every other command of the list has been drawn.
  badMarkers.commands.push_back(markers(MarkerShape::Diamond, {{1, 1}}, {}));
  DrawCommandList noWidth{0, 30, kWhite, {}};
  noWidth.commands.push_back(BoxCommand{{0, 0, 5, 5}});
  // A size the encoder refuses is refused before an image is made: makeRgbaImage would fail
  // with its own std::length_error for this one.
  const DrawCommandList tooLarge{2147483647u, 2147483647u, kWhite, {}};
  // Even a single row is refused at this width.
  const DrawCommandList tooWide{4194304u, 1, kWhite, {}};
  const struct {
    const char* name;
    const DrawCommandList& list;
    std::string message;
  } cases[] = {
      {"markers without fills", badMarkers,
       "CpuRenderer::drawMarkers: 'fills' must contain at least one color"},
      {"no width", noWidth, "CpuRenderer::writePng: image buffer is empty"},
      {"too large", tooLarge,
       "CpuRenderer::writePng: image too large to encode (2147483647 x 2147483647)"},
      {"too wide", tooWide, "CpuRenderer::writePng: image too large to encode (4194304 x 1)"},
  };
  // Each case rewrites these bytes first, so a failed write that touched the file would show.
  const std::vector<std::uint8_t> before = {'o', 'l', 'd'};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW_MSG(pngBytes(c.list, engine_), std::runtime_error, c.message);
    const fs::path path = file("kept.png");
    writeBytes(path, before);
    EXPECT_THROW_MSG(pngFile(c.list, engine_, path), std::runtime_error, c.message);
    EXPECT_EQ(readBytes(path), before);
  }
  // Drawing alone, with no encoding asked for, already refuses this size under the writePng
  // message.
  EXPECT_THROW_MSG(drawCommandList(tooLarge, engine_), std::runtime_error,
                   "CpuRenderer::writePng: image too large to encode (2147483647 x 2147483647)");
  // The parent directory does not exist, so the write must fail.
  const fs::path missing = file("missing") / "chart.png";
  EXPECT_THROW_MSG(pngFile(everyKind(), engine_, missing), std::runtime_error,
                   "CpuRenderer::writePng: failed to write '" + missing.string() + "'");
  // A failed write does not create the missing directory.
  EXPECT_FALSE(fs::exists(missing.parent_path()));
}

}  // namespace
}  // namespace quorvane
