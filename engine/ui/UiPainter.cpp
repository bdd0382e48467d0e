#include "engine/ui/UiPainter.h"

#include <imgui.h>

#include <cmath>

#include "engine/core/Log.h"
#include "engine/render/AssetPath.h"
#include "engine/render/RichText.h"

namespace zb {
namespace {

constexpr float kSizes[] = {20, 30, 44, 64};
constexpr int kSizeCount = 4;
ImFont* g_fonts[2][kSizeCount] = {};

ImU32 ToU32(const Color& c, float alpha) {
  return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, math::Saturate(c.a * alpha)));
}

}  // namespace

void UiPainter::BuildFonts() {
  ImGuiIO& io = ImGui::GetIO();
  io.Fonts->Clear();
  static const ImWchar ranges[] = {0x0020, 0x017F, 0x0400, 0x045F, 0x2010, 0x2027, 0x27E8, 0x27E9, 0};
  for (int bold = 0; bold < 2; ++bold) {
    std::string path = DefaultFontPath(bold == 1);
    for (int i = 0; i < kSizeCount; ++i) {
      ImFontConfig cfg;
      cfg.OversampleH = 1;
      cfg.OversampleV = 1;
      cfg.PixelSnapH = true;
      ImFont* f = path.empty() ? nullptr : io.Fonts->AddFontFromFileTTF(path.c_str(), kSizes[i], &cfg, ranges);
      if (!f) {
        if (i == 0 && bold == 0) Log::Error("UI: DejaVuSans not found; using the built-in font");
        ImFontConfig def;
        def.SizePixels = kSizes[i];
        f = io.Fonts->AddFontDefault(&def);
      }
      g_fonts[bold][i] = f;
    }
  }
  io.Fonts->Build();
  // The chat writes U+3008/U+3009 for angle brackets; DejaVu has lookalikes.
  for (auto& set : g_fonts)
    for (ImFont* f : set) {
      f->AddRemapChar(0x3008, 0x27E8);
      f->AddRemapChar(0x3009, 0x27E9);
    }
}

ImFont* UiPainter::PickFont(float size, bool bold) {
  for (int i = 0; i < kSizeCount; ++i)
    if (kSizes[i] >= size * 0.95f) return g_fonts[bold ? 1 : 0][i];
  return g_fonts[bold ? 1 : 0][kSizeCount - 1];
}

UiPainter::UiPainter(ImDrawList* list, float screenHeight) : m_list(list), m_screenHeight(screenHeight) {}

void UiPainter::PushClip(const UiRect& r) { m_list->PushClipRect(ImVec2(r.x, Y(r.yMax())), ImVec2(r.xMax(), Y(r.y)), true); }
void UiPainter::PopClip() { m_list->PopClipRect(); }

void UiPainter::RoundedRect(const UiRect& r, const Color& c, float radius) {
  if (r.w <= 0 || r.h <= 0) return;
  float rad = std::min(radius, std::min(r.w, r.h) * 0.5f);
  m_list->AddRectFilled(ImVec2(r.x, Y(r.yMax())), ImVec2(r.xMax(), Y(r.y)), ToU32(c, alpha), rad);
}

void UiPainter::RoundedRectOutline(const UiRect& r, const Color& c, float radius, float thickness) {
  if (r.w <= 0 || r.h <= 0) return;
  float rad = std::min(radius, std::min(r.w, r.h) * 0.5f);
  m_list->AddRect(ImVec2(r.x, Y(r.yMax())), ImVec2(r.xMax(), Y(r.y)), ToU32(c, alpha), rad, 0, thickness);
}

void UiPainter::Circle(Vector2 centre, float radius, const Color& c) {
  m_list->AddCircleFilled(ImVec2(centre.x, Y(centre.y)), radius, ToU32(c, alpha), 0);
}

void UiPainter::Triangle(Vector2 a, Vector2 b, Vector2 c, const Color& col) {
  m_list->AddTriangleFilled(ImVec2(a.x, Y(a.y)), ImVec2(b.x, Y(b.y)), ImVec2(c.x, Y(c.y)), ToU32(col, alpha));
}

void UiPainter::Image(const UiRect& r, const Texture* t, const Color& c, float u0, float v0, float u1, float v1) {
  // Texture rows run bottom-up, so the top edge samples v1.
  ImTextureID id = t ? reinterpret_cast<ImTextureID>(const_cast<Texture*>(t)) : ImGui::GetIO().Fonts->TexID;
  if (!t) {
    ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    u0 = u1 = white.x;
    v0 = v1 = white.y;
    m_list->AddImage(id, ImVec2(r.x, Y(r.yMax())), ImVec2(r.xMax(), Y(r.y)), ImVec2(u0, v0), ImVec2(u1, v1), ToU32(c, alpha));
    return;
  }
  m_list->AddImage(id, ImVec2(r.x, Y(r.yMax())), ImVec2(r.xMax(), Y(r.y)), ImVec2(u0, v1), ImVec2(u1, v0), ToU32(c, alpha));
}

void UiPainter::RadialFill(const UiRect& r, const Color& c, float fraction) {
  fraction = math::Saturate(fraction);
  if (fraction <= 0) return;
  Vector2 ctr = r.Center();
  float rad = std::max(r.w, r.h) * 0.75f;
  PushClip(r);
  const float pi = 3.14159265f;
  m_list->PathLineTo(ImVec2(ctr.x, Y(ctr.y)));
  int steps = std::max(2, static_cast<int>(48 * fraction));
  for (int i = 0; i <= steps; ++i) {
    float a = pi * 0.5f - 2 * pi * fraction * static_cast<float>(i) / static_cast<float>(steps);
    m_list->PathLineTo(ImVec2(ctr.x + std::cos(a) * rad, Y(ctr.y + std::sin(a) * rad)));
  }
  m_list->PathFillConvex(ToU32(c, alpha));
  PopClip();
}

Vector2 UiPainter::MeasureText(std::string_view text, float size, bool bold) {
  ImFont* f = PickFont(size, bold);
  if (!f) return {};
  ImVec2 s = f->CalcTextSizeA(size, 1e9f, 0.0f, text.data(), text.data() + text.size());
  return {s.x, s.y};
}

void UiPainter::Text(Vector2 topLeft, std::string_view text, float size, const Color& c, bool bold) {
  ImFont* f = PickFont(size, bold);
  if (!f || text.empty()) return;
  m_list->AddText(f, size, ImVec2(std::round(topLeft.x), std::round(Y(topLeft.y))), ToU32(c, alpha), text.data(),
                  text.data() + text.size());
}

void UiPainter::Label(const UiRect& r, const std::string& text, float size, const Color& c, int alignment, bool rich,
                      bool wrap, bool bold) {
  if (text.empty() || size <= 0) return;
  std::vector<TextRun> runs = rich ? ParseRichText(text, c) : std::vector<TextRun>{TextRun{text, c}};
  struct Token {
    std::string_view text;
    const TextRun* run;
    float size, width;
    bool space, newline;
  };
  std::vector<Token> tokens;
  for (const TextRun& run : runs) {
    float sz = run.size > 0 ? run.size * scale : size * run.sizeScale;
    std::string_view s = run.text;
    size_t i = 0;
    while (i < s.size()) {
      if (s[i] == '\n') {
        tokens.push_back({s.substr(i, 1), &run, sz, 0, false, true});
        ++i;
        continue;
      }
      bool sp = s[i] == ' ';
      size_t j = i;
      while (j < s.size() && s[j] != '\n' && (s[j] == ' ') == sp) ++j;
      std::string_view piece = s.substr(i, j - i);
      tokens.push_back({piece, &run, sz, MeasureText(piece, sz, bold || run.bold).x, sp, false});
      i = j;
    }
  }
  struct Line {
    std::vector<const Token*> tokens;
    float width = 0, height = 0;
  };
  std::vector<Line> lines(1);
  for (const Token& t : tokens) {
    Line* line = &lines.back();
    if (t.newline) {
      if (line->height == 0) line->height = t.size;
      lines.emplace_back();
      continue;
    }
    if (wrap && !t.space && !line->tokens.empty() && line->width + t.width > r.w + 0.5f) {
      while (!line->tokens.empty() && line->tokens.back()->space) {
        line->width -= line->tokens.back()->width;
        line->tokens.pop_back();
      }
      lines.emplace_back();
      line = &lines.back();
    }
    if (t.space && line->tokens.empty() && lines.size() > 1 && wrap) continue;  // no leading space after a wrap
    line->tokens.push_back(&t);
    line->width += t.width;
    line->height = std::max(line->height, t.size);
  }
  float total = 0;
  for (Line& l : lines) {
    if (l.height == 0) l.height = size;
    total += l.height * 1.15f;
  }
  int col = std::clamp(alignment, 0, 8) % 3, row = std::clamp(alignment, 0, 8) / 3;
  float top = row == 0 ? r.yMax() : row == 1 ? r.y + (r.h + total) * 0.5f : r.y + total;
  for (const Line& l : lines) {
    float x = col == 0 ? r.x : col == 1 ? r.x + (r.w - l.width) * 0.5f : r.xMax() - l.width;
    float lineTop = top - (l.height * 1.15f - l.height) * 0.5f;
    for (const Token* t : l.tokens) {
      if (!t->space) {
        // Smaller runs share the line's baseline region: align their bottoms.
        float yTop = lineTop - (l.height - t->size) * 0.8f;
        bool b = bold || t->run->bold;
        Text({x, yTop}, t->text, t->size, t->run->color, b);
      }
      x += t->width;
    }
    top -= l.height * 1.15f;
  }
}

}  // namespace zb
