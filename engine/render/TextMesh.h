#pragma once
// Text placed in the world (name tags, chat bubbles), shaped and ordered like
// screen text (any script the font chain covers). The glyphs lie in the
// object's local x-y plane, readable by a camera looking along the object's
// +z; drawn unlit from both sides, after opaque geometry.
//
//   {"type": "TextMesh", "Text": "Whiskers", "CharacterSize": 0.2, "Alignment": 1}

#include <memory>
#include <string>
#include <vector>

#include "engine/core/ComponentLookup.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/text/TextShaper.h"

namespace zb {

enum class TextAlignment { Left = 0, Center = 1, Right = 2 };
/// Which point of the text block sits at the object's origin.
enum class TextAnchor {
  UpperLeft = 0,
  UpperCenter,
  UpperRight,
  MiddleLeft,
  MiddleCenter,
  MiddleRight,
  LowerLeft,
  LowerCenter,
  LowerRight
};

class TextMesh final : public Component {
  ZB_COMPONENT(TextMesh)

 public:
  ~TextMesh() override;
  bool Enabled = true;
  std::string Text;                                   ///< UTF-8; "\n" breaks lines
  float CharacterSize = 0.25f;                        ///< units per line of text
  zb::Color Color{1, 1, 1, 1};                        ///< colour outside colour tags
  int Alignment = 1;                                  ///< TextAlignment of lines within the block
  int Anchor = 4;                                     ///< TextAnchor, 4 = middle centre
  float LineSpacing = 1.0f;                           ///< multiple of the font's line height
  bool RichText = true;                               ///< understand <color>, <b>, <size> tags
  float Outline = 0.05f;                              ///< outline width as a fraction of CharacterSize, 0 = none
  zb::Color OutlineColor{0.1f, 0.08f, 0.12f, 0.85f};  ///< keeps light text readable on pale walls

  bool enabled() const { return Enabled; }
  void SetEnabled(bool e) { Enabled = e; }
  const std::string& text() const { return Text; }
  void SetText(std::string t) { Text = std::move(t); }

  /// The glyph quads in local space (rebuilt when a field changed); null when empty.
  const std::shared_ptr<Mesh>& GetMesh();
  /// The size of the laid-out block in local units.
  Vector2 BlockSize();
  /// The shaped glyphs of the last build (face and glyph id), line by line in
  /// visual order, blanks included.
  const std::vector<ShapedGlyph>& Glyphs() {
    GetMesh();
    return m_glyphs;
  }
  Material GetMaterial() const;

  void OnAttach() override;
  void OnDetach() override;
  void Reflect(FieldVisitor& v) override;

  static const std::vector<TextMesh*>& All();

 private:
  void Rebuild();
  std::shared_ptr<Mesh> m_mesh;
  std::string m_builtKey;
  Vector2 m_blockSize;
  std::vector<ShapedGlyph> m_glyphs;
  bool m_registered = false;
};

}  // namespace zb
