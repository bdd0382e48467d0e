#pragma once
// Internal to engine/data: the staged build behind SceneLoader (see
// SceneLoader.h for the stages) and the loader's shared state. Included only
// by data .cpp files; it pulls in nlohmann/json.

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/ComponentLookup.h"
#include "engine/core/SceneProvider.h"
#include "engine/data/JsonFieldReader.h"
#include "engine/data/SceneLoader.h"

namespace zb {

struct SceneLoaderImpl {
  ComponentRegistry* registry = nullptr;
  SceneLoader::LayerResolver layers;
  std::filesystem::path root;  ///< empty = AssetPaths::Root()
  int objectsPerStep = SceneLoader::kDefaultObjectsPerStep;
  std::map<std::string, std::shared_ptr<const nlohmann::json>, std::less<>> prefabCache;

  std::filesystem::path Root() const;
  /// Reads and parses `relative` below the assets folder.
  std::shared_ptr<const nlohmann::json> ReadDocument(const std::string& relative, std::string& error) const;
  /// A prefab document, from the cache or the file.
  std::shared_ptr<const nlohmann::json> Prefab(const std::string& name, std::string& error);
  /// Parses text; on failure `error` says where ("line 3, column 7: ...").
  static std::shared_ptr<const nlohmann::json> Parse(const std::string& text, std::string& error);
};

class SceneBuild final : public SceneBuildJob {
 public:
  enum class Mode { Scene, Prefab };

  /// A scene file: `file` is read in the first Step() unless `text` is given.
  SceneBuild(SceneLoaderImpl& loader, World& world, Scene& target, std::string file, std::optional<std::string> text);
  /// One instance of a prefab, built into `target` as a root.
  SceneBuild(SceneLoaderImpl& loader, World& world, Scene& target, std::string prefabName);
  ~SceneBuild() override;

  float Step() override;
  bool Done() const override { return m_stage == Stage::Done; }
  bool Failed() const override { return m_failed; }
  std::string Error() const override { return m_error; }

  /// The instance root of a prefab build (valid when done and not failed).
  GameObject* PrefabRoot() const;
  /// Objects this build created (for cleanup of a failed prefab build).
  GameObject* CreatedRoot() const;

 private:
  struct Node;
  struct Comp;
  struct Scope;
  struct RefUse;
  enum class Stage { Parse, Fill, Create, Resolve, Done };

  // Stage 1: expansion of file entries into nodes.
  void Parse();
  bool ExpandEntry(const nlohmann::json& entry, int scope, Node* parent, std::vector<std::unique_ptr<Node>>& into,
                   int depth, const std::string* nameOverride);
  bool ExpandInstance(const nlohmann::json& entry, int scope, Node* parent, std::vector<std::unique_ptr<Node>>& into,
                      int depth);
  bool ApplyObjectKeys(const nlohmann::json& entry, int scope, Node& node, bool isOverride);
  bool ApplyObjectKey(const std::string& key, const nlohmann::json& value, int scope, Node& node, bool isOverride);
  bool ApplyOverrides(const nlohmann::json& overrides, int scope, Node& instanceRoot);
  bool AddComponents(const nlohmann::json& list, int scope, Node& node);
  bool ReadLayer(const nlohmann::json& v, int scope, Node& node);
  bool RegisterId(const nlohmann::json& v, int scope, Node& node);
  // Stage 2..4.
  bool FillNode(Node& node);
  void CreateNode(Node& node);
  bool CheckReferenceTargets();
  bool ResolveReferences();

  Node* FindByPath(int scope, std::string_view path) const;
  static Node* Child(const Node& node, std::string_view name);
  static std::string NodePath(const Node* node);
  bool Fail(int scope, const Node* node, std::string_view field, std::string_view message);
  void CollectNodes();
  float Progress() const;

  SceneLoaderImpl& m_loader;
  World& m_world;
  Scene& m_target;
  Mode m_mode;
  std::string m_file;  ///< scene file, or the prefab name in Prefab mode
  std::optional<std::string> m_text;

  Stage m_stage = Stage::Parse;
  bool m_failed = false;
  std::string m_error;

  std::shared_ptr<const nlohmann::json> m_doc;
  nlohmann::json m_synthetic;                                      ///< the {"prefab": NAME} entry of a prefab build
  std::vector<std::shared_ptr<const nlohmann::json>> m_keepAlive;  ///< prefab documents in use
  std::vector<std::unique_ptr<Scope>> m_scopes;
  std::vector<std::string> m_prefabStack;  ///< prefabs being expanded, for loop detection
  std::vector<std::unique_ptr<Node>> m_roots;
  std::vector<Node*> m_order;  ///< every node, parents first
  std::vector<RefUse> m_refs;
  size_t m_cursor = 0;
  size_t m_nodeCount = 0;
};

}  // namespace zb
