/*
 * Reads state streams value by value and ties a game object to the networking client. Outgoing
 * calls and ownership requests are handed to Network, while arrived calls are matched to a
 * component by method name, converted to the bound parameter kinds and run. State updates pass one
 * shared stream through the object's observable components in turn. Awake registers the view under
 * its id, a later identity change registers it again, and OnDestroy removes it.
 */
#include "net/NetworkView.h"

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/data/MethodInvoker.h"
#include "net/Network.h"

namespace zb::net {

const Value& NetworkStream::ReceiveNext() {
  static const Value kNull;
  // At the end the cursor stays put, so further reads keep yielding null and Remaining() cannot
  // wrap below zero.
  if (m_read >= m_values.size()) return kNull;
  return m_values[m_read++];
}

Vector3 NetworkStream::ReceiveVector3(const Vector3& fallback) {
  // The value is consumed even when its type is wrong, so one bad entry costs only its own
  // fallback and later reads stay aligned.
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
  // Being in a room is settled first, because the owner check below dereferences LocalPlayer().
  if (Network::OfflineMode() || !Network::InRoom()) return true;
  if (m_ownerActor != 0) return m_ownerActor == Network::LocalPlayer()->ActorNumber;
  return Network::IsMasterClient();
}

void NetworkView::RPC(const std::string& method, RpcTarget target, RpcArgs args) {
  Network::SendRpc(this, method, target, std::move(args));
}

namespace {

/// A wire value as an argument of `kind`; monostate when it holds another
/// kind (the binding then refuses the call).
CallArg ToCallArg(const Value& v, ArgKind kind) {
  // Kinds must match exactly: an integer sent for a Float parameter gives monostate, not a
  // converted number.
  switch (kind) {
    case ArgKind::Bool:
      if (auto* p = v.TryGet<bool>()) return *p;
      break;
    case ArgKind::Int: {
      bool ok = false;
      const int i = ValueAsInt(&v, 0, &ok);
      if (ok) return i;
      break;
    }
    case ArgKind::Float:
      if (auto* p = v.TryGet<float>()) return *p;
      break;
    case ArgKind::String:
      if (auto* p = v.TryGet<std::string>()) return *p;
      break;
    case ArgKind::Vector3:
      if (auto* p = v.TryGet<Vec3>()) return FromWire(*p);
      break;
    case ArgKind::Quaternion:
      if (auto* p = v.TryGet<Quat>()) return FromWire(*p);
      break;
  }
  return std::monostate{};
}

/// The remote procedure `method` among the components of `go`, and its owner.
Component* FindRpc(GameObject& go, const std::string& method, MethodBinding& out) {
  // Components already marked for destruction are passed over, so a later one listing the same
  // name can take the call.
  for (auto& c : go.Components())
    if (!c->IsPendingDestroy() && MethodInvoker::Find(*c, method, out, MethodBinding::Use::Rpc)) return c.get();
  return nullptr;
}

bool Run(Component& c, const MethodBinding& b, const RpcArgs& args, const MessageInfo& info, std::string* error) {
  std::vector<CallArg> values;
  values.reserve(args.size());
  // Each value sent keeps its slot, even beyond the parameters: three values for a two-parameter
  // method give two converted entries and one empty, so the binding sees the true count.
  for (size_t i = 0; i < args.size(); ++i)
    values.push_back(i < b.args.size() ? ToCallArg(args[i], b.args[i]) : CallArg{});
  return b.Call(&c, values, info, error);
}

}  // namespace

bool NetworkView::InvokeRpcOn(Component& c, const std::string& method, const RpcArgs& args, const MessageInfo& info,
                              std::string* error) {
  MethodBinding b;
  // Only this component is searched, and unlike InvokeRpc nothing is logged or counted; the caller
  // learns of failure from the result and the optional text.
  if (!MethodInvoker::Find(c, method, b, MethodBinding::Use::Rpc)) {
    if (error) *error = std::string(c.TypeName()) + " has no remote procedure \"" + method + "\"";
    return false;
  }
  return Run(c, b, args, info, error);
}

void NetworkView::InvokeRpc(const std::string& method, const RpcArgs& args, const MessageInfo& info) {
  const std::string path = gameObject() ? gameObject()->Path() : "";
  MethodBinding b;
  Component* target = gameObject() ? FindRpc(*gameObject(), method, b) : nullptr;
  if (!target) {
    Log::Write(LogLevel::Error, path, fmt::format("RPC \"{}\" has no handler on view {}.", method, ViewID));
    return;
  }
  // Counted once a handler is found, before its values are checked.
  ++m_rpcCounts[method];
  std::string error;
  if (!Run(*target, b, args, info, &error))
    Log::Warning("{}: RPC \"{}\" from actor {} with {} value(s): {}; ignored.", path, method, info.SenderActor,
                 args.size(), error);
}

void NetworkView::Serialize(NetworkStream& stream, const MessageInfo& info) {
  if (!gameObject()) return;
  // The components' values lie end to end with no separators, so each must read as many as its
  // counterpart wrote. If one writes three and reads two, the next component starts on the
  // leftover third.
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

void NetworkView::TransferOwnership(int actorNumber) { Network::TransferOwnership(this, actorNumber); }

void NetworkView::SetNetworkIdentity(int viewId, int creatorActor, int ownerActor, std::string prefabName,
                                     ObjectArray data, bool hasData) {
  // Unregistering must come before ViewID changes, while the view still carries the id it was
  // registered under. Before Awake neither call runs; the identity is just stored, and Awake then
  // registers the final id.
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
