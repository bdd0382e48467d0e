#pragma once
// Checks a TrueType/OpenType file before any font library reads it. The
// rasteriser trusts the file's offsets, so a truncated or damaged font
// would read out of bounds; here every table, glyph outline, composite
// reference and character map segment the rasteriser may touch is bounds
// checked first.
//
//   std::string why;
//   if (!CheckFontData(bytes, &why)) Log::Warning("font {} unusable: {}", path, why);

#include <cstdint>
#include <span>
#include <string>

namespace zb {

/// True when the rasteriser and shaper can read `data` safely; otherwise
/// false with the first fault found in `why`.
bool CheckFontData(std::span<const uint8_t> data, std::string* why);

}  // namespace zb
