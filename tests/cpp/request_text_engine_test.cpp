/*
 * Checks RequestTextEngine, a per-request wrapper around an ITextEngine. With a StbTextEngine
 * underneath, every layout, measurement and font lookup must match the engine's own answer over
 * random families, spellings, weights, styles, sizes and texts. Errors must come from the engine
 * on every call, and a registration through the wrapper must take effect at once, even for a face
 * replaced under the same key. A single LayoutMemo may be used with two engines in turn. Any other
 * engine receives each call unchanged.
 */
#include "render/request_text_engine.h"

#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "fake_text_engine.h"
#include "font_fixtures.h"
#include "test_support.h"
#include "text_oracles.h"

namespace quorvane {
namespace {

using testing::expectSameLayout;
using testing::fixtureFont;

// Short names for the three styles used throughout.
constexpr FontStyle kNormal = FontStyle::Normal;
constexpr FontStyle kItalic = FontStyle::Italic;
constexpr FontStyle kOblique = FontStyle::Oblique;

// Sans has three faces, so that weight and style pick different ones, and Default catches the
// other families.
void registerFaces(ITextEngine& engine) {
  // Weight 700 picks cff.otf, and italic picks gpos.ttf, so a wrong weight or style resolution
  // shows up as a different layout.
  engine.registerFont("Sans", fixtureFont("metrics.ttf"), 400, kNormal);
  engine.registerFont("Sans", fixtureFont("cff.otf"), 700, kNormal);
  engine.registerFont("Sans", fixtureFont("gpos.ttf"), 400, kItalic);
  engine.registerFont("Default", testing::kDejaVuSans, 400, kNormal);
}

TEST(RequestTextEngine, AnswersAsTheWrappedEngineAcrossFontsSizesAndTexts) {
  StbTextEngine engine;
  registerFaces(engine);
  RequestTextEngine request(engine);
  // stbEngine() returns the wrapped engine when it is a StbTextEngine. The last test shows nullptr
  // for any other engine.
  EXPECT_EQ(request.stbEngine(), &engine);
  // More requested fonts than the memo keeps resolutions for, revisited in a shuffled order:
  // each spelling, weight and style resolves as the engine resolves it.
  std::vector<std::tuple<std::string, std::uint16_t, FontStyle>> fonts;
  // Five families times two weights times three styles gives 30 requested fonts. "Serif" has no
  // faces of its own, and the case variants test that the wrapper resolves spellings as the engine
  // does.
  for (const std::string family : {"Sans", "SANS", "sans", "Serif", "Default"}) {
    for (const std::uint16_t weight : {std::uint16_t{400}, std::uint16_t{700}}) {
      for (const FontStyle style : {kNormal, kItalic, kOblique}) {
        fonts.emplace_back(family, weight, style);
      }
    }
  }
  // A fixed seed keeps the 1500 rounds reproducible.
  std::mt19937 rng(3);
  for (int round = 0; round < 1500; ++round) {
    const auto& [family, weight, style] = fonts[rng() % fonts.size()];
    const float size = std::uniform_real_distribution<float>(4.0f, 40.0f)(rng);
    const std::string text = testing::randomText(rng);
    // maxWidth is drawn from 0 to 200, and the wrap mode is one of three values chosen by rng() %
    // 3.
    const TextLayoutOptions options{std::uniform_real_distribution<float>(0.0f, 200.0f)(rng),
                                    static_cast<TextWrapMode>(rng() % 3)};
    SCOPED_TRACE(family + " " + std::to_string(weight) + " " +
                 std::string(fontStyleName(style)) + " " + ::testing::PrintToString(text));
    expectSameLayout(request.layoutText(family, weight, style, size, text, options),
                     engine.layoutText(family, weight, style, size, text, options));
    // The same width feeds the explicit-width layout, so both layout calls see one width.
    const float width = options.maxWidth;
    expectSameLayout(request.layoutTextWithWidth(family, weight, style, size, width, text),
                     engine.layoutTextWithWidth(family, weight, style, size, width, text));
    const TextMetrics got = request.measureText(family, weight, style, size, text);
    const TextMetrics want = engine.measureText(family, weight, style, size, text);
    EXPECT_EQ(std::tie(got.width, got.height, got.ascent, got.descent, got.lineGap),
              std::tie(want.width, want.height, want.ascent, want.descent, want.lineGap));
    EXPECT_EQ(request.hasFont(family, weight, style), engine.hasFont(family, weight, style));
    // Stops at the first failing round instead of repeating the same failure up to 1500 times.
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(RequestTextEngine, FailuresAreTheEnginesAndAreNotRemembered) {
  StbTextEngine engine;
  engine.registerFont("Sans", fixtureFont("metrics.ttf"), 400, kNormal);
  RequestTextEngine request(engine);
  const std::string noFont =
      "StbTextEngine: no registered font for family 'Mono', weight 400, style 'normal', and no "
      "registered 'Default' fallback";
  // The second attempt must throw exactly as the first, showing that neither failure was cached.
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_THROW_MSG(request.layoutText("Mono", 400, kNormal, 12.0f, "a", {}), std::runtime_error,
                     noFont);
    EXPECT_THROW_MSG(request.measureText("Sans", 400, kNormal, 0.0f, "a"), std::invalid_argument,
                     "StbTextEngine::layoutText: fontSizePx must be positive");
  }
  // A registration through the request is seen at once, also by a family that failed before.
  request.registerFont("Default", fixtureFont("cff.otf"), 400, kNormal);
  expectSameLayout(request.layoutText("Mono", 400, kNormal, 12.0f, "abc", {}),
                   engine.layoutText("Mono", 400, kNormal, 12.0f, "abc", {}));
  // Even an empty text takes its ascent from the fallback face, here cff.otf at 1000 px.
  EXPECT_EQ(request.layoutText("Mono", 400, kNormal, 1000.0f, "", {}).ascent, 750.0f);
  // The wrapper rethrows the engine's own argument error.
  EXPECT_THROW_MSG(request.registerFont("", fixtureFont("cff.otf"), 400, kNormal),
                   std::invalid_argument,
                   "StbTextEngine::registerFont: family name cannot be empty");
}

TEST(RequestTextEngine, AFaceReplacedThroughItIsMeasuredAfresh) {
  StbTextEngine engine;
  engine.registerFont("Sans", fixtureFont("metrics.ttf"), 400, kNormal);
  RequestTextEngine request(engine);
  // metrics.ttf at 1000 px: A 600, V 600, c 600, kerning A V -100.
  EXPECT_EQ(request.layoutText("Sans", 400, kNormal, 1000.0f, "AVc", {}).width, 1700.0f);
  // The same key, so the same map entry, now holding cff.otf, which has no V or c (the missing
  // glyph, 500) and no kerning.
  request.registerFont("SANS", fixtureFont("cff.otf"), 400, kNormal);
  const TextLayout after = request.layoutText("Sans", 400, kNormal, 1000.0f, "AVc", {});
  expectSameLayout(after, engine.layoutText("Sans", 400, kNormal, 1000.0f, "AVc", {}));
  // A 600 plus V 500 plus c 500 with no kerning gives 1600, down from 600 + 600 + 600 - 100 = 1700
  // before the replacement.
  EXPECT_EQ(after.width, 1600.0f);
}

TEST(RequestTextEngine, OneMemoServesTwoEnginesInTurn) {
  StbTextEngine first;
  first.registerFont("Default", fixtureFont("metrics.ttf"), 400, kNormal);
  StbTextEngine second;
  second.registerFont("Default", testing::kDejaVuSans, 400, kNormal);
  // One memo alternates between engines that have different Default faces. Every memoised answer
  // must equal the unmemoised one, so an entry from one engine is never served to the other.
  LayoutMemo memo;
  for (int round = 0; round < 4; ++round) {
    for (const StbTextEngine* engine : {&first, &second}) {
      expectSameLayout(engine->layoutText("Default", 400, kNormal, 20.0f, "AVA To", {}, memo),
                       engine->layoutText("Default", 400, kNormal, 20.0f, "AVA To", {}));
    }
  }
  // After clear() the memo still works and gives the engine's plain answer.
  memo.clear();
  expectSameLayout(second.layoutText("Default", 400, kNormal, 9.0f, "Wa", {}, memo),
                   second.layoutText("Default", 400, kNormal, 9.0f, "Wa", {}));
}

// An engine that is not a StbTextEngine: the request passes every call on, and the answers back.
TEST(RequestTextEngine, OtherEnginesAreCalledAsTheyAre) {
  using Call = testing::FakeTextEngine::Call;
  using Method = testing::FakeTextEngine::Method;
  testing::FakeTextEngine engine;
  // The metrics width echoes the font size, and the explicit-width layout echoes maxWidth, so each
  // answer shows the arguments reached the fake. Every other layout reports a height of 7.
  engine.metrics = [](const Call& call) { return TextMetrics{call.fontSizePx, 2, 3, 4, 5}; };
  engine.layout = [](const Call& call) {
    TextLayout layout;
    if (call.method == Method::LayoutTextWithWidth) {
      layout.width = call.maxWidth;
    } else {
      layout.height = 7;
    }
    return layout;
  };
  RequestTextEngine request(engine);
  EXPECT_EQ(request.stbEngine(), nullptr);
  request.registerFont("A", "a.ttf", 400, kNormal);
  EXPECT_TRUE(request.hasFont("B", 400, kNormal));
  EXPECT_EQ(request.measureText("C", 400, kNormal, 9.0f, "x").width, 9.0f);
  EXPECT_EQ(request.layoutTextWithWidth("D", 400, kNormal, 9.0f, 33.0f, "y").width, 33.0f);
  EXPECT_EQ(request.layoutText("E", 400, kNormal, 9.0f, "z", {}).height, 7.0f);
  // The fake records the calls in order with their exact arguments. "a.ttf" only has to be
  // recorded, not read.
  EXPECT_EQ(engine.calls, (std::vector<Call>{Call::registerFont("A", "a.ttf", 400, kNormal),
                                              Call::hasFont("B", 400, kNormal),
                                              Call::measureText("C", 400, kNormal, 9.0f, "x"),
                                              Call::layoutTextWithWidth("D", 400, kNormal, 9.0f,
                                                                        33.0f, "y"),
                                              Call::layoutText("E", 400, kNormal, 9.0f, "z", {})}));
}

}  // namespace
}  // namespace quorvane
