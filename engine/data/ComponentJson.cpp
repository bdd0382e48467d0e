#include "engine/data/ComponentJson.h"

#include <nlohmann/json.hpp>

#include <vector>

#include "engine/core/ComponentLookup.h"

namespace zb {

namespace {

// Ordered, so the output lists fields as Reflect() does.
using json = nlohmann::ordered_json;

/// Walks Reflect() and writes each value where the reader would find it;
/// inside a list the current target is the list's element slot.
class JsonFieldWriter final : public FieldVisitor {
 public:
  json out = json::object();

  void Field(std::string_view name, bool& v) override { Put(name, v); }
  void Field(std::string_view name, int& v) override { Put(name, v); }
  void Field(std::string_view name, float& v) override { Put(name, v); }
  void Field(std::string_view name, std::string& v) override { Put(name, v); }
  void Field(std::string_view name, Vector2& v) override { Put(name, json::array({v.x, v.y})); }
  void Field(std::string_view name, Vector3& v) override { Put(name, json::array({v.x, v.y, v.z})); }
  void Field(std::string_view name, Quaternion& v) override { Put(name, json::array({v.x, v.y, v.z, v.w})); }
  void Field(std::string_view name, Color& v) override { Put(name, json::array({v.r, v.g, v.b, v.a})); }
  void RefField(std::string_view name, RefBinding) override {
    // Skipped, but a list of references still needs its slot filled so the
    // list keeps its length; the reader would reject it, so mark the list.
    if (!m_lists.empty()) m_skippedRefInList = true;
    (void)name;
  }
  void ListField(std::string_view name, ListBinding binding) override {
    json list = json::array();
    m_lists.push_back(&list);
    bool outerSkipped = m_skippedRefInList;
    m_skippedRefInList = false;
    size_t n = binding.size();
    for (size_t i = 0; i < n; ++i) binding.element(*this, i);
    m_lists.pop_back();
    bool drop = m_skippedRefInList;
    m_skippedRefInList = outerSkipped || drop;
    if (!drop) Put(name, std::move(list));
  }
  using FieldVisitor::Field;

 private:
  void Put(std::string_view name, json v) {
    if (m_lists.empty())
      out[std::string(name)] = std::move(v);
    else
      m_lists.back()->push_back(std::move(v));
  }
  std::vector<json*> m_lists;
  bool m_skippedRefInList = false;
};

}  // namespace

std::string ComponentJson::Write(Component& c, int indent) {
  JsonFieldWriter w;
  c.Reflect(w);
  json doc = json::object();
  doc["type"] = c.TypeName();
  for (auto& [k, v] : w.out.items()) doc[k] = v;
  return doc.dump(indent);
}

}  // namespace zb
