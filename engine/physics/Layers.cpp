/*
 * Holds one process-wide table of layer names, collision rows and the default cast mask, which the
 * static functions read and change. A load parses into a scratch table and copies it over the live
 * one only once the whole text is accepted; a failed load puts the built-in table there instead.
 * Each path that changes the live table also raises its revision, and that number is how the
 * physics world learns that it has to filter its pairs again.
 */
#include "engine/physics/Layers.h"

#include <array>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/core/Log.h"

namespace zb {
namespace {

// The matrix is kept symmetric: bit j of row i equals bit i of row j, so a writer has to change
// both rows.
struct LayerTable {
  std::array<std::string, Layers::kMaxLayers> names;
  std::array<uint32_t, Layers::kMaxLayers> matrix;  ///< row i: layers that i collides with
  uint32_t defaultQueryMask = Layers::kAllLayers;
  uint64_t revision = 1;

  LayerTable() { Reset(); }
  // Leaves the revision alone, so a caller that resets the live table must raise it itself.
  void Reset() {
    names.fill("");
    names[0] = "Default";
    matrix.fill(Layers::kAllLayers);
    defaultQueryMask = Layers::kAllLayers;
  }
};

LayerTable& Table() {
  static LayerTable t;
  return t;
}

bool Valid(int layer) { return layer >= 0 && layer < Layers::kMaxLayers; }

// Parses into `out`; returns an error text or "".
std::string Parse(std::string_view text, LayerTable& out) {
  // With exceptions turned off, malformed text comes back as a discarded value, which the next
  // line tests.
  nlohmann::json j = nlohmann::json::parse(text, nullptr, false, true);  // comments allowed
  if (j.is_discarded() || !j.is_object()) return "not a JSON object";
  // An error returned after this point leaves `out` half filled, so it may be used only when the
  // result is "".
  out.Reset();
  auto layers = j.find("layers");
  if (layers == j.end() || !layers->is_array()) return "\"layers\" must be an array of names";
  if (layers->size() > static_cast<size_t>(Layers::kMaxLayers)) return "more than 32 layers";
  for (size_t i = 0; i < layers->size(); ++i) {
    if (!(*layers)[i].is_string()) return "layer " + std::to_string(i) + " is not a string";
    std::string name = (*layers)[i].get<std::string>();
    // Empty names may repeat, as they just keep an index free: ["Default", "", "Water"] puts Water
    // at 2.
    if (!name.empty())
      for (size_t k = 0; k < i; ++k)
        if (out.names[k] == name) return "layer \"" + name + "\" appears twice";
    out.names[i] = name;
  }
  // An empty array passes, because Reset already named layer 0.
  if (out.names[0] != "Default") return "layer 0 must be \"Default\"";
  // Sets `idx` only on success. An empty name is refused, or it would match the first unnamed
  // slot.
  auto index = [&](const nlohmann::json& v, int& idx) -> std::string {
    if (!v.is_string()) return "layer names must be strings";
    std::string n = v.get<std::string>();
    for (int k = 0; k < Layers::kMaxLayers; ++k)
      if (!n.empty() && out.names[static_cast<size_t>(k)] == n) {
        idx = k;
        return "";
      }
    return "unknown layer \"" + n + "\"";
  };
  if (auto ig = j.find("ignoreCollisions"); ig != j.end()) {
    if (!ig->is_array()) return "\"ignoreCollisions\" must be an array of [layer, layer] pairs";
    for (auto& pair : *ig) {
      if (!pair.is_array() || pair.size() != 2) return "\"ignoreCollisions\" entries must be [layer, layer]";
      int a = 0, b = 0;
      if (auto e = index(pair[0], a); !e.empty()) return e;
      if (auto e = index(pair[1], b); !e.empty()) return e;
      // For the pair 2 and 5, row 2 loses bit 5 (0x20) and row 5 loses bit 2 (0x4).
      out.matrix[static_cast<size_t>(a)] &= ~(1u << b);
      out.matrix[static_cast<size_t>(b)] &= ~(1u << a);
    }
  }
  if (auto ex = j.find("defaultMaskExcludes"); ex != j.end()) {
    if (!ex->is_array()) return "\"defaultMaskExcludes\" must be an array of layer names";
    for (auto& n : *ex) {
      int a = 0;
      if (auto e = index(n, a); !e.empty()) return e;
      out.defaultQueryMask &= ~(1u << a);
    }
  }
  return "";
}

}  // namespace

bool Layers::LoadFromText(std::string_view json, std::string_view sourceName) {
  LayerTable parsed;
  std::string err = Parse(json, parsed);
  LayerTable& t = Table();
  // Counted on from the live table: `parsed` starts at 1 again, and copying that value could hide
  // the change from a world that compares revisions.
  uint64_t rev = t.revision + 1;
  if (!err.empty()) {
    Log::Error("{}: {}; using the built-in layer table (\"Default\" only)", sourceName, err);
    t.Reset();
    t.revision = rev;
    return false;
  }
  t = parsed;
  t.revision = rev;
  return true;
}

bool Layers::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    Log::Error("{}: cannot open the physics settings; using the built-in layer table (\"Default\" only)", path);
    ResetToDefault();
    return false;
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  return LoadFromText(ss.str(), path);
}

void Layers::ResetToDefault() {
  LayerTable& t = Table();
  uint64_t rev = t.revision + 1;
  t.Reset();
  t.revision = rev;
}

int Layers::NameToIndex(std::string_view name) {
  // Unnamed slots hold "", so without this test an empty name would find one of them.
  if (name.empty()) return -1;
  const LayerTable& t = Table();
  for (int i = 0; i < kMaxLayers; ++i)
    if (t.names[static_cast<size_t>(i)] == name) return i;
  return -1;
}

std::string Layers::IndexToName(int index) { return Valid(index) ? Table().names[static_cast<size_t>(index)] : ""; }

uint32_t Layers::GetMask(std::initializer_list<std::string_view> names) {
  uint32_t mask = 0;
  for (std::string_view n : names) {
    int i = NameToIndex(n);
    if (i < 0)
      Log::Warning("Layers::GetMask: no layer named \"{}\"", n);
    else
      mask |= 1u << i;
  }
  return mask;
}

bool Layers::ShouldCollide(int a, int b) {
  if (!Valid(a) || !Valid(b)) return false;
  return (Table().matrix[static_cast<size_t>(a)] >> b) & 1u;
}

// Raises the revision even when the bit already had the wanted value; an index out of range
// changes nothing.
void Layers::SetCollision(int a, int b, bool collide) {
  if (!Valid(a) || !Valid(b)) return;
  LayerTable& t = Table();
  if (collide) {
    t.matrix[static_cast<size_t>(a)] |= 1u << b;
    t.matrix[static_cast<size_t>(b)] |= 1u << a;
  } else {
    t.matrix[static_cast<size_t>(a)] &= ~(1u << b);
    t.matrix[static_cast<size_t>(b)] &= ~(1u << a);
  }
  ++t.revision;
}

uint32_t Layers::CollisionMask(int layer) { return Valid(layer) ? Table().matrix[static_cast<size_t>(layer)] : 0u; }

uint32_t Layers::DefaultQueryMask() { return Table().defaultQueryMask; }

uint64_t Layers::Revision() { return Table().revision; }

}  // namespace zb
