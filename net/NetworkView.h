#pragma once
// The per-object network endpoint: id, owner, instantiation data, remote
// procedures, ownership, and the state stream of the observable components
// on its object. Remote procedures are the methods the object's components
// list in Reflect() with v.Rpc("Name", &Type::Method); a call runs the first
// component (in component order) that lists its name, once its values fit
// the method's parameters.

#include <map>
#include <string>

#include "engine/core/Behaviour.h"
#include "net/NetTypes.h"
#include "net/NetworkStream.h"

namespace zb::net {

using RpcArgs = ObjectArray;

/// Components that write and read a state stream implement this; the view
/// calls every observable component of its object, in component order.
class NetworkObservable {
 public:
  virtual ~NetworkObservable() = default;
  virtual void OnSerializeView(NetworkStream& stream, const MessageInfo& info) = 0;
};

class NetworkView : public Behaviour {
  ZB_COMPONENT(NetworkView)

 public:
  int ViewID = 0;  ///< set by the level designer for scene views (1..999); assigned for instantiated objects
  OwnershipOption OwnershipTransfer = OwnershipOption::Fixed;  ///< Takeover lets any player take the view

  /// Actor that owns the view now; 0 for a scene view nobody has taken (the
  /// master client controls it).
  int OwnerActorNr() const { return m_ownerActor; }
  int CreatorActorNr() const { return m_creatorActor; }
  /// Controlled by the local player: always offline; online, owned by the
  /// local actor, or an untaken scene view while the local player is master.
  bool IsMine() const;
  bool IsSceneView() const { return m_creatorActor == 0; }
  const ObjectArray& InstantiationData() const { return m_instantiationData; }
  bool HasInstantiationData() const { return m_hasInstantiationData; }
  const std::string& PrefabName() const { return m_prefabName; }

  /// Calls `method` on every copy selected by `target`. Through the room
  /// server online (so every copy sees one order); at once offline.
  void RPC(const std::string& method, RpcTarget target, RpcArgs args = {});
  /// Calls this copy has run, by method (diagnostics and the run dump).
  const std::map<std::string, int, std::less<>>& RpcCounts() const { return m_rpcCounts; }

  /// Takeover views: asks the server to make the local player the owner.
  void RequestOwnership();
  void TransferOwnership(int actorNumber);

  // --- Called by the networking client ---------------------------------------
  /// Runs an arrived call on this copy. A call no component lists, or whose
  /// values do not fit the method, logs one line and does nothing.
  void InvokeRpc(const std::string& method, const RpcArgs& args, const MessageInfo& info);
  /// Runs the remote procedure `method` of one component; false with a
  /// reason when it lists none of that name or the values do not fit.
  static bool InvokeRpcOn(Component& c, const std::string& method, const RpcArgs& args, const MessageInfo& info,
                          std::string* error = nullptr);
  void Serialize(NetworkStream& stream, const MessageInfo& info);
  void SetNetworkIdentity(int viewId, int creatorActor, int ownerActor, std::string prefabName, ObjectArray data,
                          bool hasData);
  void SetOwner(int actorNumber) { m_ownerActor = actorNumber; }

  void Awake() override;
  void OnDestroy() override;
  void Reflect(FieldVisitor& v) override;

 private:
  int m_ownerActor = 0;
  int m_creatorActor = 0;
  bool m_registered = false;
  bool m_hasInstantiationData = false;
  std::string m_prefabName;
  ObjectArray m_instantiationData;
  std::map<std::string, int, std::less<>> m_rpcCounts;
};

}  // namespace zb::net
