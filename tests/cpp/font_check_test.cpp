#include "render/font_check.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "font_fixtures.h"
#include "render/stb_text_engine.h"
#include "test_support.h"

// Declarations only: the implementation lives in the engine's translation unit. The tests drive
// stb_truetype over every font the check accepts, so that a check that misses a read shows up as a
// crash (the font sits against an inaccessible page) or under valgrind / AddressSanitizer.
#include <stb_truetype.h>

namespace quorvane {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::fixtureFont;

std::uint32_t get16(const Bytes& b, std::size_t at) { return (b.at(at) << 8) | b.at(at + 1); }
std::uint32_t get32(const Bytes& b, std::size_t at) { return (get16(b, at) << 16) | get16(b, at + 2); }
void put16(Bytes& b, std::size_t at, std::uint32_t v) {
  b.at(at) = static_cast<std::uint8_t>(v >> 8);
  b.at(at + 1) = static_cast<std::uint8_t>(v);
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  put16(b, at, v >> 16);
  put16(b, at + 2, v & 0xFFFF);
}

struct TableRef {
  std::size_t entry = 0;  // directory entry
  std::size_t offset = 0;
  std::size_t length = 0;
};

// The directory entry of a table of a plain font (face at offset 0).
TableRef table(const Bytes& font, const char* tag) {
  const std::size_t count = get16(font, 4);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = 12 + 16 * i;
    if (std::memcmp(&font.at(entry), tag, 4) == 0) {
      return {entry, get32(font, entry + 8), get32(font, entry + 12)};
    }
  }
  throw std::logic_error(std::string("no table ") + tag);
}

// The encoding subtable stb_truetype picks (the last Unicode record), as an absolute offset.
std::size_t chosenCmapSubtable(const Bytes& font) {
  const TableRef cmap = table(font, "cmap");
  std::size_t chosen = 0;
  for (std::size_t i = 0; i < get16(font, cmap.offset + 2); ++i) {
    const std::size_t record = cmap.offset + 4 + 8 * i;
    const std::uint32_t platform = get16(font, record), encoding = get16(font, record + 2);
    if (platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10))) {
      chosen = cmap.offset + get32(font, record + 4);
    }
  }
  return chosen;
}

std::size_t glyphOffset(const Bytes& font, std::size_t glyph) {
  const bool longOffsets = get16(font, table(font, "head").offset + 50) == 1;
  const std::size_t loca = table(font, "loca").offset;
  const std::size_t rel = longOffsets ? get32(font, loca + 4 * glyph) : 2 * get16(font, loca + 2 * glyph);
  return table(font, "glyf").offset + rel;
}

void setGlyphLength(Bytes& font, std::size_t glyph, std::size_t length) {
  const bool longOffsets = get16(font, table(font, "head").offset + 50) == 1;
  const std::size_t loca = table(font, "loca").offset;
  const std::size_t end = glyphOffset(font, glyph) + length - table(font, "glyf").offset;
  if (longOffsets) {
    put32(font, loca + 4 * (glyph + 1), static_cast<std::uint32_t>(end));
  } else {
    put16(font, loca + 2 * (glyph + 1), static_cast<std::uint32_t>(end / 2));
  }
}

// Gives every glyph listed in a class definition (format 1 or 2) the class `value`.
void setClasses(Bytes& font, std::size_t classDef, std::uint32_t value) {
  if (get16(font, classDef) == 1) {
    for (std::size_t i = 0; i < get16(font, classDef + 4); ++i) put16(font, classDef + 6 + 2 * i, value);
  } else {
    for (std::size_t i = 0; i < get16(font, classDef + 2); ++i) put16(font, classDef + 4 + 6 * i + 4, value);
  }
}

std::size_t firstCompositeGlyph(const Bytes& font) {
  const std::size_t glyphs = get16(font, table(font, "maxp").offset + 4);
  for (std::size_t g = 0; g < glyphs; ++g) {
    if (glyphOffset(font, g) != glyphOffset(font, g + 1) &&
        static_cast<std::int16_t>(get16(font, glyphOffset(font, g))) < 0) {
      return g;
    }
  }
  throw std::logic_error("no composite glyph");
}

// Offsets of the pair-adjustment subtables of GPOS.
std::vector<std::size_t> pairSubtables(const Bytes& font) {
  const std::size_t gpos = table(font, "GPOS").offset;
  const std::size_t list = gpos + get16(font, gpos + 8);
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < get16(font, list); ++i) {
    const std::size_t lookup = list + get16(font, list + 2 + 2 * i);
    if (get16(font, lookup) != 2) continue;
    for (std::size_t s = 0; s < get16(font, lookup + 4); ++s) {
      out.push_back(lookup + get16(font, lookup + 6 + 2 * s));
    }
  }
  return out;
}

// A copy of the bytes placed against an inaccessible page, after its end or before its start.
class GuardedCopy {
 public:
  enum class Guard { AfterEnd, BeforeStart };

  GuardedCopy(const Bytes& bytes, Guard guard) {
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t body = (bytes.size() + page - 1) / page * page + page;
    size_ = body + 2 * page;
    void* map = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) throw std::runtime_error("mmap failed");
    base_ = static_cast<std::uint8_t*>(map);
    ::mprotect(base_, page, PROT_NONE);
    ::mprotect(base_ + page + body, page, PROT_NONE);
    data_ = guard == Guard::AfterEnd ? base_ + page + body - bytes.size() : base_ + page;
    if (!bytes.empty()) std::memcpy(data_, bytes.data(), bytes.size());
    span_ = {data_, bytes.size()};
  }
  ~GuardedCopy() { ::munmap(base_, size_); }
  GuardedCopy(const GuardedCopy&) = delete;
  GuardedCopy& operator=(const GuardedCopy&) = delete;

  std::span<const std::uint8_t> span() const { return span_; }
  const std::uint8_t* data() const { return data_; }

 private:
  std::uint8_t* base_ = nullptr;
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::span<const std::uint8_t> span_;
};

// Everything the engine (and later the glyph rasteriser) asks stb_truetype for, over a font that
// the check accepted. Glyph indices stay below the glyph count, as the engine keeps them.
void exerciseStb(const std::uint8_t* data, int glyphLimit) {
  const int offset = stbtt_GetFontOffsetForIndex(data, 0);
  if (offset < 0) return;
  stbtt_fontinfo info;
  if (!stbtt_InitFont(&info, data, offset)) return;
  int ascent = 0, descent = 0, lineGap = 0;
  stbtt_GetFontVMetrics(&info, &ascent, &descent, &lineGap);
  volatile float scale = stbtt_ScaleForMappingEmToPixels(&info, 12.0f);
  (void)scale;
  std::vector<int> codepoints;
  for (int c = 0; c < 0x300; ++c) codepoints.push_back(c);
  for (int c = 0x300; c <= 0x10FFFF; c += 0x4F1) codepoints.push_back(c);
  for (int c : {0xFFFD, 0xFFFE, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF}) codepoints.push_back(c);
  volatile int sink = 0;
  for (int c : codepoints) {
    const int glyph = stbtt_FindGlyphIndex(&info, c);
    int advance = 0;
    stbtt_GetGlyphHMetrics(&info, glyph >= 0 && glyph < info.numGlyphs ? glyph : 0, &advance, nullptr);
    sink = sink + advance;
  }
  const std::vector<int> firsts = {0, 'A', 'V', 'a', 'b', ' ', 'T', 'o', 0xE9, 0xFFFD};
  const std::vector<int> seconds = {'A', 'V', 'a', 'c', ' ', 'o', 'y', 0x2019};
  for (int a : firsts) {
    for (int b : seconds) sink = sink + stbtt_GetCodepointKernAdvance(&info, a, b);
  }
  const int glyphs = std::min(info.numGlyphs, glyphLimit);
  for (int g = 0; g < glyphs; ++g) {
    for (int h = 0; h < 8 && h < glyphs; ++h) sink = sink + stbtt_GetGlyphKernAdvance(&info, g, h);
    int x0, y0, x1, y1;
    stbtt_GetGlyphBox(&info, g, &x0, &y0, &x1, &y1);
    stbtt_vertex* vertices = nullptr;
    sink = sink + stbtt_GetGlyphShape(&info, g, &vertices);
    stbtt_FreeShape(&info, vertices);
  }
}

// Checks a font in both guard placements and, when it is accepted, runs stb_truetype over it.
bool checkAndExercise(const Bytes& bytes, int glyphLimit,
                      std::initializer_list<GuardedCopy::Guard> guards = {
                          GuardedCopy::Guard::AfterEnd, GuardedCopy::Guard::BeforeStart}) {
  bool accepted = false;
  for (auto guard : guards) {
    const GuardedCopy copy(bytes, guard);
    accepted = isSafeFontFile(copy.span());
    if (accepted && bytes.size() >= 4) exerciseStb(copy.data(), glyphLimit);
  }
  return accepted;
}

// One guard placement per damaged copy, alternating, to halve the work of the long sweeps.
bool checkAndExerciseOnce(const Bytes& bytes, int glyphLimit, int variant) {
  return checkAndExercise(bytes, glyphLimit,
                          {variant % 2 ? GuardedCopy::Guard::BeforeStart : GuardedCopy::Guard::AfterEnd});
}

std::vector<std::filesystem::path> realFonts() {
  std::vector<std::filesystem::path> fonts;
  // hollow.ttf holds a composite glyph over an empty outline that keeps a non-empty box: safe to
  // read, and drawn blank.
  for (const char* name : {"metrics.ttf", "gpos.ttf", "collection.ttc", "cff.otf", "cid.otf", "hollow.ttf"}) {
    fonts.push_back(fixtureFont(name));
  }
  for (const auto& entry : std::filesystem::directory_iterator(testing::kDejaVuSans.parent_path())) {
    if (entry.path().extension() == ".ttf") fonts.push_back(entry.path());
  }
  return fonts;
}

TEST(FontCheck, AcceptsEveryRealFont) {
  const auto fonts = realFonts();
  EXPECT_GT(fonts.size(), 5u);
  for (const auto& path : fonts) {
    SCOPED_TRACE(path);
    const Bytes bytes = testing::readBytes(path);
    EXPECT_TRUE(checkAndExercise(bytes, 400));
  }
}

struct Damage {
  std::string name;
  std::string font;
  std::function<void(Bytes&)> apply;
};

TEST(FontCheck, RefusesWhatStbTruetypeWouldReadOutOfBounds) {
  const std::string dejavu = testing::kDejaVuSans.string();
  const Damage cases[] = {
      {"too short for a signature", "metrics.ttf", [](Bytes& b) { b.resize(3); }},
      {"directory cut off", "metrics.ttf", [](Bytes& b) { b.resize(12 + 16 * 3); }},
      {"table count past the file", "metrics.ttf", [](Bytes& b) { put16(b, 4, 0xFFFF); }},
      {"table offset past the file", "metrics.ttf",
       [](Bytes& b) { put32(b, table(b, "hmtx").entry + 8, static_cast<std::uint32_t>(b.size())); }},
      {"table length past the file", "metrics.ttf",
       [](Bytes& b) { put32(b, table(b, "cmap").entry + 12, 0x00FFFFFF); }},
      {"collection offset past the file", "collection.ttc", [](Bytes& b) { put32(b, 12, 0x7FFFFFF0); }},
      {"collection offset negative", "collection.ttc", [](Bytes& b) { put32(b, 12, 0x80000000); }},
      {"collection without faces", "collection.ttc", [](Bytes& b) { put32(b, 8, 0); }},
      {"head cut short", "metrics.ttf", [](Bytes& b) { put32(b, table(b, "head").entry + 12, 50); }},
      {"zero unitsPerEm", "metrics.ttf", [](Bytes& b) { put16(b, table(b, "head").offset + 18, 0); }},
      {"no horizontal metrics", "metrics.ttf", [](Bytes& b) { put16(b, table(b, "hhea").offset + 34, 0); }},
      {"more horizontal metrics than hmtx holds", "metrics.ttf",
       [](Bytes& b) { put16(b, table(b, "hhea").offset + 34, 0xFFFF); }},
      {"more glyphs than loca holds", "metrics.ttf", [](Bytes& b) { put16(b, table(b, "maxp").offset + 4, 0xFFFF); }},
      {"glyph past the end of glyf", "metrics.ttf",
       [](Bytes& b) { put32(b, table(b, "glyf").entry + 12, 40); }},
      {"glyph offsets out of order", "metrics.ttf",
       [](Bytes& b) { put16(b, table(b, "loca").offset + 2, get16(b, table(b, "loca").offset + 4) + 2); }},
      {"glyph shorter than its header", "metrics.ttf",
       [](Bytes& b) { put16(b, table(b, "loca").offset + 2, get16(b, table(b, "loca").offset) + 4); }},
      {"instructions past the glyph", "metrics.ttf",
       [](Bytes& b) { put16(b, glyphOffset(b, 0) + 10 + 2, 0x4000); }},
      {"points past the glyph", "metrics.ttf", [](Bytes& b) { put16(b, glyphOffset(b, 0) + 10, 0x7FFF); }},
      {"composite referring to itself", dejavu,
       [](Bytes& b) {
         const std::size_t g = firstCompositeGlyph(b);
         put16(b, glyphOffset(b, g) + 12, static_cast<std::uint32_t>(g));
       }},
      {"composite component past the glyph", dejavu,
       [](Bytes& b) {
         const std::size_t g = firstCompositeGlyph(b);
         setGlyphLength(b, g, 12);  // the header and half a component record
       }},
      {"cmap records past the table", "metrics.ttf",
       [](Bytes& b) { put16(b, table(b, "cmap").offset + 2, 0x1000); }},
      {"cmap subtable past the table", "metrics.ttf",
       [](Bytes& b) {
         const TableRef cmap = table(b, "cmap");
         for (std::size_t i = 0; i < get16(b, cmap.offset + 2); ++i) {
           put32(b, cmap.offset + 4 + 8 * i + 4, static_cast<std::uint32_t>(cmap.length));
         }
       }},
      {"no Unicode cmap", "metrics.ttf",
       [](Bytes& b) {
         const TableRef cmap = table(b, "cmap");
         for (std::size_t i = 0; i < get16(b, cmap.offset + 2); ++i) put16(b, cmap.offset + 4 + 8 * i, 1);
       }},
      {"format 4 segments past the table", "metrics.ttf",
       [](Bytes& b) { put16(b, chosenCmapSubtable(b) + 6, 0xFFFE); }},
      {"format 4 search range past the segments", "metrics.ttf",
       [](Bytes& b) { put16(b, chosenCmapSubtable(b) + 12, 0xFFFE); }},
      {"format 4 glyph array past the table", "metrics.ttf",
       [](Bytes& b) {
         const std::size_t sub = chosenCmapSubtable(b);
         const std::size_t segments = get16(b, sub + 6) / 2;
         put16(b, sub + 16 + 6 * segments, 0x7FFE);  // idRangeOffset of the first segment
       }},
      {"kern pairs past the table", "metrics.ttf", [](Bytes& b) { put16(b, table(b, "kern").offset + 10, 0xFFFF); }},
      {"kern table without its header", "metrics.ttf", [](Bytes& b) { put32(b, table(b, "kern").entry + 12, 6); }},
      {"GPOS lookups past the table", "gpos.ttf",
       [](Bytes& b) {
         const std::size_t gpos = table(b, "GPOS").offset;
         put16(b, gpos + get16(b, gpos + 8), 0xFFFF);
       }},
      {"GPOS coverage past the table", "gpos.ttf",
       [](Bytes& b) {
         const std::size_t sub = pairSubtables(b).at(0);
         put16(b, sub + get16(b, sub + 2) + 2, 0xFFFF);
       }},
      {"GPOS pair set offset past the table", "gpos.ttf",
       [](Bytes& b) { put16(b, pairSubtables(b).at(0) + 10, 0xFFF0); }},
      {"GPOS pairs past the table", "gpos.ttf",
       [](Bytes& b) {
         const std::size_t sub = pairSubtables(b).at(0);
         put16(b, sub + get16(b, sub + 10), 0xFFFF);
       }},
      {"GPOS class matrix past the table", "gpos.ttf",
       [](Bytes& b) {
         const std::size_t sub = pairSubtables(b).at(1);
         setClasses(b, sub + get16(b, sub + 10), 0x100);  // the second glyph's classes
         put16(b, sub + 14, 0xFFFF);
       }},
      {"GPOS class definition past the table", "gpos.ttf",
       [](Bytes& b) {
         const std::size_t classDef = pairSubtables(b).at(1) + get16(b, pairSubtables(b).at(1) + 8);
         put16(b, classDef + 2, 0xFFFF);
         put16(b, classDef + 4, 0xFFFF);
       }},
      {"CFF table shorter than its data", "cff.otf", [](Bytes& b) { put32(b, table(b, "CFF ").entry + 12, 40); }},
      {"CID font table shorter than its data", "cid.otf",
       [](Bytes& b) { put32(b, table(b, "CFF ").entry + 12, table(b, "CFF ").length - 12); }},
  };
  testing::ScratchDir dir("font_check");
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = testing::readBytes(c.font.front() == '/' ? std::filesystem::path(c.font) : fixtureFont(c.font));
    ASSERT_TRUE(isSafeFontFile(bytes));
    c.apply(bytes);
    EXPECT_FALSE(checkAndExercise(bytes, 400));
    const auto path = dir.path() / "damaged.ttf";
    testing::writeBytes(path, bytes);
    StbTextEngine engine;
    EXPECT_THROW_MSG(engine.registerFont("F", path, 400, FontStyle::Normal), std::runtime_error,
                     "StbTextEngine::registerFont: failed to initialize TTF '" + path.string() + "'");
  }
}

TEST(FontCheck, AcceptsWhatStbTruetypeNeverReads) {
  const Damage cases[] = {
      // With an unknown loca format stb_truetype reads no outline at all.
      {"loca format 2 over damaged glyphs", "metrics.ttf",
       [](Bytes& b) {
         put16(b, table(b, "head").offset + 50, 2);
         put32(b, table(b, "glyf").entry + 12, 0);
       }},
      // The kern table is not consulted when GPOS is present.
      {"damaged kern beside GPOS", "gpos.ttf", [](Bytes& b) { put16(b, table(b, "kern").offset + 10, 0xFFFF); }},
      // Only the first kern subtable is read, and only when it is horizontal format 0.
      {"vertical kern subtable", "metrics.ttf",
       [](Bytes& b) {
         put16(b, table(b, "kern").offset + 8, 0);
         put16(b, table(b, "kern").offset + 10, 0xFFFF);
       }},
      // Tables stb_truetype never opens may be anything.
      {"damaged name table", "metrics.ttf", [](Bytes& b) { put16(b, table(b, "name").offset + 2, 0xFFFF); }},
  };
  for (const Damage& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = testing::readBytes(fixtureFont(c.font));
    c.apply(bytes);
    EXPECT_TRUE(checkAndExercise(bytes, 400));
  }
}

// Deterministic damage: every truncation of the small fonts, sampled truncations of a real one,
// and seeded bit flips and byte overwrites. Each copy must be refused or be safe to read.
class Lcg {
 public:
  explicit Lcg(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return state_ >> 33;
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }

 private:
  std::uint64_t state_;
};

// The outline walk of a simple glyph the plain way, point by point, as stb_truetype's outline
// reader goes: the oracle for simpleGlyphVertices. `record` is the glyph's bytes as loca delimits
// them.
std::optional<std::uint64_t> plainSimpleGlyphVertices(const Bytes& record, int contours) {
  using u64 = std::uint64_t;
  const u64 end = record.size();
  const auto u16 = [&](u64 at) { return u64{get16(record, at)}; };
  const u64 endPoints = 10;
  const u64 instructionsAt = endPoints + 2 * u64(contours);
  if (instructionsAt + 2 > end) return std::nullopt;
  u64 cursor = instructionsAt + 2 + u16(instructionsAt);
  if (cursor > end) return std::nullopt;
  const u64 points = u16(instructionsAt - 2) + 1;
  std::vector<std::uint8_t> flags(points, 0);
  std::uint8_t flag = 0;
  std::uint8_t repeat = 0;
  for (u64 i = 0; i < points; ++i) {
    if (repeat == 0) {
      if (cursor >= end) return std::nullopt;
      flag = record[cursor++];
      if (flag & 8) {
        if (cursor >= end) return std::nullopt;
        repeat = record[cursor++];
      }
    } else {
      --repeat;
    }
    flags[i] = flag;
  }
  for (const std::uint8_t shortBit : {std::uint8_t{2}, std::uint8_t{4}}) {
    const std::uint8_t sameBit = static_cast<std::uint8_t>(shortBit << 3);
    for (u64 i = 0; i < points; ++i) {
      if (flags[i] & shortBit) {
        cursor += 1;
      } else if (!(flags[i] & sameBit)) {
        cursor += 2;
      }
    }
  }
  if (cursor > end) return std::nullopt;
  u64 nextMove = 0;
  u64 contour = 0;
  for (u64 i = 0; i < points; ++i) {
    if (nextMove != i) continue;
    if (!(flags[i] & 1)) {
      if (i + 1 >= points) return std::nullopt;
      if (flags[i + 1] & 1) ++i;
    }
    if (contour >= u64(contours)) return std::nullopt;
    nextMove = 1 + u16(endPoints + 2 * contour);
    ++contour;
  }
  return points + 2 * u64(contours);
}

// The fast walk against the plain one on one record, with a scratch buffer that earlier glyphs
// have left dirty, as the check's buffer is.
void expectSameWalk(const Bytes& record, int contours, std::vector<std::uint8_t>& scratch) {
  const std::optional<std::uint64_t> plain = plainSimpleGlyphVertices(record, contours);
  const std::optional<std::uint64_t> fast = simpleGlyphVertices(record, contours, scratch);
  ASSERT_EQ(fast.has_value(), plain.has_value()) << "contours " << contours << ", " << record.size() << " bytes";
  if (plain) {
    EXPECT_EQ(*fast, *plain) << "contours " << contours;
  }
}

// The records of the simple glyphs of a font with a glyf table, with their contour counts.
std::vector<std::pair<Bytes, int>> simpleGlyphRecords(const Bytes& font) {
  std::vector<std::pair<Bytes, int>> records;
  const std::size_t glyphs = get16(font, table(font, "maxp").offset + 4);
  for (std::size_t g = 0; g < glyphs; ++g) {
    const std::size_t start = glyphOffset(font, g), end = glyphOffset(font, g + 1);
    if (end <= start + 10) continue;
    const int contours = static_cast<std::int16_t>(get16(font, start));
    if (contours <= 0) continue;
    records.emplace_back(Bytes(font.begin() + static_cast<std::ptrdiff_t>(start),
                               font.begin() + static_cast<std::ptrdiff_t>(end)),
                         contours);
  }
  return records;
}

TEST(FontCheck, SimpleGlyphWalkMatchesThePlainWalkOnRealGlyphs) {
  std::vector<std::uint8_t> scratch;
  std::size_t glyphs = 0;
  for (const auto& path : realFonts()) {
    const Bytes font = testing::readBytes(path);
    if (get32(font, 0) == 0x74746366 || get16(font, table(font, "head").offset + 50) > 1) continue;
    bool hasGlyf = true;
    try {
      table(font, "glyf");
    } catch (const std::logic_error&) {
      hasGlyf = false;
    }
    if (!hasGlyf) continue;
    SCOPED_TRACE(path);
    for (const auto& [record, contours] : simpleGlyphRecords(font)) {
      ++glyphs;
      expectSameWalk(record, contours, scratch);
      // Cut short: every length of the first glyphs, sampled lengths of the rest.
      const std::size_t step = glyphs < 40 ? 1 : 1 + record.size() / 5;
      for (std::size_t size = 0; size < record.size(); size += step) {
        expectSameWalk(Bytes(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(size)),
                       contours, scratch);
      }
    }
  }
  EXPECT_GT(glyphs, 3000u);
}

// Generated records: contour ends in order, out of order and equal; flags with and without
// repeats (counts of 0, 1, 255 and between), runs that overshoot the last point, off-curve starts
// and ends, instructions of any length, and every cut of the record.
TEST(FontCheck, SimpleGlyphWalkMatchesThePlainWalkOnGeneratedGlyphs) {
  Lcg random(19);
  std::vector<std::uint8_t> scratch;
  std::size_t accepted = 0, refused = 0;
  for (int n = 0; n < 8000; ++n) {
    const int contours = n % 97 == 0 ? 1 + static_cast<int>(random.below(300))
                                      : 1 + static_cast<int>(random.below(n % 3 == 0 ? 2 : 12));
    const std::size_t pointsWanted = n % 211 == 0 ? random.below(70000) : random.below(90);
    Bytes record(10, 0);
    put16(record, 0, static_cast<std::uint32_t>(contours));
    // Contour ends: rising to the last point mostly, sometimes anything.
    const bool ordered = random.below(4) != 0;
    std::uint32_t last = 0;
    for (int c = 0; c < contours; ++c) {
      std::uint32_t endPoint = 0;
      if (ordered) {
        const std::uint32_t remaining = static_cast<std::uint32_t>(contours - c);
        last += static_cast<std::uint32_t>(random.below(1 + 2 * pointsWanted / remaining));
        endPoint = c + 1 == contours ? static_cast<std::uint32_t>(std::max<std::size_t>(pointsWanted, 1) - 1)
                                     : std::min<std::uint32_t>(last, 0xFFFF);
      } else {
        endPoint = static_cast<std::uint32_t>(random.below(random.below(2) ? 0x10000 : pointsWanted + 2));
      }
      record.push_back(static_cast<std::uint8_t>(endPoint >> 8));
      record.push_back(static_cast<std::uint8_t>(endPoint));
    }
    const std::size_t points = std::size_t{get16(record, 10 + 2 * (contours - 1))} + 1;
    const std::size_t instructions = random.below(3) == 0 ? random.below(40) : 0;
    record.push_back(static_cast<std::uint8_t>(instructions >> 8));
    record.push_back(static_cast<std::uint8_t>(instructions));
    for (std::size_t i = 0; i < instructions; ++i) record.push_back(static_cast<std::uint8_t>(random.next()));
    // Flags: each pattern leans on another part of the walk.
    const std::size_t pattern = random.below(4);
    std::size_t covered = 0;
    while (covered < points + random.below(3)) {
      std::uint8_t flag = static_cast<std::uint8_t>(random.next());
      if (pattern == 0) flag &= static_cast<std::uint8_t>(~8u);          // no repeats
      if (pattern == 1 && random.below(4) != 0) flag &= static_cast<std::uint8_t>(~8u);
      if (pattern == 2) flag |= 8;                                      // every flag repeats
      record.push_back(flag);
      covered += 1;
      if (flag & 8) {
        const std::size_t kind = random.below(5);
        const std::uint8_t repeat = kind == 0 ? 0 : kind == 1 ? 255 : kind == 2 ? 1
                                                                           : static_cast<std::uint8_t>(random.below(20));
        record.push_back(repeat);
        covered += repeat;
      }
    }
    // Coordinates: about as many as the flags ask for, give or take a few bytes.
    const std::size_t coordinates = random.below(4 * points + 8);
    for (std::size_t i = 0; i < coordinates; ++i) record.push_back(static_cast<std::uint8_t>(random.next()));

    expectSameWalk(record, contours, scratch);
    const bool whole = plainSimpleGlyphVertices(record, contours).has_value();
    (whole ? accepted : refused) += 1;
    if (record.size() < 200) {
      for (std::size_t size = 0; size < record.size(); ++size) {
        expectSameWalk(Bytes(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(size)),
                       contours, scratch);
      }
    } else {
      for (int k = 0; k < 8; ++k) {
        const std::size_t size = random.below(record.size());
        expectSameWalk(Bytes(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(size)),
                       contours, scratch);
      }
    }
    if (::testing::Test::HasFailure()) break;
  }
  // Both answers are common, so neither side of the comparison is left untried.
  EXPECT_GT(accepted, 1000u);
  EXPECT_GT(refused, 1000u);
}

// A reader stops once canBeginFontFile says no, so it must never say no to the first bytes of a
// file that the check would accept.
TEST(FontCheck, OnlyTheSignatureDecidesWhetherAFileCanStillBeAFont) {
  const struct {
    Bytes head;
    bool can;
  } cases[] = {
      {{}, true},
      {{0, 1, 0}, true},  // too short to tell
      {{'x'}, true},
      {{0, 1, 0, 0}, true},
      {{'1', 0, 0, 0}, true},
      {{'t', 'r', 'u', 'e', 9}, true},
      {{'t', 'y', 'p', '1'}, true},
      {{'O', 'T', 'T', 'O'}, true},
      {{'t', 't', 'c', 'f', 0, 9, 9, 9}, true},  // a collection whose header is checked later
      {{0, 0, 0, 0}, false},
      {{0, 1, 0, 1}, false},
      {{'o', 't', 't', 'o'}, false},
      {{'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'}, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    EXPECT_EQ(canBeginFontFile(c.head), c.can) << "case " << i;
    if (!c.can) {
      EXPECT_FALSE(isSafeFontFile(c.head)) << "case " << i;
    }
  }
  for (const auto& path : realFonts()) {
    const Bytes bytes = testing::readBytes(path);
    EXPECT_TRUE(canBeginFontFile(bytes)) << path;
    EXPECT_TRUE(canBeginFontFile(std::span(bytes).first(4))) << path;
  }
}

TEST(FontCheck, TruncatedCopiesAreRefusedOrSafe) {
  for (const char* name : {"metrics.ttf", "gpos.ttf", "collection.ttc", "cff.otf", "cid.otf"}) {
    const Bytes whole = testing::readBytes(fixtureFont(name));
    std::size_t accepted = 0;
    for (std::size_t size = 0; size < whole.size(); ++size) {
      accepted += checkAndExercise(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)), 64);
    }
    // Only cuts inside trailing tables that stb_truetype does not read can pass.
    EXPECT_LT(accepted, whole.size() / 2) << name;
  }
  const Bytes dejavu = testing::readBytes(testing::kDejaVuSans);
  Lcg random(7);
  for (int i = 0; i < 60; ++i) {
    const std::size_t size = random.below(dejavu.size());
    checkAndExercise(Bytes(dejavu.begin(), dejavu.begin() + static_cast<std::ptrdiff_t>(size)), 300);
  }
}

TEST(FontCheck, BitFlippedCopiesAreRefusedOrSafe) {
  Lcg random(20240611);
  for (const char* name : {"metrics.ttf", "gpos.ttf", "collection.ttc", "cff.otf", "cid.otf"}) {
    const Bytes whole = testing::readBytes(fixtureFont(name));
    int accepted = 0;
    for (int i = 0; i < 3000; ++i) {
      Bytes bytes = whole;
      const int flips = 1 + static_cast<int>(random.below(3));
      for (int f = 0; f < flips; ++f) {
        const std::size_t at = random.below(bytes.size());
        if (random.below(2) == 0) {
          bytes[at] ^= static_cast<std::uint8_t>(1u << random.below(8));
        } else {
          bytes[at] = static_cast<std::uint8_t>(random.next());
        }
      }
      accepted += checkAndExerciseOnce(bytes, 64, i);
    }
    // Damage to tables stb_truetype does not read, or to values it reads safely, passes.
    EXPECT_GT(accepted, 0) << name;
  }
  // In the real font, aim at the tables stb_truetype reads, which are a small part of the file.
  const Bytes dejavu = testing::readBytes(testing::kDejaVuSans);
  std::vector<TableRef> targets;
  for (const char* tag : {"head", "hhea", "maxp", "cmap", "loca", "kern", "GPOS", "hmtx", "glyf"}) {
    targets.push_back(table(dejavu, tag));
  }
  for (int i = 0; i < 240; ++i) {
    Bytes bytes = dejavu;
    const TableRef& t = targets[static_cast<std::size_t>(i) % targets.size()];
    const std::size_t window = std::min<std::size_t>(t.length, 4096);
    for (int f = 0; f < 2; ++f) {
      const std::size_t at = t.offset + random.below(window);
      bytes[at] = static_cast<std::uint8_t>(random.next());
    }
    if (i % 8 == 0) put32(bytes, 12 + 16 * random.below(get16(bytes, 4)) + 8 + 4 * random.below(2),
                          static_cast<std::uint32_t>(random.next()));
    checkAndExerciseOnce(bytes, 300, i);
  }
}

}  // namespace
}  // namespace quorvane
