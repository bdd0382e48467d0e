/*
 * Follows a TrueType file's own offsets and lengths and rejects it at the first one that does not
 * fit. The order matters, because each stage reads through values that earlier ones have bounded:
 * first the table directory, then the header fields and glyph count, then glyph locations,
 * outlines and composites, and then the character maps. stb_truetype parses the data only after
 * all of that, for a final trial start and letter lookup.
 */
#include "engine/text/FontCheck.h"

#include <stb_truetype.h>

#include <cstring>
#include <map>
#include <vector>

namespace zb {
namespace {

// Big-endian reads at absolute file offsets. Only Has checks bounds; the other readers index
// straight into the data, so the caller must have proved the range first.
struct Reader {
  std::span<const uint8_t> d;
  // Subtracting instead of adding means huge values cannot wrap around: with 100 bytes, offset 90
  // and length 20 compare 20 against 10 and fail.
  bool Has(uint64_t off, uint64_t len) const { return off <= d.size() && len <= d.size() - off; }
  uint32_t U8(uint64_t o) const { return d[o]; }
  uint32_t U16(uint64_t o) const { return (uint32_t{d[o]} << 8) | d[o + 1]; }
  int32_t S16(uint64_t o) const { return static_cast<int16_t>(U16(o)); }
  uint32_t U32(uint64_t o) const { return (U16(o) << 16) | U16(o + 2); }
};

// `present` tells a missing table from an empty one, since looking up an unknown name in the map
// creates a default entry.
struct Table {
  uint64_t off = 0, len = 0;
  bool present = false;
};

// Returns false so that callers can report and leave in one statement; `why` may be null.
bool Fail(std::string* why, std::string msg) {
  if (why) *why = std::move(msg);
  return false;
}

/// One simple outline: end points, instructions, flags and coordinates
/// all inside the glyph's bytes.
bool CheckSimpleGlyph(const Reader& r, uint64_t g, uint64_t len, int contours) {
  uint64_t p = 10;
  // After the 10-byte glyph header come two bytes per contour and a two-byte instruction length,
  // so one contour needs at least 14 bytes.
  if (len < p + 2ull * static_cast<uint64_t>(contours) + 2) return false;
  uint32_t points = 0, last = 0;
  for (int c = 0; c < contours; ++c) {
    uint32_t e = r.U16(g + p + 2ull * static_cast<uint64_t>(c));
    // End points may not go backwards, as the last one sets the point count: ends 3 and 7 mean 8
    // points.
    if (c > 0 && e < last) return false;
    last = e;
    points = e + 1;
  }
  p += 2ull * static_cast<uint64_t>(contours);
  uint32_t instr = r.U16(g + p);
  p += 2 + instr;
  if (p > len) return false;
  uint64_t xBytes = 0, yBytes = 0;
  // Each flag covers at least one point, so the loop ends. A repeat that overshoots the point
  // count only adds coordinate bytes, which makes the final test stricter.
  for (uint32_t n = 0; n < points;) {
    if (p >= len) return false;
    uint32_t flag = r.U8(g + p++);
    uint32_t repeat = 1;
    // Bit 8 means the next byte holds extra repeats: a value of 5 makes the flag cover 6 points.
    if (flag & 8) {
      if (p >= len) return false;
      repeat += r.U8(g + p++);
    }
    // A short coordinate takes one byte, an unchanged one none, any other two. The short bit is
    // tested first because bit 16 (32 for y) then gives the sign instead.
    uint64_t xb = (flag & 2) ? 1 : (flag & 16) ? 0 : 2;
    uint64_t yb = (flag & 4) ? 1 : (flag & 32) ? 0 : 2;
    xBytes += xb * repeat;
    yBytes += yb * repeat;
    n += repeat;
  }
  return p + xBytes + yBytes <= len;
}

}  // namespace

bool CheckFontData(std::span<const uint8_t> data, std::string* why) {
  Reader r{data};
  if (data.size() < 12) return Fail(why, "file too short for a font header");
  uint32_t tag = r.U32(0);
  if (tag != 0x00010000 && tag != 0x74727565 /* true */)
    return Fail(why, tag == 0x4F54544F ? "CFF outlines are not supported" : "not a TrueType font");
  uint32_t numTables = r.U16(4);
  if (numTables == 0 || !r.Has(12, 16ull * numTables)) return Fail(why, "table directory runs past the end");
  std::map<std::string, Table> tables;
  for (uint32_t i = 0; i < numTables; ++i) {
    uint64_t e = 12 + 16ull * i;
    std::string name(reinterpret_cast<const char*>(&data[e]), 4);
    Table t{r.U32(e + 8), r.U32(e + 12), true};
    if (!r.Has(t.off, t.len)) return Fail(why, "table '" + name + "' runs past the end");
    tables[name] = t;
  }
  for (const char* need : {"cmap", "head", "hhea", "hmtx", "maxp", "loca", "glyf"})
    if (!tables[need].present) return Fail(why, std::string("no '") + need + "' table");
  const Table head = tables["head"], maxp = tables["maxp"], hhea = tables["hhea"], hmtx = tables["hmtx"],
              loca = tables["loca"], glyf = tables["glyf"], cmap = tables["cmap"];
  if (head.len < 54) return Fail(why, "'head' too short");
  uint32_t upem = r.U16(head.off + 18);
  if (upem < 16 || upem > 16384) return Fail(why, "units per em out of range");
  uint32_t locFormat = r.U16(head.off + 50);
  if (locFormat > 1) return Fail(why, "unknown 'loca' format");
  if (maxp.len < 6) return Fail(why, "'maxp' too short");
  uint32_t glyphs = r.U16(maxp.off + 4);
  if (glyphs == 0) return Fail(why, "no glyphs");
  if (hhea.len < 36) return Fail(why, "'hhea' too short");
  uint32_t hMetrics = r.U16(hhea.off + 34);
  if (hMetrics == 0 || hMetrics > glyphs) return Fail(why, "bad number of horizontal metrics");
  // The first glyphs have four-byte records and the rest only two: 10 glyphs with 8 metrics need
  // 32 + 4 = 36 bytes.
  if (hmtx.len < 4ull * hMetrics + 2ull * (glyphs - hMetrics)) return Fail(why, "'hmtx' too short");

  // Glyph locations, then every outline they point at.
  uint64_t entry = locFormat ? 4 : 2;
  // One entry more than there are glyphs, because a glyph ends where the next one starts.
  if (loca.len < entry * (glyphs + 1ull)) return Fail(why, "'loca' too short");
  auto locOf = [&](uint32_t i) -> uint64_t {
    // The short format stores half the byte offset, so 50 means byte 100.
    return locFormat ? r.U32(loca.off + 4ull * i) : 2ull * r.U16(loca.off + 2ull * i);
  };
  std::vector<std::vector<uint32_t>> parts(glyphs);
  for (uint32_t i = 0; i < glyphs; ++i) {
    uint64_t a = locOf(i), b = locOf(i + 1);
    if (b < a || b > glyf.len) return Fail(why, "glyph " + std::to_string(i) + " lies outside 'glyf'");
    uint64_t len = b - a, g = glyf.off + a;
    // A glyph without an outline, such as a space, is valid.
    if (len == 0) continue;
    if (len < 10) return Fail(why, "glyph " + std::to_string(i) + " too short");
    int contours = r.S16(g);
    if (contours >= 0) {
      if (!CheckSimpleGlyph(r, g, len, contours))
        return Fail(why, "glyph " + std::to_string(i) + " outline is damaged");
      continue;
    }
    uint64_t p = 10;
    // A negative contour count marks a composite, a chain of component records that goes on while
    // bit 0x20 is set. Every turn moves p by at least 6 bytes, so the length test bounds the loop.
    for (bool more = true; more;) {
      if (p + 4 > len) return Fail(why, "composite glyph " + std::to_string(i) + " is cut short");
      uint32_t flags = r.U16(g + p), ref = r.U16(g + p + 2);
      p += 4 + ((flags & 1) ? 4 : 2);
      p += (flags & 8) ? 2 : (flags & 0x40) ? 4 : (flags & 0x80) ? 8 : 0;
      if (p > len) return Fail(why, "composite glyph " + std::to_string(i) + " is cut short");
      if (ref >= glyphs) return Fail(why, "composite glyph " + std::to_string(i) + " names a missing glyph");
      parts[i].push_back(ref);
      more = (flags & 0x20) != 0;
    }
  }
  // The rasteriser follows composites recursively: no cycles, little depth.
  std::vector<int> depth(glyphs, -1);  // -2 = on the current path
  // Finds how deep composites nest below a glyph, remembering each result so shared parts are
  // walked once. Meeting a glyph still on the path means a cycle and returns 1000, far over the
  // limit of 8; a composite of plain outlines has depth 1.
  auto deepest = [&](auto&& self, uint32_t i) -> int {
    if (depth[i] == -2) return 1000;
    if (depth[i] >= 0) return depth[i];
    depth[i] = -2;
    int d = 0;
    for (uint32_t p : parts[i]) d = std::max(d, 1 + self(self, p));
    return depth[i] = std::min(d, 1000);
  };
  for (uint32_t i = 0; i < glyphs; ++i)
    if (!parts[i].empty() && deepest(deepest, i) > 8) return Fail(why, "composite glyphs nest too deep or in a cycle");

  // Character maps: the subtables the rasteriser may pick.
  if (cmap.len < 4) return Fail(why, "'cmap' too short");
  uint32_t subtables = r.U16(cmap.off + 2);
  if (cmap.len < 4 + 8ull * subtables) return Fail(why, "'cmap' directory runs past its table");
  for (uint32_t s = 0; s < subtables; ++s) {
    uint64_t so = r.U32(cmap.off + 4 + 8ull * s + 4);
    if (so + 4 > cmap.len) return Fail(why, "a 'cmap' subtable lies outside its table");
    uint64_t t = cmap.off + so, room = cmap.len - so;
    uint32_t format = r.U16(t);
    if (format == 4) {
      if (room < 14) return Fail(why, "'cmap' format 4 too short");
      // A declared length larger than the space left must not widen the checks below.
      uint64_t len = std::min<uint64_t>(r.U16(t + 2), room);
      uint32_t segX2 = r.U16(t + 6);
      // segX2 is twice the segment count, hence even. Four arrays of that many bytes follow 16
      // fixed ones: two segments need 16 + 16 = 32.
      if (segX2 == 0 || (segX2 & 1) || 16 + 4ull * segX2 > len)
        return Fail(why, "'cmap' format 4 segments run past it");
      // The rasteriser's binary search trusts these three header fields.
      uint32_t searchRange = r.U16(t + 8), entrySelector = r.U16(t + 10), rangeShift = r.U16(t + 12);
      if (entrySelector > 15 || 16ull + searchRange + rangeShift > len)
        return Fail(why, "'cmap' format 4 search fields point past it");
      for (uint32_t k = 0; k < segX2 / 2; ++k) {
        uint64_t idRangeAt = 16 + 3ull * segX2 + 2ull * k;
        uint32_t idRange = r.U16(t + idRangeAt);
        // Zero means the glyph comes from the segment's delta alone, with no id array to read.
        if (idRange == 0) continue;
        uint32_t end = r.U16(t + 14 + 2ull * k), start = r.U16(t + 16 + segX2 + 2ull * k);
        if (end < start) return Fail(why, "'cmap' format 4 segment runs backwards");
        // The offset counts from its own position, with two bytes per character: at 28 with offset
        // 4, characters 65 to 90 end at 28 + 4 + 50 + 2 = 84.
        if (idRangeAt + idRange + 2ull * (end - start) + 2 > len)
          return Fail(why, "'cmap' format 4 glyph ids run past it");
      }
    } else if (format == 12 || format == 13) {
      if (room < 16) return Fail(why, "'cmap' format 12 too short");
      if (16 + 12ull * r.U32(t + 12) > room) return Fail(why, "'cmap' format 12 groups run past it");
    } else if (format == 6) {
      if (room < 10 || 10 + 2ull * r.U16(t + 8) > room) return Fail(why, "'cmap' format 6 runs past it");
    } else if (format == 0) {
      if (room < 6 + 256) return Fail(why, "'cmap' format 0 too short");
    }
  }

  stbtt_fontinfo info;
  if (!stbtt_InitFont(&info, data.data(), 0)) return Fail(why, "the rasteriser refuses it");
  // Either a Latin A or an Arabic alef is enough, so a font for just one of these scripts passes.
  if (stbtt_FindGlyphIndex(&info, 'A') == 0 && stbtt_FindGlyphIndex(&info, 0x627) == 0)
    return Fail(why, "its character map has no usable letters");
  return true;
}

}  // namespace zb
