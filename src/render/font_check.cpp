#include "render/font_check.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>
#include <optional>
#include <vector>

// Every function below mirrors, read for read, a path that stb_truetype (v1.26) takes through a
// font, but asks before each read whether it stays inside the data. Where stb_truetype itself
// checks something (a zero offset meaning "absent", a format it does not support) the mirror takes
// the same turn, so that a font stb_truetype handles safely is not refused for what it never reads.

namespace quorvane {
namespace {

using u64 = std::uint64_t;

// Composite glyphs are expanded recursively; deeper nesting than this only appears in hostile files.
constexpr int kMaxCompositeDepth = 32;
// Bounds on the expansion of one composite glyph: outline points and recursive glyph visits.
constexpr u64 kMaxGlyphVertices = u64{1} << 20;
constexpr u64 kMaxGlyphVisits = u64{1} << 20;
// Bound on the lookups made while checking GPOS pair adjustments, whose subtables may overlap.
constexpr u64 kMaxPairChecks = u64{1} << 26;

// Big-endian reads of a span; the caller has checked the range.
class Bytes {
 public:
  explicit Bytes(std::span<const std::uint8_t> data) : data_(data) {}

  u64 size() const { return data_.size(); }
  bool has(u64 offset, u64 length) const {
    return offset <= data_.size() && length <= data_.size() - offset;
  }
  std::uint8_t u8(u64 at) const { return data_[at]; }
  std::uint16_t u16(u64 at) const {
    return static_cast<std::uint16_t>((data_[at] << 8) | data_[at + 1]);
  }
  std::int16_t s16(u64 at) const { return static_cast<std::int16_t>(u16(at)); }
  std::uint32_t u32(u64 at) const {
    return (std::uint32_t{data_[at]} << 24) | (std::uint32_t{data_[at + 1]} << 16) |
           (std::uint32_t{data_[at + 2]} << 8) | std::uint32_t{data_[at + 3]};
  }
  bool tagIs(u64 at, const char* tag) const { return std::memcmp(&data_[at], tag, 4) == 0; }
  std::span<const std::uint8_t> span() const { return data_; }

 private:
  std::span<const std::uint8_t> data_;
};

// A table of the face: where it starts and how long the directory says it is.
struct Table {
  u64 offset = 0;
  u64 length = 0;
};

// A view of one table whose reads are checked against its length.
class TableView {
 public:
  TableView(const Bytes& bytes, Table table) : bytes_(bytes), table_(table) {}

  u64 length() const { return table_.length; }
  bool has(u64 at, u64 count) const { return at <= table_.length && count <= table_.length - at; }
  std::uint16_t u16(u64 at) const { return bytes_.u16(table_.offset + at); }
  std::int16_t s16(u64 at) const { return bytes_.s16(table_.offset + at); }
  std::uint32_t u32(u64 at) const { return bytes_.u32(table_.offset + at); }
  std::uint8_t u8(u64 at) const { return bytes_.u8(table_.offset + at); }
  std::span<const std::uint8_t> bytes(u64 at, u64 count) const {
    return bytes_.span().subspan(table_.offset + at, count);
  }

 private:
  const Bytes& bytes_;
  Table table_;
};

// Whether the file begins with a signature of one font (not a collection); it has 4 bytes.
bool hasFontSignature(const Bytes& bytes) {
  const char one[4] = {'1', 0, 0, 0};
  const char openType[4] = {0, 1, 0, 0};
  return bytes.tagIs(0, one) || bytes.tagIs(0, "typ1") || bytes.tagIs(0, "OTTO") ||
         bytes.tagIs(0, openType) || bytes.tagIs(0, "true");
}

// stbtt_GetFontOffsetForIndex for face 0, with its header reads checked.
std::optional<u64> faceOffset(const Bytes& bytes) {
  if (!bytes.has(0, 4)) return std::nullopt;
  if (hasFontSignature(bytes)) return 0;
  if (!bytes.tagIs(0, "ttcf") || !bytes.has(0, 12)) return std::nullopt;
  const std::uint32_t version = bytes.u32(4);
  if (version != 0x00010000 && version != 0x00020000) return std::nullopt;
  if (static_cast<std::int32_t>(bytes.u32(8)) < 1 || !bytes.has(12, 4)) return std::nullopt;
  const std::int32_t offset = static_cast<std::int32_t>(bytes.u32(12));
  if (offset < 0) return std::nullopt;
  return static_cast<u64>(offset);
}

// The table directory of one face. Like stb_truetype, the first entry with a tag wins and an
// offset of 0 means the table is absent.
class Directory {
 public:
  Directory(const Bytes& bytes, u64 face) : bytes_(bytes), face_(face) {}

  bool valid() const {
    return bytes_.has(face_, 12) && bytes_.has(face_ + 12, u64{16} * bytes_.u16(face_ + 4));
  }

  // Absent tables give nullopt; present ones are required to lie inside the file.
  std::optional<Table> find(const char* tag, bool& inside) const {
    const u64 count = bytes_.u16(face_ + 4);
    for (u64 i = 0; i < count; ++i) {
      const u64 entry = face_ + 12 + 16 * i;
      if (!bytes_.tagIs(entry, tag)) continue;
      const Table table{bytes_.u32(entry + 8), bytes_.u32(entry + 12)};
      if (table.offset == 0) return std::nullopt;
      if (!bytes_.has(table.offset, table.length)) inside = false;
      return table;
    }
    return std::nullopt;
  }

 private:
  const Bytes& bytes_;
  u64 face_;
};

// --- cmap -------------------------------------------------------------------------------------

// The encoding subtable that stbtt_InitFont settles on (the last Microsoft Unicode or Unicode
// platform record), checked for every code point up to U+10FFFF that stbtt_FindGlyphIndex may be
// asked about.
bool checkCmap(const TableView& cmap) {
  if (!cmap.has(0, 4)) return false;
  const u64 records = cmap.u16(2);
  if (!cmap.has(4, 8 * records)) return false;
  std::optional<u64> chosen;
  for (u64 i = 0; i < records; ++i) {
    const u64 record = 4 + 8 * i;
    const std::uint16_t platform = cmap.u16(record);
    const std::uint16_t encoding = cmap.u16(record + 2);
    if ((platform == 3 && (encoding == 1 || encoding == 10)) || platform == 0) {
      chosen = cmap.u32(record + 4);
    }
  }
  if (!chosen || !cmap.has(*chosen, 2)) return false;
  const u64 sub = *chosen;
  const u64 room = cmap.length() - sub;  // subtable lengths are not trusted; the table's is
  switch (cmap.u16(sub)) {
    case 0: {
      if (room < 4) return false;
      const u64 bytes = cmap.u16(sub + 2);
      return bytes <= 6 || bytes <= room;
    }
    case 6: {
      if (room < 10) return false;
      return 10 + 2 * u64{cmap.u16(sub + 8)} <= room;
    }
    case 4: {
      if (room < 14) return false;
      const u64 segments = cmap.u16(sub + 6) >> 1;
      const u64 searchRange = cmap.u16(sub + 8) >> 1;
      const u64 entrySelector = cmap.u16(sub + 10);
      const u64 rangeShift = cmap.u16(sub + 12) >> 1;
      // The binary search is steered by the header's own search fields, so the furthest segment
      // it can land on follows from them, not from the segment count.
      u64 lastItem = rangeShift;
      for (u64 k = 1; k <= std::min<u64>(entrySelector, 16); ++k) lastItem += searchRange >> k;
      const u64 idRangeOffsets = 14 + 6 * segments + 2;
      if (idRangeOffsets + 2 * lastItem + 2 > room) return false;
      for (u64 item = 0; item <= lastItem; ++item) {
        const u64 at = idRangeOffsets + 2 * item;
        const u64 rangeOffset = cmap.u16(sub + at);
        if (rangeOffset == 0) continue;
        const u64 start = cmap.u16(sub + 14 + 2 * segments + 2 + 2 * item);
        const u64 last = cmap.u16(sub + 14 + 2 * item);
        if (start <= last && at + rangeOffset + 2 * (last - start) + 2 > room) return false;
      }
      return true;
    }
    case 12:
    case 13: {
      if (room < 16) return false;
      return 16 + 12 * u64{cmap.u32(sub + 12)} <= room;
    }
    default:
      // Formats stb_truetype does not read map every code point to glyph 0.
      return true;
  }
}

// --- glyf -------------------------------------------------------------------------------------

// Bytes of x and y coordinates that a point with these flags takes: a short coordinate (x bit 1,
// y bit 2) takes one byte; a long one two, unless its same-or-positive bit (x bit 4, y bit 5) says
// it repeats the previous value and takes none. Eight flags are worked on at once, one in each
// byte of `flags`, and so is a single flag in the low byte; each byte of the result holds that
// flag's count, from 0 to 4.
constexpr std::uint64_t coordinateBytes(std::uint64_t flags) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  const std::uint64_t xShort = (flags >> 1) & kOnes, xSame = (flags >> 4) & kOnes;
  const std::uint64_t yShort = (flags >> 2) & kOnes, ySame = (flags >> 5) & kOnes;
  return xShort + 2 * ((xShort | xSame) ^ kOnes) + yShort + 2 * ((yShort | ySame) ^ kOnes);
}

}  // namespace

std::optional<std::uint64_t> simpleGlyphVertices(std::span<const std::uint8_t> glyph, int contours,
                                                 std::vector<std::uint8_t>& flags) {
  const Bytes bytes(glyph);
  const u64 end = glyph.size();
  const u64 endPoints = 10;
  const u64 instructionsAt = endPoints + 2 * u64(contours);
  if (instructionsAt + 2 > end) return std::nullopt;
  u64 cursor = instructionsAt + 2 + bytes.u16(instructionsAt);
  if (cursor > end) return std::nullopt;
  const u64 points = u64{bytes.u16(instructionsAt - 2)} + 1;

  // Flags come in runs: a flag with bit 3 set is followed by a count of repeats; a run longer than
  // the points left ends at the last. Most flags stand alone, so eight bytes are looked at
  // together first: the flags before the first one with a repeat count are single points, stored
  // and counted at once. Stores are eight bytes wide, so the buffer keeps eight bytes of room
  // past the last point.
  constexpr u64 kWord = 8;
  flags.resize(points + kWord);
  u64 coordinates = 0;
  for (u64 i = 0; i < points;) {
    if (points - i >= kWord && end - cursor >= kWord) {
      std::uint64_t word = 0;
      std::memcpy(&word, glyph.data() + cursor, kWord);
      std::memcpy(flags.data() + i, &word, kWord);
      if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
      const std::uint64_t repeatBits = word & 0x0808080808080808u;
      const u64 singles = repeatBits == 0 ? kWord : u64(std::countr_zero(repeatBits)) / 8;
      const std::uint64_t counted = singles == kWord ? ~std::uint64_t{0}
                                                     : (std::uint64_t{1} << (8 * singles)) - 1;
      // Eight counts of at most 4 add up within one byte.
      coordinates += ((coordinateBytes(word) & counted) * 0x0101010101010101u) >> 56;
      i += singles;
      cursor += singles;
      if (singles == kWord) continue;
    }
    if (cursor >= end) return std::nullopt;
    const std::uint8_t flag = bytes.u8(cursor++);
    u64 run = 1;
    if (flag & 8) {
      if (cursor >= end) return std::nullopt;
      run += bytes.u8(cursor++);
    }
    run = std::min(run, points - i);
    // Runs are short: the first eight copies go in one store, into the room kept past the end.
    const std::uint64_t copies = flag * 0x0101010101010101u;
    std::memcpy(flags.data() + i, &copies, kWord);
    if (run > kWord) std::memset(flags.data() + i, flag, run);
    coordinates += run * (coordinateBytes(flag) & 0xFF);
    i += run;
  }
  cursor += coordinates;
  if (cursor > end) return std::nullopt;

  // The walk over contour starts, which looks one point ahead of an off-curve start and then goes
  // on past that point. stb_truetype scans the points in order for the next start, so a start it
  // has already gone past is never met, and the walk ends there.
  u64 next = 0;      // the point the scan examines next
  u64 nextMove = 0;  // the start of the next contour
  u64 contour = 0;
  while (nextMove >= next && nextMove < points) {
    u64 i = nextMove;
    if (!(flags[i] & 1)) {
      if (i + 1 >= points) return std::nullopt;
      if (flags[i + 1] & 1) ++i;
    }
    if (contour >= u64(contours)) return std::nullopt;
    nextMove = 1 + u64{bytes.u16(endPoints + 2 * contour)};
    ++contour;
    next = i + 1;
  }
  return points + 2 * u64(contours);
}

namespace {

struct GlyphCost {
  u64 vertices = 0;  // stb_truetype's vertex allocation for the expanded glyph
  u64 visits = 0;    // glyph outlines read while expanding it
  int height = 0;    // composite nesting below it
};

class GlyphChecker {
 public:
  GlyphChecker(const Bytes& bytes, Table loca, Table glyf, int locaFormat, u64 glyphCount)
      : loca_(bytes, loca), glyf_(bytes, glyf), longOffsets_(locaFormat == 1),
        glyphCount_(glyphCount), state_(glyphCount, State::Unchecked), cost_(glyphCount) {}

  bool checkAll() {
    const u64 entrySize = longOffsets_ ? 4 : 2;
    if (!loca_.has(0, entrySize * (glyphCount_ + 1))) return false;
    for (u64 glyph = 0; glyph < glyphCount_; ++glyph) {
      if (!check(glyph, 0)) return false;
    }
    return true;
  }

 private:
  enum class State : std::uint8_t { Unchecked, InProgress, Checked };

  u64 locaEntry(u64 glyph) const {
    return longOffsets_ ? u64{loca_.u32(4 * glyph)} : u64{loca_.u16(2 * glyph)} * 2;
  }

  bool check(u64 glyph, int depth) {
    if (state_[glyph] == State::Checked) return true;
    if (state_[glyph] == State::InProgress) return false;  // refers to itself
    if (depth > kMaxCompositeDepth) return false;
    state_[glyph] = State::InProgress;
    const u64 start = locaEntry(glyph);
    const u64 end = locaEntry(glyph + 1);
    GlyphCost cost;
    cost.visits = 1;
    bool ok = start <= end && end <= glyf_.length();
    if (ok && start < end) {
      ok = end - start >= 10;  // the header, which also holds the bounding box
      if (ok) {
        const std::int16_t contours = glyf_.s16(start);
        if (contours > 0) ok = checkSimple(start, end, contours, cost);
        if (contours < 0) ok = checkComposite(start, end, depth, cost);
      }
    }
    if (!ok) return false;
    cost_[glyph] = cost;
    state_[glyph] = State::Checked;
    return true;
  }

  bool checkSimple(u64 start, u64 end, int contours, GlyphCost& cost) {
    const std::span<const std::uint8_t> record = glyf_.bytes(start, end - start);
    const std::optional<u64> vertices = simpleGlyphVertices(record, contours, flags_);
    if (!vertices) return false;
    cost.vertices = *vertices;
    return true;
  }

  // Mirrors the component loop of stbtt__GetGlyphShapeTT, which recurses into each component.
  bool checkComposite(u64 start, u64 end, int depth, GlyphCost& cost) {
    u64 cursor = start + 10;
    bool more = true;
    while (more) {
      if (cursor + 4 > end) return false;
      const std::uint16_t flags = glyf_.u16(cursor);
      const u64 component = glyf_.u16(cursor + 2);
      cursor += 4;
      if (flags & 2) cursor += (flags & 1) ? 4 : 2;
      if (flags & (1 << 3)) {
        cursor += 2;
      } else if (flags & (1 << 6)) {
        cursor += 4;
      } else if (flags & (1 << 7)) {
        cursor += 8;
      }
      if (cursor > end) return false;
      if (component < glyphCount_) {
        if (!check(component, depth + 1)) return false;
        const GlyphCost& part = cost_[component];
        cost.vertices += part.vertices;
        cost.visits += part.visits;
        cost.height = std::max(cost.height, part.height + 1);
      } else {
        cost.visits += 1;  // stb_truetype looks the index up and finds nothing
      }
      if (cost.vertices > kMaxGlyphVertices || cost.visits > kMaxGlyphVisits ||
          cost.height > kMaxCompositeDepth) {
        return false;
      }
      more = (flags & (1 << 5)) != 0;
    }
    return true;
  }

  TableView loca_;
  TableView glyf_;
  bool longOffsets_;
  u64 glyphCount_;
  std::vector<State> state_;
  std::vector<GlyphCost> cost_;
  std::vector<std::uint8_t> flags_;
};

// --- kern -------------------------------------------------------------------------------------

// stb_truetype reads the first subtable only, and only when it is horizontal format 0.
bool checkKern(const TableView& kern) {
  if (!kern.has(0, 4)) return false;
  if (kern.u16(2) < 1) return true;
  if (!kern.has(0, 10)) return false;
  if (kern.u16(8) != 1) return true;
  if (!kern.has(0, 12)) return false;
  const u64 pairs = kern.u16(10);
  return pairs == 0 || kern.has(18, 6 * pairs);
}

// --- GPOS -------------------------------------------------------------------------------------

// Intervals of coverage indices that a coverage table can return.
struct IndexRange {
  u64 first = 0;
  u64 last = 0;
};

class GposChecker {
 public:
  explicit GposChecker(const TableView& gpos) : gpos_(gpos) {}

  // Mirrors stbtt__GetGlyphGPOSInfoAdvance over every pair-adjustment subtable it can reach.
  bool check() {
    if (!gpos_.has(0, 4)) return false;
    if (gpos_.u16(0) != 1 || gpos_.u16(2) != 0) return true;
    if (!gpos_.has(0, 10)) return false;
    const u64 lookupList = gpos_.u16(8);
    if (!gpos_.has(lookupList, 2)) return false;
    const u64 lookups = gpos_.u16(lookupList);
    if (!gpos_.has(lookupList + 2, 2 * lookups)) return false;
    for (u64 i = 0; i < lookups; ++i) {
      const u64 lookup = lookupList + gpos_.u16(lookupList + 2 + 2 * i);
      if (!gpos_.has(lookup, 6)) return false;
      if (gpos_.u16(lookup) != 2) continue;
      const u64 subtables = gpos_.u16(lookup + 4);
      if (!gpos_.has(lookup + 6, 2 * subtables)) return false;
      for (u64 s = 0; s < subtables; ++s) {
        if (!checkPairSubtable(lookup + gpos_.u16(lookup + 6 + 2 * s))) return false;
      }
    }
    return true;
  }

 private:
  bool checkPairSubtable(u64 table) {
    if (!gpos_.has(table, 4)) return false;
    std::vector<IndexRange> indices;
    if (!coverageIndices(table + gpos_.u16(table + 2), indices)) return false;
    if (indices.empty()) return true;  // no glyph is covered; nothing else is read
    const std::uint16_t format = gpos_.u16(table);
    if (format != 1 && format != 2) return true;
    if (!gpos_.has(table, 8)) return false;
    if (gpos_.u16(table + 4) != 4 || gpos_.u16(table + 6) != 0) return true;
    return format == 1 ? checkPairSets(table, indices) : checkClassPairs(table);
  }

  // Format 1 reads the pair-set offset of a coverage index, and that pair set's count, before it
  // compares the index with the pair-set count.
  bool checkPairSets(u64 table, const std::vector<IndexRange>& indices) {
    if (!gpos_.has(table, 10)) return false;
    const u64 pairSets = gpos_.u16(table + 8);
    for (const IndexRange& range : indices) {
      if (!gpos_.has(table + 10, 2 * range.last + 2)) return false;
      for (u64 index = range.first; index <= range.last; ++index) {
        if (++checks_ > kMaxPairChecks) return false;
        const u64 pairSet = table + gpos_.u16(table + 10 + 2 * index);
        if (!gpos_.has(pairSet, 2)) return false;
        if (index < pairSets && !gpos_.has(pairSet + 2, 4 * u64{gpos_.u16(pairSet)})) {
          return false;
        }
      }
    }
    return true;
  }

  // Format 2 looks both glyphs up in their class definitions, then reads one record of the
  // class1Count x class2Count matrix when both classes are inside it.
  bool checkClassPairs(u64 table) {
    if (!gpos_.has(table, 16)) return false;
    int firstMax = 0, secondMax = 0;
    if (!largestClass(table + gpos_.u16(table + 8), firstMax)) return false;
    if (!largestClass(table + gpos_.u16(table + 10), secondMax)) return false;
    const u64 firstCount = gpos_.u16(table + 12);
    const u64 secondCount = gpos_.u16(table + 14);
    if (firstMax < 0 || secondMax < 0 || firstCount == 0 || secondCount == 0) return true;
    const u64 first = std::min<u64>(u64(firstMax), firstCount - 1);
    const u64 second = std::min<u64>(u64(secondMax), secondCount - 1);
    return gpos_.has(table + 16, 2 * (first * secondCount + second) + 2);
  }

  // Mirrors stbtt__GetCoverageIndex: the indices it can return, or false when it reads outside.
  bool coverageIndices(u64 coverage, std::vector<IndexRange>& indices) const {
    if (!gpos_.has(coverage, 2)) return false;
    const std::uint16_t format = gpos_.u16(coverage);
    if (format != 1 && format != 2) return true;  // never matches
    if (!gpos_.has(coverage, 4)) return false;
    const u64 count = gpos_.u16(coverage + 2);
    if (format == 1) {
      if (!gpos_.has(coverage + 4, 2 * count)) return false;
      if (count > 0) indices.push_back({0, count - 1});
    } else {
      if (!gpos_.has(coverage + 4, 6 * count)) return false;
      for (u64 i = 0; i < count; ++i) {
        const u64 record = coverage + 4 + 6 * i;
        const u64 start = gpos_.u16(record);
        const u64 end = gpos_.u16(record + 2);
        const u64 firstIndex = gpos_.u16(record + 4);
        if (start <= end) indices.push_back({firstIndex, firstIndex + (end - start)});
      }
    }
    return true;
  }

  // Mirrors stbtt__GetGlyphClass: the largest class it can return (0 for unlisted glyphs), or -1
  // for a format it does not read.
  bool largestClass(u64 classDef, int& largest) const {
    if (!gpos_.has(classDef, 2)) return false;
    const std::uint16_t format = gpos_.u16(classDef);
    largest = 0;
    if (format == 1) {
      if (!gpos_.has(classDef, 6)) return false;
      const u64 count = gpos_.u16(classDef + 4);
      if (!gpos_.has(classDef + 6, 2 * count)) return false;
      for (u64 i = 0; i < count; ++i) largest = std::max<int>(largest, gpos_.u16(classDef + 6 + 2 * i));
    } else if (format == 2) {
      if (!gpos_.has(classDef, 4)) return false;
      const u64 count = gpos_.u16(classDef + 2);
      if (!gpos_.has(classDef + 4, 6 * count)) return false;
      for (u64 i = 0; i < count; ++i) {
        const u64 record = classDef + 4 + 6 * i;
        if (gpos_.u16(record) <= gpos_.u16(record + 2)) {
          largest = std::max<int>(largest, gpos_.u16(record + 4));
        }
      }
    } else {
      largest = -1;
    }
    return true;
  }

  const TableView& gpos_;
  u64 checks_ = 0;
};

// --- CFF --------------------------------------------------------------------------------------

// stb_truetype reads CFF data through a cursor over a buffer that it sizes at 512 MiB from the
// table start rather than at the table's length. CffMirror replays those reads with the same
// cursor arithmetic (clamping seeks, zero past a buffer's end) and notes any read that lands
// outside the real table.
struct CffBuf {
  std::int64_t base = 0;  // start, relative to the table
  std::int32_t cursor = 0;
  std::int32_t size = 0;
};

constexpr std::int32_t kStbCffSize = 512 * 1024 * 1024;

class CffMirror {
 public:
  explicit CffMirror(const TableView& cff) : cff_(cff) {}

  bool faulted() const { return fault_; }
  bool inside(const CffBuf& b) const {
    return b.size == 0 || (b.base >= 0 && u64(b.base) + u64(b.size) <= cff_.length());
  }

  std::uint8_t get8(CffBuf& b) {
    if (b.cursor >= b.size) return 0;
    return byteAt(b.base + b.cursor++);
  }
  std::uint8_t peek8(const CffBuf& b) {
    if (b.cursor >= b.size) return 0;
    return byteAt(b.base + b.cursor);
  }
  static void seek(CffBuf& b, std::int64_t o) {
    b.cursor = (o > b.size || o < 0) ? b.size : static_cast<std::int32_t>(o);
  }
  static void skip(CffBuf& b, std::int64_t o) { seek(b, b.cursor + o); }
  std::uint32_t get(CffBuf& b, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | get8(b);
    return v;
  }
  static CffBuf range(const CffBuf& b, std::int64_t o, std::int64_t s) {
    if (o < 0 || s < 0 || o > b.size || s > b.size - o) return {};
    return {b.base + o, 0, static_cast<std::int32_t>(s)};
  }

  CffBuf getIndex(CffBuf& b) {
    const std::int32_t start = b.cursor;
    const std::int32_t count = static_cast<std::int32_t>(get(b, 2));
    if (count) {
      const int offsize = get8(b);
      skip(b, std::int64_t{offsize} * count);
      skip(b, static_cast<std::int32_t>(get(b, offsize) - 1u));
    }
    return range(b, start, b.cursor - start);
  }

  std::uint32_t cffInt(CffBuf& b) {
    const int b0 = get8(b);
    if (b0 >= 32 && b0 <= 246) return static_cast<std::uint32_t>(b0 - 139);
    if (b0 >= 247 && b0 <= 250) return static_cast<std::uint32_t>((b0 - 247) * 256 + get8(b) + 108);
    if (b0 >= 251 && b0 <= 254) return static_cast<std::uint32_t>(-(b0 - 251) * 256 - get8(b) - 108);
    if (b0 == 28) return get(b, 2);
    if (b0 == 29) return get(b, 4);
    return 0;
  }

  void skipOperand(CffBuf& b) {
    if (peek8(b) == 30) {
      skip(b, 1);
      while (b.cursor < b.size) {
        const int v = get8(b);
        if ((v & 0xF) == 0xF || (v >> 4) == 0xF) break;
      }
    } else {
      cffInt(b);
    }
  }

  CffBuf dictGet(CffBuf& b, int key) {
    seek(b, 0);
    while (b.cursor < b.size && !fault_) {
      const std::int32_t start = b.cursor;
      while (peek8(b) >= 28 && !fault_) skipOperand(b);
      const std::int32_t end = b.cursor;
      int op = get8(b);
      if (op == 12) op = get8(b) | 0x100;
      if (op == key) return range(b, start, end - start);
    }
    return range(b, 0, 0);
  }

  void dictGetInts(CffBuf b, int key, int count, std::uint32_t* out) {
    CffBuf operands = dictGet(b, key);
    for (int i = 0; i < count && operands.cursor < operands.size; ++i) out[i] = cffInt(operands);
  }

  CffBuf indexGet(CffBuf b, std::int64_t i) {
    seek(b, 0);
    const std::int32_t count = static_cast<std::int32_t>(get(b, 2));
    const int offsize = get8(b);
    skip(b, i * offsize);
    const std::int32_t start = static_cast<std::int32_t>(get(b, offsize));
    const std::int32_t end = static_cast<std::int32_t>(get(b, offsize));
    return range(b, 2 + (std::int64_t{count} + 1) * offsize + start, std::int64_t{end} - start);
  }

  CffBuf getSubrs(CffBuf cff, CffBuf fontDict) {
    std::uint32_t privateLoc[2] = {0, 0};
    dictGetInts(fontDict, 18, 2, privateLoc);
    if (!privateLoc[1] || !privateLoc[0]) return {};
    CffBuf privateDict = range(cff, static_cast<std::int32_t>(privateLoc[1]),
                               static_cast<std::int32_t>(privateLoc[0]));
    std::uint32_t subrsOffset = 0;
    dictGetInts(privateDict, 19, 1, &subrsOffset);
    if (!subrsOffset) return {};
    seek(cff, static_cast<std::int32_t>(privateLoc[1] + subrsOffset));
    return getIndex(cff);
  }

 private:
  std::uint8_t byteAt(std::int64_t at) {
    if (at < 0 || u64(at) >= cff_.length()) {
      fault_ = true;
      return 0;
    }
    return cff_.u8(u64(at));
  }

  const TableView& cff_;
  bool fault_ = false;
};

// The font-dictionary indices that stbtt__cid_get_glyph_subrs can pick for glyphs below
// glyphCount (-1 for a glyph that no range covers), or false when reading FDSelect faults.
bool fdSelectors(CffMirror& mirror, CffBuf fdSelect, u64 glyphCount, std::vector<int>& selectors) {
  CffMirror::seek(fdSelect, 0);
  const int format = mirror.get8(fdSelect);
  std::vector<int> byGlyph(glyphCount, -1);
  if (format == 0) {
    for (u64 glyph = 0; glyph < glyphCount; ++glyph) {
      CffBuf at = fdSelect;
      CffMirror::seek(at, 1);
      CffMirror::skip(at, std::int64_t(glyph));
      byGlyph[glyph] = mirror.get8(at);
    }
  } else if (format == 3) {
    const int ranges = static_cast<int>(mirror.get(fdSelect, 2));
    int start = static_cast<int>(mirror.get(fdSelect, 2));
    // Glyphs take the first range that holds them; `next` skips glyphs already placed.
    std::vector<u64> next(glyphCount + 1);
    std::iota(next.begin(), next.end(), u64{0});
    const auto find = [&next](u64 g) {
      while (next[g] != g) g = next[g] = next[next[g]];
      return g;
    };
    for (int i = 0; i < ranges; ++i) {
      const int selector = mirror.get8(fdSelect);
      const int end = static_cast<int>(mirror.get(fdSelect, 2));
      const u64 from = u64(std::max(start, 0));
      const u64 to = std::min<u64>(u64(std::max(end, 0)), glyphCount);
      for (u64 g = from < glyphCount ? find(from) : glyphCount; g < to; g = find(g + 1)) {
        byGlyph[g] = selector;
        next[g] = g + 1;
      }
      start = end;
    }
  }
  if (mirror.faulted()) return false;
  std::vector<bool> seen(257, false);
  for (int selector : byGlyph) seen[std::size_t(selector + 1)] = true;
  for (int s = -1; s <= 255; ++s) {
    if (seen[std::size_t(s + 1)]) selectors.push_back(s);
  }
  return true;
}

// Mirrors the CFF part of stbtt_InitFont, then the font-dictionary lookups that drawing a glyph of
// a CID-keyed font makes. Charstrings are interpreted later only inside the buffers checked here.
bool checkCff(const TableView& cff, u64 glyphCount) {
  CffMirror m(cff);
  CffBuf b{0, 0, kStbCffSize};
  CffMirror::skip(b, 2);
  CffMirror::seek(b, m.get8(b));
  m.getIndex(b);  // names
  CffBuf topDictIndex = m.getIndex(b);
  CffBuf topDict = m.indexGet(topDictIndex, 0);
  m.getIndex(b);  // strings
  const CffBuf globalSubrs = m.getIndex(b);
  std::uint32_t charStrings = 0, charStringType = 2, fdArray = 0, fdSelect = 0;
  m.dictGetInts(topDict, 17, 1, &charStrings);
  m.dictGetInts(topDict, 0x100 | 6, 1, &charStringType);
  m.dictGetInts(topDict, 0x100 | 36, 1, &fdArray);
  m.dictGetInts(topDict, 0x100 | 37, 1, &fdSelect);
  const CffBuf subrs = m.getSubrs(b, topDict);
  if (charStringType != 2 || charStrings == 0) return false;
  CffBuf fontDicts, fdSelectBuf;
  if (fdArray) {
    if (!fdSelect) return false;
    CffMirror::seek(b, static_cast<std::int32_t>(fdArray));
    fontDicts = m.getIndex(b);
    fdSelectBuf = CffMirror::range(b, static_cast<std::int32_t>(fdSelect),
                                   static_cast<std::int32_t>(std::uint32_t(b.size) - fdSelect));
  }
  CffMirror::seek(b, static_cast<std::int32_t>(charStrings));
  const CffBuf glyphs = m.getIndex(b);
  if (m.faulted()) return false;
  for (const CffBuf& buffer : {globalSubrs, subrs, fontDicts, glyphs}) {
    if (!m.inside(buffer)) return false;
  }
  if (fdSelectBuf.size == 0) return true;
  std::vector<int> selectors;
  if (!fdSelectors(m, fdSelectBuf, glyphCount, selectors)) return false;
  for (int selector : selectors) {
    const CffBuf localSubrs = m.getSubrs(CffBuf{0, 0, kStbCffSize}, m.indexGet(fontDicts, selector));
    if (m.faulted() || !m.inside(localSubrs)) return false;
  }
  return true;
}

}  // namespace

bool canBeginFontFile(std::span<const std::uint8_t> head) {
  const Bytes bytes(head);
  return !bytes.has(0, 4) || hasFontSignature(bytes) || bytes.tagIs(0, "ttcf");
}

bool isSafeFontFile(std::span<const std::uint8_t> data) {
  const Bytes bytes(data);
  if (bytes.size() > kMaxFontFileBytes) return false;
  const std::optional<u64> face = faceOffset(bytes);
  if (!face) return false;
  const Directory directory(bytes, *face);
  if (!directory.valid()) return false;

  bool inside = true;
  const auto cmap = directory.find("cmap", inside);
  const auto loca = directory.find("loca", inside);
  const auto head = directory.find("head", inside);
  const auto glyf = directory.find("glyf", inside);
  const auto hhea = directory.find("hhea", inside);
  const auto hmtx = directory.find("hmtx", inside);
  const auto kern = directory.find("kern", inside);
  const auto gpos = directory.find("GPOS", inside);
  const auto maxp = directory.find("maxp", inside);
  std::optional<Table> cff;
  if (!glyf) cff = directory.find("CFF ", inside);
  if (!inside || !cmap || !head || !hhea || !hmtx) return false;
  if (glyf ? !loca : !cff) return false;

  const TableView headView(bytes, *head);
  if (!headView.has(0, 54) || headView.u16(18) == 0) return false;
  const int locaFormat = headView.u16(50);

  u64 glyphCount = 0xFFFF;  // stb_truetype's assumption without maxp
  if (maxp) {
    const TableView maxpView(bytes, *maxp);
    if (!maxpView.has(0, 6)) return false;
    glyphCount = maxpView.u16(4);
  }

  const TableView hheaView(bytes, *hhea);
  if (!hheaView.has(0, 36)) return false;
  const u64 longMetrics = hheaView.u16(34);
  if (longMetrics == 0 || !TableView(bytes, *hmtx).has(0, 4 * longMetrics)) return false;

  if (!checkCmap(TableView(bytes, *cmap))) return false;

  if (glyf && locaFormat < 2) {
    GlyphChecker glyphs(bytes, *loca, *glyf, locaFormat, glyphCount);
    if (!glyphs.checkAll()) return false;
  }
  if (cff && !checkCff(TableView(bytes, *cff), glyphCount)) return false;

  // stb_truetype consults the kern table only when there is no GPOS table.
  if (gpos) return GposChecker(TableView(bytes, *gpos)).check();
  if (kern) return checkKern(TableView(bytes, *kern));
  return true;
}

}  // namespace quorvane
