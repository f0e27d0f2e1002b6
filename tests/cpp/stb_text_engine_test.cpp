#include "render/stb_text_engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "font_fixtures.h"
#include "render/font_check.h"
#include "common/hash.h"
#include "test_support.h"

// Declarations only: the implementation lives in the engine's translation unit. The rasterisation
// tests take stb_truetype's own bitmaps as the reference.
#include <stb_truetype.h>

namespace quorvane {
namespace {

using testing::fixtureFont;

constexpr FontStyle kNormal = FontStyle::Normal;
constexpr FontStyle kItalic = FontStyle::Italic;
constexpr FontStyle kOblique = FontStyle::Oblique;

// At a size of 1000 px the fixtures' em scale is 1, so metrics read in font units.
TextMetrics metricsAt1000(const StbTextEngine& engine, const std::string& family,
                          const std::string& text = "a") {
  return engine.measureText(family, 400, kNormal, 1000.0f, text);
}

TEST(StbTextEngine, RegistrationFailuresNameThePathAndChangeNothing) {
  testing::ScratchDir dir("engine_failures");
  const auto empty = dir.path() / "empty.ttf";
  const auto text = dir.path() / "notes.ttf";
  testing::writeBytes(empty, {});
  testing::writeBytes(text, {'j', 'u', 's', 't', ' ', 't', 'e', 'x', 't', '\n'});
  const auto missing = dir.path() / "missing.ttf";

  StbTextEngine engine;
  engine.registerFont("Sans", fixtureFont("metrics.ttf"), 400, kNormal);
  const FontFace* before = &engine.resolveFont("Sans", 400, kNormal);

  EXPECT_THROW_MSG(engine.registerFont("", missing, 400, kNormal), std::invalid_argument,
                   "StbTextEngine::registerFont: family name cannot be empty");
  const struct {
    std::filesystem::path path;
    std::string message;
  } cases[] = {
      {missing, "StbTextEngine::registerFont: unable to open font file '" + missing.string() + "'"},
      // A directory opens but cannot be read.
      {dir.path(), "StbTextEngine::registerFont: unable to open font file '" + dir.path().string() + "'"},
      {empty, "StbTextEngine::registerFont: font file is empty '" + empty.string() + "'"},
      {text, "StbTextEngine::registerFont: failed to initialize TTF '" + text.string() + "'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_THROW_MSG(engine.registerFont("Sans", c.path, 400, kNormal), std::runtime_error,
                     c.message);
  }
  EXPECT_EQ(&engine.resolveFont("SANS", 400, kNormal), before);
  EXPECT_EQ(metricsAt1000(engine, "Sans").ascent, 800.0f);
  EXPECT_FALSE(engine.hasFont("", 400, kNormal));
}

// A FIFO fed by a thread: `head`, then `fill` bytes repeated until the reader goes away (forever)
// or, with `endless` false, the end of the stream right after the head.
class FifoFeed {
 public:
  FifoFeed(const std::filesystem::path& path, std::vector<std::uint8_t> head, bool endless)
      : path_(path) {
    EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
    writer_ = std::thread([this, head = std::move(head), endless] {
      const int fd = ::open(path_.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0) return;
      ::fcntl(fd, F_SETPIPE_SZ, 1 << 20);  // fewer switches between writer and reader
      std::vector<std::uint8_t> block = head;
      bool first = true;
      while (first || endless) {
        const ssize_t n = ::write(fd, block.data(), block.size());
        if (n <= 0) break;
        written_ += static_cast<std::uint64_t>(n);
        if (first) block.assign(std::size_t{1} << 20, 0);
        first = false;
      }
      ::close(fd);
    });
  }
  // The bytes the reader took (give or take the pipe's buffer); the writer stops at the latest
  // here, since a reader that never came is stood in for.
  std::uint64_t finish() {
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    writer_.join();
    return written_;
  }
  ~FifoFeed() {
    if (writer_.joinable()) finish();
  }

 private:
  std::filesystem::path path_;
  std::thread writer_;
  std::uint64_t written_ = 0;
};

// Reads stop at what the font check can accept: a device or a FIFO without end is refused like a
// file too large, after at most one byte past the limit, and at once when its first bytes are no
// font signature; a FIFO that ends is read like a file.
TEST(StbTextEngine, RegistrationReadsNoFurtherThanTheFontCheckAccepts) {
  testing::ScratchDir dir("engine_bounded_reads");
  const auto savedPipe = std::signal(SIGPIPE, SIG_IGN);  // the writers see EPIPE instead
  const auto refused = [](const std::filesystem::path& path) {
    return "StbTextEngine::registerFont: failed to initialize TTF '" + path.string() + "'";
  };
  StbTextEngine engine;
  engine.registerFont("Sans", fixtureFont("metrics.ttf"), 400, kNormal);
  const FontFace* before = &engine.resolveFont("Sans", 400, kNormal);

  EXPECT_THROW_MSG(engine.registerFont("Sans", "/dev/zero", 400, kNormal), std::runtime_error,
                   refused("/dev/zero"));

  const auto junk = dir.path() / "junk";
  {
    FifoFeed feed(junk, std::vector<std::uint8_t>(100, 'x'), true);
    EXPECT_THROW_MSG(engine.registerFont("Sans", junk, 400, kNormal), std::runtime_error,
                     refused(junk));
    EXPECT_LE(feed.finish(), std::uint64_t{4} << 20);
  }
  // A TrueType signature and then zeros without end: read up to the limit and one byte more.
  const auto endless = dir.path() / "endless";
  {
    FifoFeed feed(endless, {0, 1, 0, 0}, true);
    EXPECT_THROW_MSG(engine.registerFont("Sans", endless, 400, kNormal), std::runtime_error,
                     refused(endless));
    const std::uint64_t written = feed.finish();
    EXPECT_GT(written, kMaxFontFileBytes);
    EXPECT_LE(written, kMaxFontFileBytes + 1 + (std::uint64_t{4} << 20));
  }
  EXPECT_EQ(&engine.resolveFont("Sans", 400, kNormal), before);

  const auto font = dir.path() / "font";
  {
    FifoFeed feed(font, testing::readBytes(fixtureFont("cff.otf")), false);
    engine.registerFont("Sans", font, 400, kNormal);
    feed.finish();
  }
  EXPECT_EQ(metricsAt1000(engine, "Sans").ascent, 750.0f);
  std::signal(SIGPIPE, savedPipe);
}

// A regular file is read into a buffer of its own size, whatever its size is next to the reads
// of a stream without one: every byte kept, and no room left over beyond the one byte that met
// the end of the file.
TEST(StbTextEngine, RegistrationKeepsTheWholeFileAndNoMore) {
  testing::ScratchDir dir("engine_whole_file");
  const std::vector<std::uint8_t> small = testing::readBytes(fixtureFont("metrics.ttf"));
  const std::size_t chunk = std::size_t{1} << 16;
  std::vector<std::vector<std::uint8_t>> files;
  // Bytes after the tables are never read, so a padded font registers as the font.
  for (const std::size_t size : {small.size(), chunk - 1, chunk, chunk + 1, 3 * chunk, 3 * chunk + 7}) {
    std::vector<std::uint8_t> bytes = small;
    bytes.resize(std::max(size, small.size()), 0xA5);
    files.push_back(bytes);
  }
  files.push_back(testing::readBytes(testing::kDejaVuSans));
  for (std::size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i].size());
    const auto path = dir.path() / ("font" + std::to_string(i) + ".ttf");
    testing::writeBytes(path, files[i]);
    StbTextEngine engine;
    engine.registerFont("Sans", path, 400, kNormal);
    const FontFace& face = engine.resolveFont("Sans", 400, kNormal);
    EXPECT_TRUE(face.fontData == files[i]);
    EXPECT_LE(face.fontData.capacity(), face.fontData.size() + 1);
  }
}

TEST(StbTextEngine, FamiliesMatchRegardlessOfCaseAndAnEqualKeyReplacesTheFace) {
  StbTextEngine engine;
  engine.registerFont("Arial", fixtureFont("metrics.ttf"), 700, kItalic);
  EXPECT_TRUE(engine.hasFont("ARIAL", 700, kItalic));
  EXPECT_TRUE(engine.hasFont("arial", 700, kItalic));
  EXPECT_EQ(engine.measureText("aRiAl", 700, kItalic, 1000.0f, "").ascent, 800.0f);

  engine.registerFont("ARIAL", fixtureFont("cff.otf"), 700, kItalic);
  EXPECT_EQ(engine.measureText("Arial", 700, kItalic, 1000.0f, "").ascent, 750.0f);
  // Another weight or style is another key.
  engine.registerFont("arial", fixtureFont("metrics.ttf"), 700, kOblique);
  EXPECT_EQ(engine.measureText("Arial", 700, kItalic, 1000.0f, "").ascent, 750.0f);
  EXPECT_EQ(engine.measureText("Arial", 700, kOblique, 1000.0f, "").ascent, 800.0f);
}

struct Key {
  std::string family;
  std::uint16_t weight;
  FontStyle style;
};

TEST(StbTextEngine, ResolutionFallsBackWithinTheFamilyThenToDefault) {
  const std::vector<Key> sansAll = {
      {"sans", 700, kItalic}, {"sans", 700, kNormal}, {"sans", 400, kItalic}, {"sans", 400, kNormal}};
  const std::vector<Key> defaultAll = {{"Default", 700, kItalic},
                                       {"Default", 700, kNormal},
                                       {"Default", 400, kItalic},
                                       {"Default", 400, kNormal}};
  const auto drop = [](std::vector<Key> keys, std::size_t count) {
    keys.erase(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(count));
    return keys;
  };
  const struct {
    std::vector<Key> registered;
    Key request;
    Key expected;
  } cases[] = {
      {sansAll, {"SANS", 700, kItalic}, {"sans", 700, kItalic}},
      {drop(sansAll, 1), {"Sans", 700, kItalic}, {"sans", 700, kNormal}},
      {drop(sansAll, 2), {"Sans", 700, kItalic}, {"sans", 400, kItalic}},
      {drop(sansAll, 3), {"sans", 700, kItalic}, {"sans", 400, kNormal}},
      {defaultAll, {"Serif", 700, kItalic}, {"Default", 700, kItalic}},
      {drop(defaultAll, 1), {"Serif", 700, kItalic}, {"Default", 700, kNormal}},
      {drop(defaultAll, 2), {"Serif", 700, kItalic}, {"Default", 400, kItalic}},
      {drop(defaultAll, 3), {"Serif", 700, kItalic}, {"Default", 400, kNormal}},
      // The family's own fonts come before any Default, and any spelling of Default serves.
      {{{"sans", 400, kNormal}, {"Default", 700, kItalic}}, {"sans", 700, kItalic}, {"sans", 400, kNormal}},
      {{{"DEFAULT", 400, kNormal}}, {"sans", 300, kOblique}, {"DEFAULT", 400, kNormal}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.family + " " + std::to_string(c.request.weight) + " " +
                 std::string(fontStyleName(c.request.style)));
    StbTextEngine engine;
    for (const Key& key : c.registered) {
      engine.registerFont(key.family, fixtureFont("metrics.ttf"), key.weight, key.style);
    }
    const FontFace& expected = engine.resolveFont(c.expected.family, c.expected.weight, c.expected.style);
    EXPECT_EQ(&engine.resolveFont(c.request.family, c.request.weight, c.request.style), &expected);
  }
}

TEST(StbTextEngine, ResolutionFailsWithoutNearestWeightOrOtherStyle) {
  const struct {
    std::vector<Key> registered;
    Key request;
  } cases[] = {
      {{}, {"MyFont", 300, kOblique}},
      {{{"Default", 700, kNormal}}, {"x", 400, kItalic}},
      {{{"MyFont", 700, kItalic}, {"MyFont", 300, kNormal}}, {"MyFont", 500, kOblique}},
      {{{"Default", 400, kItalic}}, {"Sans", 700, kOblique}},
  };
  for (const auto& c : cases) {
    StbTextEngine engine;
    for (const Key& key : c.registered) {
      engine.registerFont(key.family, fixtureFont("metrics.ttf"), key.weight, key.style);
    }
    EXPECT_THROW_MSG(engine.resolveFont(c.request.family, c.request.weight, c.request.style),
                     std::runtime_error,
                     "StbTextEngine: no registered font for family '" + c.request.family +
                         "', weight " + std::to_string(c.request.weight) + ", style '" +
                         std::string(fontStyleName(c.request.style)) +
                         "', and no registered 'Default' fallback");
  }
}

TEST(StbTextEngine, HasFontConsultsTheFamilyOnly) {
  StbTextEngine engine;
  engine.registerFont("Default", fixtureFont("metrics.ttf"), 400, kNormal);
  engine.registerFont("Sans", fixtureFont("metrics.ttf"), 400, kItalic);
  EXPECT_FALSE(engine.hasFont("Serif", 400, kNormal));
  EXPECT_TRUE(engine.hasFont("default", 400, kNormal));
  EXPECT_TRUE(engine.hasFont("sans", 900, kItalic));  // through (400, italic)
  EXPECT_FALSE(engine.hasFont("sans", 400, kOblique));  // (400, oblique) and (400, normal) absent
}

TEST(StbTextEngine, FontKeyHashCombinesFamilyWeightAndStyle) {
  const FontKey key{"arial", 700, kOblique};
  const std::uint64_t expected =
      hashCombine(hashCombine(std::hash<std::string>{}("arial"), 700), 2);
  EXPECT_EQ(FontKeyHash{}(key), expected);
  EXPECT_EQ(hashCombine(0, 0), 0x9e3779b97f4a7c15ULL);
  EXPECT_EQ(hashCombine(1, 2), 1ULL ^ (2 + 0x9e3779b97f4a7c15ULL + (1ULL << 6)));
  EXPECT_NE(FontKeyHash{}(key), FontKeyHash{}(FontKey{"arial", 700, kItalic}));
  EXPECT_EQ(key, (FontKey{"arial", 700, kOblique}));
  EXPECT_FALSE(key == (FontKey{"Arial", 700, kOblique}));
}

TEST(StbTextEngine, AProbeHashesAndComparesAsItsKey) {
  const std::string families[] = {"", "a", "arial", "default", "a family name longer than sso",
                                  std::string("nul\0inside", 10)};
  for (const std::string& family : families) {
    for (const std::uint16_t weight : {0, 400, 65535}) {
      for (const FontStyle style : {kNormal, kItalic, kOblique}) {
        const FontKey key{family, weight, style};
        const FontKeyProbe probe{family, std::hash<std::string_view>{}(family), weight, style};
        EXPECT_EQ(FontKeyHash{}(probe), FontKeyHash{}(key)) << family;
        EXPECT_TRUE(FontKeyEqual{}(probe, key));
        EXPECT_TRUE(FontKeyEqual{}(key, probe));
        EXPECT_FALSE(FontKeyEqual{}(probe, FontKey{family + "x", weight, style}));
        const auto otherWeight = static_cast<std::uint16_t>(weight ^ 1);
        EXPECT_FALSE(FontKeyEqual{}(probe, FontKey{family, otherWeight, style}));
        EXPECT_FALSE(FontKeyEqual{}(key, FontKeyProbe{family, probe.familyHash, weight,
                                                      style == kNormal ? kItalic : kNormal}));
      }
    }
  }
}

TEST(StbTextEngine, FontFilesOfEachKind) {
  const struct {
    std::string file;
    float ascent, descent, lineGap, widthOfA;
  } cases[] = {
      {"metrics.ttf", 800, -250, 100, 400},
      {"collection.ttc", 800, -250, 100, 400},  // face 0; face 1 has 950 / -250 / 0 and a = 999
      {"cff.otf", 750, -200, 0, 400},
      {"cid.otf", 750, -200, 0, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    StbTextEngine engine;
    engine.registerFont("F", fixtureFont(c.file), 400, kNormal);
    const TextMetrics m = metricsAt1000(engine, "F");
    EXPECT_EQ(m.ascent, c.ascent);
    EXPECT_EQ(m.descent, c.descent);
    EXPECT_EQ(m.lineGap, c.lineGap);
    EXPECT_EQ(m.width, c.widthOfA);
    EXPECT_EQ(m.height, c.ascent - c.descent + c.lineGap);
  }
}

TEST(StbTextEngine, PairAdjustmentsOfGposWinOverTheKernTable) {
  const struct {
    std::string file;
    std::string text;
    float secondX;
  } cases[] = {
      {"metrics.ttf", "AV", 500},  // kern: 600 - 100
      {"gpos.ttf", "AV", 480},     // GPOS pair format 1: 600 - 120
      {"gpos.ttf", "ab", 375},     // GPOS class format 2: 400 - 25
      {"gpos.ttf", "ac", 375},
      {"gpos.ttf", "ba", 500},
      {"gpos.ttf", "VA", 600},     // only in the kern table, which GPOS hides
      {"cff.otf", "AV", 600},      // no kerning at all; V is missing and takes glyph 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file + " " + c.text);
    StbTextEngine engine;
    engine.registerFont("F", fixtureFont(c.file), 400, kNormal);
    const TextLayout layout = engine.layoutText("F", 400, kNormal, 1000.0f, c.text, {});
    ASSERT_EQ(layout.glyphs.size(), 2u);
    EXPECT_EQ(layout.glyphs[1].x, c.secondX);
  }
}

TEST(StbTextEngine, RealFontMetricsAndKerning) {
  StbTextEngine engine;
  engine.registerFont("DejaVu Sans", testing::kDejaVuSans, 400, kNormal);
  // DejaVu Sans: unitsPerEm 2048, hhea ascender 1901, descender -483, line gap 0.
  const TextMetrics m = engine.measureText("dejavu sans", 400, kNormal, 2048.0f, "");
  EXPECT_EQ(m.ascent, 1901.0f);
  EXPECT_EQ(m.descent, -483.0f);
  EXPECT_EQ(m.lineGap, 0.0f);
  const float widthOfA = engine.measureText("DejaVu Sans", 400, kNormal, 2048.0f, "A").width;
  const TextLayout av = engine.layoutText("DejaVu Sans", 400, kNormal, 2048.0f, "AV", {});
  ASSERT_EQ(av.glyphs.size(), 2u);
  EXPECT_GT(widthOfA, 0.0f);
  EXPECT_LT(av.glyphs[1].x, widthOfA);  // A and V are kerned together
}

TEST(StbTextEngine, MovedEngineKeepsItsFonts) {
  StbTextEngine engine;
  engine.registerFont("Default", fixtureFont("metrics.ttf"), 400, kNormal);
  const FontFace* face = &engine.resolveFont("x", 400, kNormal);
  StbTextEngine moved(std::move(engine));
  EXPECT_EQ(&moved.resolveFont("y", 400, kNormal), face);
  EXPECT_EQ(metricsAt1000(moved, "z", "ab").width, 900.0f);
  const ITextEngine& through = moved;
  EXPECT_EQ(through.measureText("z", 400, kNormal, 1000.0f, "ab").width, 900.0f);
}

// ---- rasterisation -----------------------------------------------------------------------------

struct StbFreeBitmap {
  void operator()(unsigned char* pixels) const { stbtt_FreeBitmap(pixels, nullptr); }
};

// rasterizeGlyph against stbtt_GetGlyphBitmap, which allocates the bitmap itself, over the glyphs
// of every code point below U+10000 that a font maps (one code point per glyph, the missing glyph
// included) at sizes from a few pixels up. For each glyph that has an outline the two agree pixel
// for pixel; a glyph without outline points (hollow.ttf's exclam) gets a bitmap of its header's box
// that stb_truetype never writes, so there only the box is compared and the coverage must be zero.
TEST(StbTextEngineRasterize, CoverageIsStbTruetypesOwnForEveryGlyphWithAnOutline) {
  const struct {
    std::filesystem::path path;
    std::vector<float> sizes;
    std::size_t every;  // glyph stride at all sizes but the first, to keep the test quick
    int minimumCompared;
  } fonts[] = {
      {testing::kDejaVuSans, {13.5f, 7.0f, 40.0f, 97.25f}, 11, 6000},
      {fixtureFont("metrics.ttf"), {20.0f, 1.5f, 10.0f, 33.3f, 250.0f}, 1, 40},
      {fixtureFont("gpos.ttf"), {20.0f, 7.75f}, 1, 16},
      {fixtureFont("collection.ttc"), {20.0f, 7.75f}, 1, 16},
      {fixtureFont("cff.otf"), {20.0f, 1.5f, 33.3f}, 1, 6},
      {fixtureFont("cid.otf"), {20.0f, 1.5f, 33.3f}, 1, 6},
      {fixtureFont("hollow.ttf"), {20.0f, 40.0f, 7.75f}, 1, 24},
  };
  for (const auto& font : fonts) {
    SCOPED_TRACE(font.path);
    const std::vector<std::uint8_t> bytes = testing::readBytes(font.path);
    stbtt_fontinfo info;
    ASSERT_TRUE(stbtt_InitFont(&info, bytes.data(), stbtt_GetFontOffsetForIndex(bytes.data(), 0)));
    StbTextEngine engine;
    engine.registerFont("F", font.path, 400, kNormal);

    std::vector<std::uint32_t> codepoints;
    std::vector<bool> seen(static_cast<std::size_t>(info.numGlyphs), false);
    for (std::uint32_t cp = 0; cp < 0x10000; ++cp) {
      const int glyph = stbtt_FindGlyphIndex(&info, static_cast<int>(cp));
      if (glyph < 0 || glyph >= info.numGlyphs || seen[static_cast<std::size_t>(glyph)]) continue;
      seen[static_cast<std::size_t>(glyph)] = true;
      codepoints.push_back(cp);
    }

    int compared = 0;
    for (std::size_t s = 0; s < font.sizes.size(); ++s) {
      const float size = font.sizes[s];
      const float scale = stbtt_ScaleForMappingEmToPixels(&info, size);
      for (std::size_t i = 0; i < codepoints.size(); i += s == 0 ? 1 : font.every) {
        const std::uint32_t cp = codepoints[i];
        SCOPED_TRACE("U+" + std::to_string(cp) + " at " + std::to_string(size));
        const int glyph = stbtt_FindGlyphIndex(&info, static_cast<int>(cp));
        int width = 0, height = 0, xoff = 0, yoff = 0;
        const std::unique_ptr<unsigned char, StbFreeBitmap> expected(
            stbtt_GetGlyphBitmap(&info, scale, scale, glyph, &width, &height, &xoff, &yoff));
        const GlyphBitmap actual = engine.rasterizeGlyph("F", 400, kNormal, cp, size);
        ASSERT_EQ(actual.width, width);
        ASSERT_EQ(actual.height, height);
        ASSERT_EQ(actual.xoff, xoff);
        ASSERT_EQ(actual.yoff, yoff);
        if (width <= 0 || height <= 0) {
          EXPECT_TRUE(actual.coverage.empty());
          continue;
        }
        const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        ASSERT_EQ(actual.coverage.size(), count);
        stbtt_vertex* vertices = nullptr;
        const int vertexCount = stbtt_GetGlyphShape(&info, glyph, &vertices);
        stbtt_FreeShape(&info, vertices);
        if (vertexCount == 0) {
          EXPECT_EQ(actual.coverage, std::vector<std::uint8_t>(count, 0));
        } else {
          ASSERT_EQ(actual.coverage, std::vector<std::uint8_t>(expected.get(), expected.get() + count));
          ++compared;
        }
      }
    }
    EXPECT_GE(compared, font.minimumCompared);
  }
}

// The exclam of hollow.ttf is a composite of the empty space glyph that keeps its header's box
// (50..250 x 0..700 font units): a bitmap of that box, and not one pixel of it covered, whatever
// the heap held where the bitmap is allocated.
TEST(StbTextEngineRasterize, AGlyphWithABoxButNoOutlineIsBlank) {
  StbTextEngine engine;
  engine.registerFont("Hollow", fixtureFont("hollow.ttf"), 400, kNormal);
  for (int round = 0; round < 8; ++round) {
    // Freed blocks of the bitmap's size, full of ink, for the allocator to hand out again.
    for (int i = 0; i < 4; ++i) {
      void* block = std::malloc(8 * 28);
      std::memset(block, 0xEE, 8 * 28);
      std::free(block);
    }
    const GlyphBitmap exclam = engine.rasterizeGlyph("Hollow", 400, kNormal, '!', 40.0f);
    EXPECT_EQ(exclam.width, 8);
    EXPECT_EQ(exclam.height, 28);
    EXPECT_EQ(exclam.xoff, 2);
    EXPECT_EQ(exclam.yoff, -28);
    EXPECT_EQ(exclam.coverage, std::vector<std::uint8_t>(8 * 28, 0));
  }
  // Its neighbours in the font are drawn as usual.
  const GlyphBitmap a = engine.rasterizeGlyph("Hollow", 400, kNormal, 'A', 40.0f);
  EXPECT_EQ(a.coverage, std::vector<std::uint8_t>(20 * 28, 255));
}

}  // namespace
}  // namespace quorvane
