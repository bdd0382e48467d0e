#include "engine/render/FontChain.h"

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/Log.h"
#include "engine/render/AssetPath.h"
#include "engine/text/TextShaper.h"

namespace zb {

bool EnsureFontChain() {
  if (TextShaper::FontCount() > 0) return TextShaper::HasFonts(false);
  struct Want {
    const char* file;
    bool bold;
    const char* script;
  };
  const Want wants[] = {{"DejaVuSans.ttf", false, ""},
                        {"NotoSansArabic-Regular.ttf", false, "Arab"},
                        {"DejaVuSans-Bold.ttf", true, ""},
                        {"NotoSansArabic-Bold.ttf", true, "Arab"}};
  for (const Want& w : wants) {
    // The shipped copy first; for the main faces the system's copy next, so
    // a damaged file in the assets still leaves readable text.
    std::vector<std::string> paths{ResolveAssetPath(std::string("fonts/") + w.file)};
    if (std::string_view(w.file).starts_with("DejaVu")) paths.push_back(SystemFontPath(w.bold));
    std::erase(paths, std::string{});
    if (paths.empty()) Log::Warning("Font {} not found; using the next font", w.file);
    for (const std::string& p : paths)
      if (TextShaper::AddFont(p, w.bold, w.script)) break;
  }
  if (!TextShaper::HasFonts(false)) {
    Log::Error("No usable font; text will not draw");
    return false;
  }
  return true;
}

}  // namespace zb
