#include "net/NetworkView.h"

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "net/Network.h"

namespace zb::net {

const Value& NetworkStream::ReceiveNext() {
  static const Value kNull;
  if (m_read >= m_values.size()) return kNull;
  return m_values[m_read++];
}

Vector3 NetworkStream::ReceiveVector3(const Vector3& fallback) {
  const Value& v = ReceiveNext();
  if (auto* p = v.TryGet<Vec3>()) return FromWire(*p);
  return fallback;
}

Quaternion NetworkStream::ReceiveQuaternion(const Quaternion& fallback) {
  const Value& v = ReceiveNext();
  if (auto* p = v.TryGet<Quat>()) return FromWire(*p);
  return fallback;
}

float NetworkStream::ReceiveFloat(float fallback) {
  const Value& v = ReceiveNext();
  if (auto* p = v.TryGet<float>()) return *p;
  return fallback;
}

int NetworkStream::ReceiveInt(int fallback) {
  const Value& v = ReceiveNext();
  return ValueAsInt(&v, fallback);
}

bool NetworkStream::ReceiveBool(bool fallback) {
  const Value& v = ReceiveNext();
  if (auto* p = v.TryGet<bool>()) return *p;
  return fallback;
}

bool NetworkView::IsMine() const {
  if (Network::OfflineMode() || !Network::InRoom()) return true;
  if (m_ownerActor != 0) return m_ownerActor == Network::LocalPlayer()->ActorNumber;
  return Network::IsMasterClient();
}

void NetworkView::RPC(const std::string& method, RpcTarget target, RpcArgs args) {
  Network::SendRpc(this, method, target, std::move(args));
}

void NetworkView::RegisterRpc(const std::string& method, RpcHandler handler) { m_rpcs[method] = std::move(handler); }
void NetworkView::UnregisterRpc(const std::string& method) { m_rpcs.erase(method); }

void NetworkView::InvokeRpc(const std::string& method, const RpcArgs& args, const MessageInfo& info) {
  auto it = m_rpcs.find(method);
  if (it == m_rpcs.end()) {
    Log::Write(LogLevel::Error, gameObject() ? gameObject()->Path() : "",
               fmt::format("RPC \"{}\" has no handler on view {}.", method, ViewID));
    return;
  }
  ++m_rpcCounts[it->first];
  // Copy: the handler may unregister itself.
  RpcHandler h = it->second;
  h(args, info);
}

void NetworkView::Serialize(NetworkStream& stream, const MessageInfo& info) {
  if (!gameObject()) return;
  for (auto& c : gameObject()->Components())
    if (auto* o = dynamic_cast<NetworkObservable*>(c.get())) o->OnSerializeView(stream, info);
}

void NetworkView::RequestOwnership() {
  if (OwnershipTransfer != OwnershipOption::Takeover) {
    Log::Warning("RequestOwnership on view {} whose ownership is fixed.", ViewID);
    return;
  }
  Network::RequestOwnership(this);
}

void NetworkView::TransferOwnership(int actorNumber) {
  Network::TransferOwnership(this, actorNumber);
}

void NetworkView::SetNetworkIdentity(int viewId, int creatorActor, int ownerActor, std::string prefabName,
                                     ObjectArray data, bool hasData) {
  if (m_registered) Network::UnregisterView(this);
  ViewID = viewId;
  m_creatorActor = creatorActor;
  m_ownerActor = ownerActor;
  m_prefabName = std::move(prefabName);
  m_instantiationData = std::move(data);
  m_hasInstantiationData = hasData;
  if (m_registered) Network::RegisterView(this);
}

void NetworkView::Awake() {
  Network::RegisterView(this);
  m_registered = true;
}

void NetworkView::OnDestroy() {
  Network::UnregisterView(this);
  m_registered = false;
}

void NetworkView::Reflect(FieldVisitor& v) {
  v.Field("ViewID", ViewID);
  v.Field("OwnershipTransfer", OwnershipTransfer);
}

}  // namespace zb::net
