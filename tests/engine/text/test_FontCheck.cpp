// Damaged font files are refused before the rasteriser or the shaper reads
// them, with one log line, and the chain goes on with the next face.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

#include "engine/core/Log.h"
#include "engine/text/FontCheck.h"
#include "engine/text/TextShaper.h"

namespace zb {
namespace {

using Bytes = std::vector<uint8_t>;

// Damages copies of a real font in memory and checks that they are refused, that the next font
// still loads, and that randomly altered copies can be drawn if accepted. The helpers read and
// write the big-endian fields of the font format and find tables and glyph outlines, so that a
// case can break one chosen field. They do no bounds checks and expect an intact font, so a case
// must look up its offsets before it spoils the data they rest on. The font chain is shared state
// and is cleared around each use.
Bytes ReadFont(const char* file) {
  std::ifstream f(std::string(ZEMBROLT_SOURCE_DIR) + "/assets/fonts/" + file, std::ios::binary | std::ios::ate);
  Bytes b(static_cast<size_t>(f.tellg()));
  f.seekg(0);
  f.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return b;
}

// The result is 32 bits wide so that U32 can shift the high half up by 16 without losing it.
uint32_t U16(const Bytes& b, size_t o) { return (uint32_t{b[o]} << 8) | b[o + 1]; }
uint32_t U32(const Bytes& b, size_t o) { return (U16(b, o) << 16) | U16(b, o + 2); }
void Put16(Bytes& b, size_t o, uint32_t v) {
  b[o] = static_cast<uint8_t>(v >> 8);
  b[o + 1] = static_cast<uint8_t>(v);
}
void Put32(Bytes& b, size_t o, uint32_t v) {
  Put16(b, o, v >> 16);
  Put16(b, o + 2, v & 0xFFFF);
}
/// Offset and length of a table, from the directory.
std::pair<size_t, size_t> TableOf(const Bytes& b, const char* tag) {
  for (uint32_t i = 0; i < U16(b, 4); ++i) {
    // The directory starts after a 12-byte header and has 16 bytes per table: tag, checksum,
    // offset, length. The offset is thus at e + 8 and the length at e + 12.
    size_t e = 12 + 16 * i;
    if (std::memcmp(&b[e], tag, 4) == 0) return {U32(b, e + 8), U32(b, e + 12)};
  }
  return {0, 0};
}
size_t DirEntryOf(const Bytes& b, const char* tag) {
  for (uint32_t i = 0; i < U16(b, 4); ++i)
    if (std::memcmp(&b[12 + 16 * i], tag, 4) == 0) return 12 + 16 * i;
  // Zero means not found; a real entry is at 12 or later.
  return 0;
}

/// Start and end of glyph `i`'s outline within the file.
std::pair<size_t, size_t> GlyphOf(const Bytes& b, uint32_t i) {
  size_t loca = TableOf(b, "loca").first, glyf = TableOf(b, "glyf").first;
  // The field at byte 50 of the head table picks the width of the location entries: 1 for 32 bits,
  // 0 for 16 bits.
  bool longForm = U16(b, TableOf(b, "head").first + 50) == 1;
  // The short form stores half the offset, so an entry of 256 means byte 512. The next glyph's
  // entry marks the end of this one, and equal values mean a glyph without an outline, such as a
  // space.
  size_t a = longForm ? U32(b, loca + 4 * i) : 2 * U16(b, loca + 2 * i);
  size_t e = longForm ? U32(b, loca + 4 * i + 4) : 2 * U16(b, loca + 2 * i + 2);
  return {glyf + a, glyf + e};
}

struct Damage {
  const char* name;
  std::function<void(Bytes&)> apply;
};

class FontCheckDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(FontCheckDamage, IsRefusedAndTheChainSkipsIt) {
  Bytes font = ReadFont("DejaVuSans.ttf");
  ASSERT_GT(font.size(), 100000u);
  GetParam().apply(font);
  std::string why;
  EXPECT_FALSE(CheckFontData(font, &why));
  EXPECT_FALSE(why.empty());

  // Starting from an empty chain lets the font count of 1 below prove that the broken font was not
  // added.
  TextShaper::ClearFonts();
  // Capturing starts after the clear and before the broken font is added, so the one warning
  // counted belongs to that refusal.
  LogCapture log;
  EXPECT_FALSE(TextShaper::AddFontData(font, "broken.ttf", false));
  EXPECT_EQ(log.Count(LogLevel::Warning), 1u);
  EXPECT_TRUE(log.Contains("broken.ttf", LogLevel::Warning));
  EXPECT_TRUE(TextShaper::AddFontData(ReadFont("DejaVuSans.ttf"), "good.ttf", false)) << "the next face still loads";
  EXPECT_EQ(TextShaper::FontCount(), 1);
  EXPECT_GT(TextShaper::Measure(U"Hallo", 30, false), 0);
  // The chain outlives the test, so it is emptied for whichever test runs next.
  TextShaper::ClearFonts();
}

// The cuts aim at different stages: 11 bytes is one short of the header, and 40 bytes ends inside
// the second directory entry (12 + 16 + 12). For the table beyond the end, the offset moves to 8
// bytes before the end while the length stays, so the table runs out of the file.
INSTANTIATE_TEST_SUITE_P(
    Cases, FontCheckDamage,
    ::testing::Values(
        Damage{"ZeroBytes", [](Bytes& b) { b.clear(); }},
        Damage{"AllZero", [](Bytes& b) { std::fill(b.begin(), b.end(), 0); }},
        Damage{"HeaderOnly", [](Bytes& b) { b.resize(11); }},
        Damage{"CutInTheDirectory", [](Bytes& b) { b.resize(40); }},
        Damage{"CutInHalf", [](Bytes& b) { b.resize(b.size() / 2); }},
        Damage{"CutByOneByte", [](Bytes& b) { b.pop_back(); }},
        Damage{"NotAFont", [](Bytes& b) { std::memcpy(b.data(), "<htm", 4); }},
        Damage{"TableBeyondTheEnd",
               [](Bytes& b) { Put32(b, DirEntryOf(b, "hmtx") + 8, static_cast<uint32_t>(b.size()) - 8); }},
        Damage{"GarbageTables",
               [](Bytes& b) {
                 std::mt19937 rng(7);
                 // The header and directory stay intact, so the file still looks well formed until
                 // the tables themselves are examined.
                 size_t dirEnd = 12 + 16 * U16(b, 4);
                 for (size_t i = dirEnd; i < b.size(); ++i) b[i] = static_cast<uint8_t>(rng());
               }},
        Damage{"NoGlyphs", [](Bytes& b) { Put16(b, TableOf(b, "maxp").first + 4, 0); }},
        Damage{"MoreGlyphsThanLocations", [](Bytes& b) { Put16(b, TableOf(b, "maxp").first + 4, 0xFFFF); }},
        Damage{"ZeroUnitsPerEm", [](Bytes& b) { Put16(b, TableOf(b, "head").first + 18, 0); }},
        Damage{"LocationPastTheOutlines",
               [](Bytes& b) {
                 auto [loca, len] = TableOf(b, "loca");
                 bool longForm = U16(b, TableOf(b, "head").first + 50) == 1;
                 // The last location entry is the end of the last glyph, so raising it alone makes
                 // that outline run past the glyph table.
                 size_t last = loca + len - (longForm ? 4 : 2);
                 if (longForm)
                   Put32(b, last, 0x7FFFFFF0);
                 else
                   Put16(b, last, 0xFFFF);
               }},
        Damage{"OutlinePointsPastItsBytes",
               [](Bytes& b) {
                 // The first simple glyph with contours claims 60000 points.
                 for (uint32_t i = 0;; ++i) {
                   auto [a, e] = GlyphOf(b, i);
                   // The contour count is signed, and a negative one marks a composite glyph.
                   // Empty glyphs are treated as 0, because the bytes at their offset belong to
                   // another glyph.
                   int contours = e > a ? static_cast<int16_t>(U16(b, a)) : 0;
                   // After the 10-byte glyph header comes one 16-bit end point index per contour.
                   // With three contours the last is at a + 14, and it determines the number of
                   // points.
                   if (contours > 0) return Put16(b, a + 10 + 2 * static_cast<size_t>(contours - 1), 60000);
                 }
               }},
        Damage{"CompositeThatContainsItself",
               [](Bytes& b) {
                 for (uint32_t i = 1;; ++i) {
                   auto [a, e] = GlyphOf(b, i);
                   // A composite with one component needs 18 bytes: 10 for the header, 2 for
                   // flags, 2 for the glyph index and 4 for two word arguments.
                   if (e < a + 18) continue;
                   Put16(b, a, 0xFFFF);         // composite
                   Put16(b, a + 10, 0x0001);    // word arguments, no more components
                   return Put16(b, a + 12, i);  // ... made of itself
                 }
               }},
        Damage{"CharacterMapSearchPastItsTable",
               [](Bytes& b) {
                 auto [cmap, len] = TableOf(b, "cmap");
                 (void)len;
                 for (uint32_t s = 0; s < U16(b, cmap + 2); ++s) {
                   // Each encoding record has 8 bytes, with the subtable's offset in its second
                   // half, counted from the start of the cmap table.
                   size_t t = cmap + U32(b, cmap + 4 + 8 * s + 4);
                   // Format 4 is the one with this search field, and several records may lead to
                   // such a subtable, so the loop doesn't stop at the first.
                   if (U16(b, t) == 4) Put16(b, t + 12, 0xFFF0);  // rangeShift
                 }
               }}),
    [](const ::testing::TestParamInfo<Damage>& i) { return std::string(i.param.name); });

// The counterpart to the damage cases: a check that refused everything would pass those but fail
// here.
TEST(FontCheck, TheShippedFontsPass) {
  for (const char* f :
       {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "NotoSansArabic-Regular.ttf", "NotoSansArabic-Bold.ttf"}) {
    std::string why;
    EXPECT_TRUE(CheckFontData(ReadFont(f), &why)) << f << ": " << why;
  }
}

// Whatever a damaged file holds, what the check lets through can be shaped
// and rasterised without reading outside it (the sanitizer build watches).
TEST(FontCheck, RandomDamageIsRefusedOrSafeToDraw) {
  const Bytes good = ReadFont("DejaVuSans.ttf");
  // The fixed seed repeats the same damage on every run, so a failing round can be reproduced.
  std::mt19937 rng(12345);
  int accepted = 0;
  for (int round = 0; round < 150; ++round) {
    Bytes b = good;
    // Mostly the directory and the small tables at the front, sometimes anywhere.
    size_t span = (round % 3 == 0) ? b.size() : std::min<size_t>(b.size(), 2048);
    // Up to eight bytes change, since a position can be drawn twice or receive the value it
    // already had.
    for (int k = 0; k < 8; ++k) b[rng() % span] = static_cast<uint8_t>(rng());
    TextShaper::ClearFonts();
    // A refusal is a valid outcome and ends the round; only accepted copies go on to be shaped and
    // drawn.
    if (!TextShaper::AddFontData(std::move(b), "mutated.ttf", false)) continue;
    ++accepted;
    ShapedRun run = TextShaper::Shape(U"Katze Кошка 123", 40, false, false);
    // The bitmaps are thrown away, as the point is to make the rasteriser read each glyph's
    // outline.
    for (const ShapedGlyph& g : run.glyphs) (void)TextShaper::Rasterize(g.font, g.glyph, 40);
  }
  TextShaper::ClearFonts();
  // The number accepted is reported and not tested, because either outcome is allowed for a
  // damaged copy.
  SUCCEED() << accepted << " damaged copies were still usable";
}

}  // namespace
}  // namespace zb
