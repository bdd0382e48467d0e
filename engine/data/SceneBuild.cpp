/*
 * Turns a scene file or a named prefab into dormant GameObjects, a bounded amount of work at a
 * time. Step() drives it: JSON is expanded into a tree of Node records with prefabs inlined,
 * components are built and their fields read, references are matched to nodes, and only then are
 * GameObjects created and references bound. A mistake found before creation therefore leaves no
 * new objects in the world. Values carry the index of the Scope they came from, which decides
 * where ids and paths are looked up and which file an error names. Fail() keeps the first error
 * and ends the build.
 */
#include "engine/data/SceneBuild.h"

#include <algorithm>
#include <cassert>

#include "engine/core/Behaviour.h"
#include "engine/core/ObjectPath.h"
#include "engine/core/World.h"
#include "engine/data/AssetPaths.h"
#include "engine/data/ComponentRegistry.h"

namespace zb {

using nlohmann::json;

namespace {
// A scene deeper than this is a broken file, not a design.
constexpr int kMaxObjectDepth = 128;
// Needed besides the depth limit: a prefab whose root is itself a prefab instance is expanded at
// the same object depth, so such a chain would not be stopped by kMaxObjectDepth.
constexpr size_t kMaxPrefabNesting = 32;

bool IsOneOf(std::string_view key, std::initializer_list<std::string_view> keys) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}
}  // namespace

// =============================================================================
// Loader state
// =============================================================================

std::filesystem::path SceneLoaderImpl::Root() const { return root.empty() ? AssetPaths::Root() : root; }

// Returns null and sets `error` on malformed text; on success `error` is left as it was.
std::shared_ptr<const json> SceneLoaderImpl::Parse(const std::string& text, std::string& error) {
  try {
    // Comments are allowed: designers annotate scenes.
    return std::make_shared<const json>(json::parse(text, nullptr, true, true));
  } catch (const json::parse_error& e) {
    size_t line = 1, column = 1;
    for (size_t i = 0; i + 1 < e.byte && i < text.size(); ++i) {
      if (text[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    std::string what = e.what();
    // The library's message starts with its own exception id and position; everything up to the ":
    // " after "column" is cut because the position is written anew below. If that pattern is not
    // found, the whole message is kept.
    size_t at = what.find("column");
    at = at == std::string::npos ? std::string::npos : what.find(": ", at);
    std::string detail = at == std::string::npos ? what : what.substr(at + 2);
    error = "malformed JSON at line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + detail;
    return nullptr;
  }
}

std::shared_ptr<const json> SceneLoaderImpl::ReadDocument(const std::string& relative, std::string& error) const {
  std::string text;
  if (!AssetPaths::ReadText(Root(), relative, text, error)) return nullptr;
  return Parse(text, error);
}

// Only successful parses are cached, so a prefab that failed to load is read from disk again at
// the next request. The shared pointer lets a build keep its document whatever later happens to
// the cache entry.
std::shared_ptr<const json> SceneLoaderImpl::Prefab(const std::string& name, std::string& error) {
  if (auto it = prefabCache.find(name); it != prefabCache.end()) return it->second;
  auto doc = ReadDocument("prefabs/" + name + ".json", error);
  if (doc) prefabCache.emplace(name, doc);
  return doc;
}

// =============================================================================
// Build tree
// =============================================================================

struct SceneBuild::Scope {
  std::string file;                               ///< "scenes/Menu.json", "prefabs/cu_cat.json"
  bool prefab = false;                            ///< paths start at `root`, not at the scene's top level
  Node* root = nullptr;                           ///< the prefab's root object
  std::map<std::string, Node*, std::less<>> ids;  ///< "id" values declared in this file
  std::string via;                                ///< where this prefab was instanced, for messages
};

// One component to build. `scope` names the file that added it, while entries in `fields` carry
// their own scope, since an override may come from another file. An unset `enabled` leaves the
// state the component was created with.
struct SceneBuild::Comp {
  std::string type;
  int scope = 0;
  std::optional<bool> enabled;
  FieldSources fields;
  std::unique_ptr<Component> built;
};

// One object to create, in plain data. Nodes live behind unique_ptr, so the raw pointers held by
// parents, id maps, m_order and m_refs stay valid while the vectors grow. `go` stays null until
// CreateNode runs.
struct SceneBuild::Node {
  std::string name = "GameObject";
  std::string tag = "Untagged";
  int layer = 0;
  bool active = true;
  int scope = 0;
  Node* parent = nullptr;
  FieldSources transform;  ///< "Position", "Rotation", "Scale" as Transform reflects them
  Vector3 position;
  Quaternion rotation;
  Vector3 scale = Vector3::One();
  std::vector<Comp> comps;
  std::vector<std::unique_ptr<Node>> children;
  GameObject* go = nullptr;
};

// A reference field found while reading a component. `target` is filled by CheckReferenceTargets
// and remains null for a reference that is meant to be empty; `owner` and `component` serve the
// error messages.
struct SceneBuild::RefUse {
  PendingRef ref;
  Node* owner = nullptr;
  std::string component;
  Node* target = nullptr;
};

// The loader, world and target scene are held by reference and must outlive the build. Nothing is
// read or parsed until the first Step().
SceneBuild::SceneBuild(SceneLoaderImpl& loader, World& world, Scene& target, std::string file,
                       std::optional<std::string> text)
    : m_loader(loader),
      m_world(world),
      m_target(target),
      m_mode(Mode::Scene),
      m_file(std::move(file)),
      m_text(std::move(text)) {}

SceneBuild::SceneBuild(SceneLoaderImpl& loader, World& world, Scene& target, std::string prefabName)
    : m_loader(loader), m_world(world), m_target(target), m_mode(Mode::Prefab), m_file(std::move(prefabName)) {}

// Defined here because Node, Scope, Comp and RefUse are incomplete in the header, and destroying
// the unique_ptr members needs the full types.
SceneBuild::~SceneBuild() = default;

// =============================================================================
// Messages
// =============================================================================

std::string SceneBuild::NodePath(const Node* node) {
  std::string p;
  for (const Node* n = node; n; n = n->parent) p = p.empty() ? n->name : n->name + "/" + p;
  return p;
}

// Returns false in each case, so callers can write "return Fail(...)". Later errors are dropped in
// favour of the first. Moving to Stage::Done stops further work, which means that Done() is also
// true for a failed build and Failed() has to be checked as well. `scope` must index an existing
// entry of m_scopes; Parse adds scope 0 before anything can fail.
bool SceneBuild::Fail(int scope, const Node* node, std::string_view field, std::string_view message) {
  if (m_failed) return false;
  const Scope& s = *m_scopes[static_cast<size_t>(scope)];
  std::string e = s.file + ": ";
  if (node) e += "object \"" + NodePath(node) + "\": ";
  if (!field.empty()) e += "field \"" + std::string(field) + "\": ";
  e += message;
  if (!s.via.empty()) e += " (" + s.via + ")";
  m_error = std::move(e);
  m_failed = true;
  m_stage = Stage::Done;
  return false;
}

// =============================================================================
// Stage 1: parse and expand
// =============================================================================

void SceneBuild::Parse() {
  auto scope = std::make_unique<Scope>();
  if (m_mode == Mode::Prefab) {
    scope->file = "prefabs/" + m_file + ".json";
    m_scopes.push_back(std::move(scope));
    // A run-time instance takes the same route as one written in a file: an entry holding just the
    // prefab name is made up and expanded in scope 0.
    m_synthetic = json::object({{"prefab", m_file}});
    if (!ExpandEntry(m_synthetic, 0, nullptr, m_roots, 0, nullptr)) return;
  } else {
    scope->file = m_file;
    m_scopes.push_back(std::move(scope));
    std::string error;
    if (m_text) {
      m_doc = SceneLoaderImpl::Parse(*m_text, error);
      // The parsed document holds its own strings, so the source text can be freed early.
      m_text.reset();
    } else {
      m_doc = m_loader.ReadDocument(m_file, error);
    }
    if (!m_doc) {
      Fail(0, nullptr, {}, error);
      return;
    }
    if (!m_doc->is_object()) {
      Fail(0, nullptr, {}, "a scene file is an object {\"objects\": [...]}, got " + JsonFieldReader::Describe(*m_doc));
      return;
    }
    for (auto& [key, value] : m_doc->items())
      if (key != "objects") {
        Fail(0, nullptr, key, "unknown key in a scene file (expected \"objects\")");
        return;
      }
    auto it = m_doc->find("objects");
    // "objects" may be absent: a file holding just {} gives an empty scene, not an error.
    if (it != m_doc->end()) {
      if (!it->is_array()) {
        Fail(0, nullptr, "objects", "expected a list of objects, got " + JsonFieldReader::Describe(*it));
        return;
      }
      for (const json& entry : *it)
        if (!ExpandEntry(entry, 0, nullptr, m_roots, 0, nullptr)) return;
    }
  }
  CollectNodes();
  m_stage = Stage::Fill;
}

// Flattens the tree depth first without recursion. Pushing in reverse makes the first sibling pop
// first: roots A (with children B and C) and D give A, B, C, D. CreateNode depends on a parent
// standing before its children.
void SceneBuild::CollectNodes() {
  m_order.clear();
  std::vector<Node*> stack;
  for (auto it = m_roots.rbegin(); it != m_roots.rend(); ++it) stack.push_back(it->get());
  while (!stack.empty()) {
    Node* n = stack.back();
    stack.pop_back();
    m_order.push_back(n);
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(it->get());
  }
  m_nodeCount = m_order.size();
}

// Appends the node for one entry, with its subtree, to `into`. On failure the error is already
// recorded and partly built nodes may remain in `into`; they are plain data and go away with the
// build.
bool SceneBuild::ExpandEntry(const json& entry, int scope, Node* parent, std::vector<std::unique_ptr<Node>>& into,
                             int depth, const std::string* nameOverride) {
  // Top-level entries have depth 0, so depth 128 is still accepted and 129 fails. This also bounds
  // the recursion.
  if (depth > kMaxObjectDepth) return Fail(scope, parent, {}, "objects are nested too deeply");
  if (!entry.is_object())
    return Fail(scope, parent, {}, "an object entry must be a JSON object, got " + JsonFieldReader::Describe(entry));
  if (entry.contains("prefab")) return ExpandInstance(entry, scope, parent, into, depth);

  auto owned = std::make_unique<Node>();
  Node* node = owned.get();
  node->scope = scope;
  node->parent = parent;
  // The node is stored and linked to its parent before its keys are checked, so error messages can
  // show its path and the tree owns it on an early return.
  into.push_back(std::move(owned));
  if (auto it = entry.find("name"); it != entry.end()) {
    if (!it->is_string() || it->get_ref<const std::string&>().empty())
      return Fail(scope, node, "name", "expected a non-empty string, got " + JsonFieldReader::Describe(*it));
    node->name = it->get<std::string>();
  }
  if (nameOverride) node->name = *nameOverride;

  // ApplyObjectKey passes over keys it does not know, so misspelt keys have to be caught here
  // first.
  for (auto& [key, value] : entry.items()) {
    if (IsOneOf(key, {"name", "components", "children"})) continue;
    if (key == "overrides") return Fail(scope, node, key, "\"overrides\" belongs to prefab instances (add \"prefab\")");
    if (!IsOneOf(key, {"id", "tag", "layer", "active", "transform"}))
      return Fail(scope, node, key,
                  "unknown object key (expected name, id, tag, layer, active, transform, components, children, "
                  "prefab)");
  }
  if (!ApplyObjectKeys(entry, scope, *node, false)) return false;
  if (auto it = entry.find("components"); it != entry.end() && !AddComponents(*it, scope, *node)) return false;
  if (auto it = entry.find("children"); it != entry.end()) {
    if (!it->is_array())
      return Fail(scope, node, "children", "expected a list of objects, got " + JsonFieldReader::Describe(*it));
    for (const json& child : *it)
      if (!ExpandEntry(child, scope, node, node->children, depth + 1, nullptr)) return false;
  }
  return true;
}

// Expands the prefab's document into one root node and then layers the instancing entry on top.
// The document is expanded in a new scope, the entry's own content in the scope of the file that
// contains it.
bool SceneBuild::ExpandInstance(const json& entry, int scope, Node* parent, std::vector<std::unique_ptr<Node>>& into,
                                int depth) {
  // The const operator[] of the JSON library requires the key to exist; ExpandEntry comes here
  // only after finding "prefab".
  const json& p = entry["prefab"];
  if (!p.is_string())
    return Fail(scope, parent, "prefab", "expected a prefab name, got " + JsonFieldReader::Describe(p));
  std::string prefab = p.get<std::string>();
  std::string name;  // the instance's own name, else the prefab root's, else the prefab's
  if (auto it = entry.find("name"); it != entry.end()) {
    if (!it->is_string() || it->get_ref<const std::string&>().empty())
      return Fail(scope, parent, "name", "expected a non-empty string, got " + JsonFieldReader::Describe(*it));
    name = it->get<std::string>();
  }
  if (name.empty()) name = prefab;
  std::string where = (parent ? NodePath(parent) + "/" : std::string()) + name;
  const std::string& file = m_scopes[static_cast<size_t>(scope)]->file;
  auto failHere = [&](std::string_view field, const std::string& message) {
    // The instance node does not exist yet; name it by its would-be path.
    Node wouldBe;
    wouldBe.name = name;
    wouldBe.parent = parent;
    return Fail(scope, &wouldBe, field, message);
  };
  for (auto& [key, value] : entry.items())
    if (!IsOneOf(key, {"prefab", "name", "id", "tag", "layer", "active", "transform", "overrides", "components",
                       "children"}))
      return failHere(key,
                      "unknown prefab instance key (expected prefab, name, id, tag, layer, active, transform, "
                      "overrides, components, children)");
  // The name is checked before it is put into a file path or given to the loader.
  if (!AssetPaths::IsSafeRelative(prefab))
    return failHere("prefab",
                    "bad prefab name " + AssetPaths::Quote(prefab) + " (a name inside assets/prefabs, without .json)");
  // The stack holds only prefabs still being expanded, so using one twice side by side is fine. If
  // A contains B and B contains A, the stack is A, B when A turns up again, and the message reads
  // "A -> B -> A".
  if (std::find(m_prefabStack.begin(), m_prefabStack.end(), prefab) != m_prefabStack.end()) {
    std::string chain;
    for (auto& s : m_prefabStack) chain += s + " -> ";
    return failHere("prefab", "prefab loop: " + chain + prefab);
  }
  if (m_prefabStack.size() >= kMaxPrefabNesting) return failHere("prefab", "prefabs are nested too deeply");
  std::string error;
  auto doc = m_loader.Prefab(prefab, error);
  if (!doc) return failHere("prefab", "prefab \"" + prefab + "\" cannot be loaded: " + error);
  // Field sources are pointers into this document and are read in later steps, so the build must
  // hold it until then.
  m_keepAlive.push_back(doc);
  // Without a name in the entry, a valid root name from the prefab replaces the fallback. `where`
  // is rebuilt so that messages show the name the object gets.
  if (!entry.contains("name") && doc->is_object())
    if (auto it = doc->find("name");
        it != doc->end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
      name = it->get<std::string>();
      where = (parent ? NodePath(parent) + "/" : std::string()) + name;
    }

  auto inner = std::make_unique<Scope>();
  inner->file = "prefabs/" + prefab + ".json";
  inner->prefab = true;
  // A run-time instantiation has no instancing file to point at.
  bool instancedByFile = !(m_mode == Mode::Prefab && scope == 0);
  if (instancedByFile) {
    // Builds the trail from the innermost instance outwards, for example: in prefab instance
    // "Room/Lamp/Bulb" of prefabs/lamp.json, in prefab instance "Room/Lamp" of scenes/Menu.json.
    inner->via = "in prefab instance \"" + where + "\" of " + file;
    const Scope& outer = *m_scopes[static_cast<size_t>(scope)];
    if (!outer.via.empty()) inner->via += ", " + outer.via;
  }
  // Each instance gets a scope of its own, even for the same prefab. Two instances that both
  // declare the id "head" therefore do not clash, and a reference inside one finds its own head.
  int innerScope = static_cast<int>(m_scopes.size());
  m_scopes.push_back(std::move(inner));

  [[maybe_unused]] size_t before = into.size();  // checked only by the assert
  m_prefabStack.push_back(prefab);
  // `depth` is passed on unchanged because the prefab's root takes the place of the entry and adds
  // no level.
  bool ok = ExpandEntry(*doc, innerScope, parent, into, depth, &name);
  m_prefabStack.pop_back();
  if (!ok) return false;
  assert(into.size() == before + 1 && "a prefab expands to one root");
  Node* root = into.back().get();
  // The root is known only after expansion. That is early enough, since paths are first looked up
  // in CheckReferenceTargets.
  m_scopes[static_cast<size_t>(innerScope)]->root = root;

  // The instance's own keys win over the prefab root's, in the instancing file's scope.
  if (!ApplyObjectKeys(entry, scope, *root, false)) return false;
  // Overrides run before the entry's own components and children are added, so they can reach only
  // what the prefab brought. They run after the entry's object keys, so an override of the root
  // wins over the same key on the instance.
  if (auto it = entry.find("overrides"); it != entry.end() && !ApplyOverrides(*it, scope, *root)) return false;
  if (auto it = entry.find("components"); it != entry.end() && !AddComponents(*it, scope, *root)) return false;
  if (auto it = entry.find("children"); it != entry.end()) {
    if (!it->is_array())
      return Fail(scope, root, "children", "expected a list of objects, got " + JsonFieldReader::Describe(*it));
    for (const json& child : *it)
      if (!ExpandEntry(child, scope, root, root->children, depth + 1, nullptr)) return false;
  }
  return true;
}

// Accepts an integer index or a name. A fraction such as 3.0 is neither and is rejected. With no
// resolver set, "Default" is the only known name and maps to 0; a resolver's answer is
// range-checked too, so a negative result counts as unknown.
bool SceneBuild::ReadLayer(const json& v, int scope, Node& node) {
  int layer = -1;
  if (v.is_number_integer()) {
    auto i = v.get<int64_t>();
    if (i < 0 || i > SceneLoader::kMaxLayer)
      return Fail(scope, &node, "layer", "layer index " + std::to_string(i) + " out of range 0..31");
    layer = static_cast<int>(i);
  } else if (v.is_string()) {
    const std::string& name = v.get_ref<const std::string&>();
    layer = m_loader.layers ? m_loader.layers(name) : (name == "Default" ? 0 : -1);
    if (layer < 0 || layer > SceneLoader::kMaxLayer)
      return Fail(scope, &node, "layer", "unknown layer \"" + name + "\"");
  } else {
    return Fail(scope, &node, "layer", "expected a layer name or index, got " + JsonFieldReader::Describe(v));
  }
  node.layer = layer;
  return true;
}

// Ids are unique per scope, not globally. One node can have an id in the prefab's scope and
// another in the instancing file's, each visible only to references from that scope. emplace does
// not replace an entry, so on a duplicate `it` points at the first holder for the message.
bool SceneBuild::RegisterId(const json& v, int scope, Node& node) {
  if (!v.is_string() || v.get_ref<const std::string&>().empty())
    return Fail(scope, &node, "id", "expected a non-empty string, got " + JsonFieldReader::Describe(v));
  auto& ids = m_scopes[static_cast<size_t>(scope)]->ids;
  const std::string& id = v.get_ref<const std::string&>();
  auto [it, inserted] = ids.emplace(id, &node);
  if (!inserted)
    return Fail(scope, &node, "id", "id \"" + id + "\" is already used by \"" + NodePath(it->second) + "\"");
  return true;
}

bool SceneBuild::ApplyObjectKeys(const json& entry, int scope, Node& node, bool isOverride) {
  for (auto& [key, value] : entry.items())
    if (!ApplyObjectKey(key, value, scope, node, isOverride)) return false;
  return true;
}

// Unhandled keys succeed silently because the callers have already checked them. "name" is acted
// on only for overrides; otherwise ExpandEntry or ExpandInstance has dealt with it.
bool SceneBuild::ApplyObjectKey(const std::string& key, const json& value, int scope, Node& node, bool isOverride) {
  if (key == "name" && isOverride) {
    if (!value.is_string() || value.get_ref<const std::string&>().empty())
      return Fail(scope, &node, "name", "expected a non-empty string, got " + JsonFieldReader::Describe(value));
    node.name = value.get<std::string>();
  } else if (key == "id") {
    return RegisterId(value, scope, node);
  } else if (key == "tag") {
    if (!value.is_string() || value.get_ref<const std::string&>().empty())
      return Fail(scope, &node, "tag", "expected a non-empty string, got " + JsonFieldReader::Describe(value));
    node.tag = value.get<std::string>();
  } else if (key == "layer") {
    return ReadLayer(value, scope, node);
  } else if (key == "active") {
    if (!value.is_boolean())
      return Fail(scope, &node, "active", "expected true or false, got " + JsonFieldReader::Describe(value));
    node.active = value.get<bool>();
  } else if (key == "transform") {
    if (!value.is_object())
      return Fail(scope, &node, "transform",
                  "expected {\"position\": [..], \"rotation\": [..], \"scale\": [..]}, got " +
                      JsonFieldReader::Describe(value));
    // Values are not read yet, only noted with their scope under the names Transform reflects.
    // Only keys that are present are noted, so an instance giving just "position" adds no rotation
    // or scale of its own.
    for (auto& [tk, tv] : value.items()) {
      const char* field = tk == "position"   ? "Position"
                          : tk == "rotation" ? "Rotation"
                          : tk == "scale"    ? "Scale"
                                             : nullptr;
      if (!field)
        return Fail(scope, &node, "transform." + tk, "unknown transform key (expected position, rotation, scale)");
      SetFieldSource(node.transform, field, {&tv, scope});
    }
  }
  return true;
}

bool SceneBuild::ApplyOverrides(const json& overrides, int scope, Node& root) {
  if (!overrides.is_object())
    return Fail(scope, &root, "overrides",
                "expected {\"Child/Path\": {\"ComponentType\": {\"Field\": value}}}, got " +
                    JsonFieldReader::Describe(overrides));
  for (auto& [path, changes] : overrides.items()) {
    const std::optional<ObjectPath> p = ObjectPath::Parse(path);
    // The walk uses names as they stand at that moment, so an override that renames an object
    // changes the path by which later keys find it or its children.
    Node* target = p ? p->Walk(&root, [](Node& n, std::string_view name) { return Child(n, name); }) : nullptr;
    if (!target) return Fail(scope, &root, "overrides", "no object \"" + path + "\" in this prefab instance");
    if (!changes.is_object())
      return Fail(scope, target, "overrides",
                  "expected an object of changes, got " + JsonFieldReader::Describe(changes));
    for (auto& [keyRef, value] : changes.items()) {
      const std::string& key = keyRef;  // a plain reference: lambdas below capture it
      if (IsOneOf(key, {"name", "id", "tag", "layer", "active", "transform"})) {
        if (!ApplyObjectKey(key, value, scope, *target, true)) return false;
        continue;
      }
      // Matches the first component of that type, so with two of the same type on one object the
      // second cannot be reached by an override.
      auto comp =
          std::find_if(target->comps.begin(), target->comps.end(), [&](const Comp& c) { return c.type == key; });
      if (comp == target->comps.end())
        return Fail(scope, target, key, "no " + key + " component on this object to override");
      if (!value.is_object())
        return Fail(scope, target, key, "expected {\"Field\": value}, got " + JsonFieldReader::Describe(value));
      for (auto& [field, fv] : value.items()) {
        if (field == "enabled") {
          if (!fv.is_boolean())
            return Fail(scope, target, key + ".enabled",
                        "expected true or false, got " + JsonFieldReader::Describe(fv));
          comp->enabled = fv.get<bool>();
          continue;
        }
        // The value keeps the overriding file's scope, so a reference written in an override is
        // looked up among that file's ids and paths, not the prefab's.
        SetFieldSource(comp->fields, field, {&fv, scope});
      }
    }
  }
  return true;
}

// Checks types and records sources; no component is created until FillNode. Components keep their
// order in the list, and a type may occur more than once.
bool SceneBuild::AddComponents(const json& list, int scope, Node& node) {
  if (!list.is_array())
    return Fail(scope, &node, "components", "expected a list of components, got " + JsonFieldReader::Describe(list));
  for (const json& c : list) {
    if (!c.is_object())
      return Fail(scope, &node, "components",
                  "a component is an object {\"type\": ...}, got " + JsonFieldReader::Describe(c));
    auto t = c.find("type");
    if (t == c.end() || !t->is_string())
      return Fail(scope, &node, "components", "a component needs \"type\": \"TypeName\"");
    std::string type = t->get<std::string>();
    if (type == "Transform")
      return Fail(scope, &node, type, "the transform is set with the object's \"transform\" key");
    if (!m_loader.registry->Has(type)) return Fail(scope, &node, type, "unknown component type \"" + type + "\"");
    Comp comp;
    comp.type = type;
    comp.scope = scope;
    for (auto& [key, value] : c.items()) {
      if (key == "type") continue;
      if (key == "enabled") {
        if (!value.is_boolean())
          return Fail(scope, &node, type + ".enabled",
                      "expected true or false, got " + JsonFieldReader::Describe(value));
        comp.enabled = value.get<bool>();
        continue;
      }
      SetFieldSource(comp.fields, key, {&value, scope});
    }
    node.comps.push_back(std::move(comp));
  }
  return true;
}

// =============================================================================
// Lookups
// =============================================================================

SceneBuild::Node* SceneBuild::Child(const Node& node, std::string_view name) {
  if (name.empty()) return nullptr;
  for (auto& c : node.children)
    if (c->name == name) return c.get();
  return nullptr;
}

// Returns null for an invalid path or one that leads nowhere.
SceneBuild::Node* SceneBuild::FindByPath(int scope, std::string_view path) const {
  const Scope& s = *m_scopes[static_cast<size_t>(scope)];
  const std::optional<ObjectPath> p = ObjectPath::Parse(path);
  if (!p) return nullptr;
  auto child = [](Node& n, std::string_view name) { return Child(n, name); };
  // In a prefab paths start at its root ("." is the root itself); in a scene
  // the first part names a root object.
  if (s.prefab) return p->Walk(s.root, child);
  if (p->IsSelf()) return nullptr;
  // For "Canvas/Panel" the root Canvas matches the first part and the walk goes on from part 1,
  // Panel. Only the first root of that name is tried, even if a later one has a matching child.
  for (auto& r : m_roots)
    if (r->name == p->Parts().front()) return p->Walk(r.get(), child, 1);
  return nullptr;
}

// =============================================================================
// Stages 2-4: fill, create, resolve
// =============================================================================

bool SceneBuild::FillNode(Node& node) {
  if (!node.transform.empty()) {
    // Read through Transform::Reflect so files and overrides use one format.
    Transform scratch;
    JsonFieldReader r(node.transform);
    if (!r.Read(scratch)) {
      std::string field = r.ErrorField();
      // Reflected names start with a capital, file keys do not; lowering the first letter turns
      // "Position" into "transform.position", as written in the file.
      if (!field.empty()) field[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(field[0])));
      return Fail(r.ErrorScope(), &node, "transform." + field, r.ErrorMessage());
    }
    node.position = scratch.localPosition();
    node.rotation = scratch.localRotation();
    node.scale = scratch.localScale();
  }
  for (Comp& c : node.comps) {
    c.built = m_loader.registry->Create(c.type);
    if (!c.built) return Fail(c.scope, &node, c.type, "component type \"" + c.type + "\" could not be created");
    if (c.enabled) {
      auto* b = dynamic_cast<Behaviour*>(c.built.get());
      if (!b) return Fail(c.scope, &node, c.type + ".enabled", "only behaviours can be disabled");
      b->SetEnabled(*c.enabled);
    }
    JsonFieldReader r(c.fields);
    // The error scope comes from the reader, so a bad override is reported against the file that
    // wrote it and not against the prefab.
    if (!r.Read(*c.built)) return Fail(r.ErrorScope(), &node, c.type + "." + r.ErrorField(), r.ErrorMessage());
    for (PendingRef& p : r.Refs()) {
      RefUse use;
      use.ref = std::move(p);
      use.owner = &node;
      use.component = c.type;
      m_refs.push_back(std::move(use));
    }
  }
  return true;
}

// Matches each reference to a node, not yet to a GameObject, so that a dangling one fails the
// build before Create starts. An empty reference is skipped and keeps a null target.
bool SceneBuild::CheckReferenceTargets() {
  for (RefUse& u : m_refs) {
    const RefTarget& to = u.ref.target;
    if (to.kind == RefTarget::Kind::None) continue;
    const Scope& s = *m_scopes[static_cast<size_t>(u.ref.scope)];
    if (to.kind == RefTarget::Kind::Id) {
      auto it = s.ids.find(to.text);
      u.target = it == s.ids.end() ? nullptr : it->second;
    } else {
      u.target = FindByPath(u.ref.scope, to.text);
    }
    if (!u.target) {
      std::string what = to.kind == RefTarget::Kind::Id ? "no object with id \"" + to.text + "\""
                                                        : "no object at path \"" + to.text + "\"";
      return Fail(u.ref.scope, u.owner, u.component + "." + u.ref.field,
                  "dangling reference: " + what + (s.prefab ? " in this prefab" : " in this scene"));
    }
  }
  return true;
}

// Requires the parent's `go` to be set, which the order of m_order ensures. The pose is local, so
// it is applied relative to that parent.
void SceneBuild::CreateNode(Node& node) {
  Transform* parent = node.parent ? node.parent->go->transform() : nullptr;
  GameObject* go = m_world.CreateDormant(m_target, node.name, parent);
  node.go = go;
  go->tag = node.tag;
  go->SetLayer(node.layer);
  go->SetActive(node.active);  // dormant: only records the flag
  go->transform()->SetLocalPosition(node.position);
  go->transform()->SetLocalRotation(node.rotation);
  go->transform()->SetLocalScale(node.scale);
  // Ownership moves to the GameObject and `built` is null afterwards, so a node can be created
  // only once.
  for (Comp& c : node.comps) go->AttachComponent(std::move(c.built));
}

// Runs once all objects have their components, because a reference may ask for a component on any
// of them. A failure here comes after creation, so the objects already exist; CreatedRoot() gives
// access to a prefab's root in that case.
bool SceneBuild::ResolveReferences() {
  for (RefUse& u : m_refs) {
    if (!u.target) {
      u.ref.binding.clear();
      continue;
    }
    if (!u.ref.binding.assign(u.target->go))
      return Fail(u.ref.scope, u.owner, u.component + "." + u.ref.field,
                  "object \"" + NodePath(u.target) + "\" has no " + u.ref.binding.typeName + " component");
  }
  return true;
}

// With 4 nodes the total is 10: Fill at cursor 2 gives 0.3, Create at cursor 2 gives 0.7 and
// Resolve 0.9. A failed build also reports 1, as its stage is Done.
float SceneBuild::Progress() const {
  if (m_stage == Stage::Done) return 1.0f;
  // Units: parse 1, fill one per node, create one per node, resolve 1.
  double total = 2.0 + 2.0 * static_cast<double>(m_nodeCount);
  double done = 0;
  switch (m_stage) {
    case Stage::Parse: done = 0; break;
    case Stage::Fill: done = 1.0 + static_cast<double>(m_cursor); break;
    case Stage::Create: done = 1.0 + static_cast<double>(m_nodeCount + m_cursor); break;
    case Stage::Resolve: done = 1.0 + 2.0 * static_cast<double>(m_nodeCount); break;
    case Stage::Done: done = total; break;
  }
  return static_cast<float>(done / total);
}

// Does work for one stage per call. Parse and Resolve each run whole; the budget limits only Fill
// and Create. Ten nodes with a budget of 4 take 1 + 3 + 3 + 1 = 8 calls, and an empty scene takes
// 4.
float SceneBuild::Step() {
  // At least one object is handled per call, so a setting of zero or less cannot stall the build.
  size_t budget = static_cast<size_t>(std::max(1, m_loader.objectsPerStep));
  switch (m_stage) {
    case Stage::Parse: Parse(); break;
    case Stage::Fill:
      for (size_t n = 0; n < budget && m_cursor < m_order.size() && !m_failed; ++n)
        if (!FillNode(*m_order[m_cursor++])) break;
      // The reference check needs every node filled, so it runs in the same call as the last one.
      // The cursor is then reset because Create walks m_order again from the start.
      if (!m_failed && m_cursor == m_order.size() && CheckReferenceTargets()) {
        m_stage = Stage::Create;
        m_cursor = 0;
      }
      break;
    case Stage::Create:
      for (size_t n = 0; n < budget && m_cursor < m_order.size(); ++n) CreateNode(*m_order[m_cursor++]);
      if (m_cursor == m_order.size()) m_stage = Stage::Resolve;
      break;
    case Stage::Resolve:
      if (ResolveReferences()) m_stage = Stage::Done;
      break;
    case Stage::Done: break;
  }
  return Progress();
}

// Null until the build has finished without error, so a half-built instance is not handed out as a
// result.
GameObject* SceneBuild::PrefabRoot() const {
  if (m_failed || m_stage != Stage::Done || m_roots.empty()) return nullptr;
  return m_roots.front()->go;
}

// Unlike PrefabRoot() this also answers for a failed build. It is null if the failure came before
// Create, since `go` is then still unset.
GameObject* SceneBuild::CreatedRoot() const { return m_roots.empty() ? nullptr : m_roots.front()->go; }

}  // namespace zb
