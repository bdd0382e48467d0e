/*
 * Runs a client's session with a room server over a replaceable link: connecting with retries,
 * following redirects, rejoining after a loss, and sending operations. Service pumps the link; its
 * packets are decoded and queued as events, and Poll hands those out one at a time and applies
 * each to the m_room mirror as it leaves the queue. The mirror therefore follows what the caller
 * has polled, not what has arrived, while the connection state changes at once. Callers need to
 * keep calling both, and Flush to send queued stream entries.
 */
#include "net/transport/RoomClient.h"

#include "net/protocol/MessageCodec.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace zb::net {

namespace {

// A steady clock, so a change of the wall clock cannot move the deadlines computed from it.
uint64_t NowMs() {
  using namespace std::chrono;
  return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

/// Largest server message taken (the same bound on either link).
constexpr std::size_t kMaxServerMessageBytes = 256 * 1024;

// A null value in the changes means "remove this key": {a:1, b:2} merged with {a:null, c:3} gives
// {b:2, c:3}. Keys that the changes do not name stay as they are.
void MergeProperties(Hashtable& target, const Hashtable& changes) {
  for (const auto& e : changes.Entries) {
    if (e.Val.IsNull())
      target.Erase(e.Key);
    else
      target.Set(e.Key, e.Val);
  }
}

}  // namespace

const char* DisconnectCauseName(DisconnectCause cause) {
  switch (cause) {
    case DisconnectCause::None: return "none";
    case DisconnectCause::ExceptionOnConnect: return "exception on connect";
    case DisconnectCause::Exception: return "exception";
    case DisconnectCause::Timeout: return "timeout";
    case DisconnectCause::DisconnectByServer: return "disconnect by server";
    case DisconnectCause::DisconnectByClient: return "disconnect by client";
  }
  return "?";
}

// The pointer refers into Actors, so it must not be kept across a Poll, which may add, remove or
// replace actors.
const RoomActorState* RoomState::FindActor(int32_t nr) const {
  for (const auto& a : Actors)
    if (a.Nr == nr) return &a;
  return nullptr;
}

// A view owned by kMasterOwner resolves to whoever is master now, so its owner follows a master
// change without an update to the view. An unknown id below kViewIdsPerActor is treated as a scene
// view and also goes to the master; other unknown ids give 0.
int32_t RoomState::OwnerOf(int32_t viewId) const {
  if (auto it = Views.find(viewId); it != Views.end())
    return it->second.Owner == kMasterOwner ? MasterActor : it->second.Owner;
  if (viewId > 0 && viewId < kViewIdsPerActor) return MasterActor;
  return 0;
}

RoomClient::RoomClient(RoomClientSettings settings) : m_settings(settings) {
  m_receiveLimits.MaxMessageBytes = uint32_t(kMaxServerMessageBytes);
  m_receiveLimits.MaxTotalElements = 65536;
}

RoomClient::~RoomClient() {
  if (m_state != ConnectionState::Disconnected) DropLink(DisconnectReason::ClientLeft);
  DropLink(DisconnectReason::None);
}

// Ends the link without raising an event, so callers push their own. The superseded count must be
// read before the reset destroys the link; adding it to m_superseded keeps the total across
// reconnects.
void RoomClient::DropLink(DisconnectReason lastWord) {
  if (!m_link) return;
  m_link->Abort(lastWord);
  m_superseded += m_link->SupersededStreamEntries();
  m_link.reset();
}

// --- Connection -------------------------------------------------------------------

bool RoomClient::Connect(const std::string& host, uint16_t port, const std::string& nickname, LinkKind link) {
  if (m_state == ConnectionState::Disconnecting) {
    // A new attempt replaces a close still waiting for its acknowledgement.
    DropLink(DisconnectReason::None);
    m_state = ConnectionState::Disconnected;
    Push(EvDisconnected{DisconnectCause::DisconnectByClient, DisconnectReason::None});
  }
  // Refused without an event while connecting or connected; a start that fails further down
  // returns false and also queues EvDisconnected.
  if (m_state != ConnectionState::Disconnected) return false;
  m_nickname = nickname;
  m_lastRoomOp = std::monostate{};
  m_redirecting = m_redirectToLobby = m_swallowLobbyJoined = false;
  m_ownProperties = Hashtable{};
  // Limits learnt from an earlier server do not apply here; the defaults hold until the new
  // welcome brings its own.
  m_sendLimits = CodecLimits{};
  m_streamOut.clear();
  m_streamOutCount = 0;
  m_linkKind = link;
  m_hostName = host;
  m_port = port;
  m_connectAttempt = 0;
  // One deadline covers the first attempt and its retries; the time-out of a single attempt is
  // checked in Service.
  m_connectDeadlineMs = NowMs() + m_settings.ConnectTotalMs;
  if (!StartAttempt()) {
    DropLink(DisconnectReason::None);
    Push(EvDisconnected{DisconnectCause::ExceptionOnConnect, DisconnectReason::None});
    return false;
  }
  m_state = ConnectionState::Connecting;
  return true;
}

// Either reports the loss or starts a rejoin, which needs AutoRejoin, a token and a non-zero time
// to live. The old link must be gone before this is called, because StartAttempt replaces m_link.
void RoomClient::ConnectionLost(DisconnectCause cause) {
  m_state = ConnectionState::Disconnected;
  if (!m_settings.AutoRejoin || m_ticket.Token.empty() || m_ticket.TtlMs == 0) {
    Push(EvDisconnected{cause, {}});
    return;
  }
  // The server keeps the place for the room's PlayerTtl from when it
  // noticed; stop a second short of that counted from here.
  m_rejoining = true;
  m_rejoinCause = cause;
  m_streamOut.clear();
  m_streamOutCount = 0;
  m_connectAttempt = 0;
  // A TtlMs of 10000 gives 9000 ms to get back in. The floor of 2000 keeps the subtraction from
  // wrapping and leaves at least one second, so a TtlMs of 500 gives 1000 ms.
  m_connectDeadlineMs = NowMs() + std::max<uint32_t>(m_ticket.TtlMs, 2000) - 1000;
  m_state = ConnectionState::Connecting;
  Push(EvReconnecting{cause});
  if (!StartAttempt()) RetryOrFail();
}

// Reports the cause of the original loss rather than that of the last failed attempt. The ticket
// is cleared, so the place is not tried for again.
void RoomClient::FailRejoin() {
  m_rejoining = false;
  m_rejoined.reset();
  m_ticket = {};
  Fail(m_rejoinCause);
}

// Treats a working connection as if the network had lost it, so a rejoin can follow. If a rejoin
// has its welcome but not yet its room, this counts as one more failed attempt instead of a new
// loss.
void RoomClient::DropConnection() {
  if (m_state != ConnectionState::Connected || !m_link) return;
  DropLink(DisconnectReason::None);
  if (m_rejoining) {
    RetryOrFail();
    return;
  }
  ConnectionLost(DisconnectCause::Timeout);
}

// On false a link that would not open may still sit in m_link; the callers drop it.
// m_connectAttempt counts only attempts that started, and a zero m_retryAtMs tells Service that no
// retry is waiting.
bool RoomClient::StartAttempt() {
  LinkSettings ls;
  ls.TimeoutMs = m_settings.TimeoutMs;
  m_link =
      m_linkKind == LinkKind::Enet ? MakeEnetLink(ls) : MakeWebSocketLink(ls, m_linkKind == LinkKind::SecureWebSocket);
  if (!m_link || !m_link->Open(m_hostName, m_port)) return false;
  ++m_connectAttempt;
  m_connectStartMs = NowMs();
  m_retryAtMs = 0;
  return true;
}

void RoomClient::RetryOrFail() {
  DropLink(DisconnectReason::None);
  // 0.5 s after the first failed attempt, then 1 s, 2 s, at most 4 s.
  const uint64_t wait = std::min<uint64_t>(4000, 500ull << std::min<uint32_t>(m_connectAttempt - 1, 3));
  // If no attempt has started yet, the subtraction above goes below zero, the shift is capped at 3
  // and the wait becomes 4 s.
  const uint64_t now = NowMs();
  if (m_rejoining) {
    // Until the room gives the place up: the last wait is cut short to fit.
    if (now + 250 >= m_connectDeadlineMs) {
      FailRejoin();
      return;
    }
    m_state = ConnectionState::Connecting;
    // With 2000 ms left and a wait of 4000 the next try comes in 1750 ms. The check above made
    // sure more than 250 ms remain, so the subtraction cannot wrap.
    m_retryAtMs = now + std::min<uint64_t>(wait, m_connectDeadlineMs - now - 250);
    return;
  }
  // A retry must start at least a second before the deadline: after a 2000 ms wait, 3000 ms must
  // still be left now. Zero attempts means the link could not even start, so waiting is not tried.
  if (m_connectAttempt == 0 || now + wait + 1000 > m_connectDeadlineMs) {
    Fail(DisconnectCause::ExceptionOnConnect);
    return;
  }
  m_state = ConnectionState::Connecting;
  m_retryAtMs = now + wait;
}

// Gives up the ticket and a running rejoin first, even when already disconnected, so that nothing
// brings the session back. An open link closes gracefully and Service reports the end; otherwise
// the link is dropped and the event queued at once.
void RoomClient::Disconnect() {
  m_ticket = {};
  m_rejoining = false;
  m_rejoined.reset();
  if (m_state == ConnectionState::Disconnected || m_state == ConnectionState::Disconnecting) return;
  if (!m_link || !m_link->IsOpen()) {
    DropLink(DisconnectReason::None);
    m_state = ConnectionState::Disconnected;
    Push(EvDisconnected{DisconnectCause::DisconnectByClient, DisconnectReason::None});
    return;
  }
  // Must come before the state changes, since SendStreamBatch discards its entries when the client
  // is no longer connected.
  Flush();
  m_link->Close(DisconnectReason::ClientLeft);
  m_state = ConnectionState::Disconnecting;
  m_disconnectStartMs = NowMs();
}

// Stops waiting for the server's acknowledgement and reports the disconnect as done; in other
// states it does nothing.
void RoomClient::FinishDisconnect() {
  if (m_state != ConnectionState::Disconnecting) return;
  DropLink(DisconnectReason::None);
  m_state = ConnectionState::Disconnected;
  Push(EvDisconnected{DisconnectCause::DisconnectByClient, DisconnectReason::None});
}

// The final way out: no retry and no rejoin follow. The last word goes to the server through
// Abort, while the cause and reason go to the caller in the event.
void RoomClient::Fail(DisconnectCause cause, DisconnectReason reason, DisconnectReason lastWord) {
  DropLink(lastWord);
  m_state = ConnectionState::Disconnected;
  Push(EvDisconnected{cause, reason});
}

// Sorts a closed link into retry, rejoin or final disconnect by the state the client was in, which
// is saved first because the calls below change it.
void RoomClient::OnLinkClosed(const LinkEvent& e) {
  const ConnectionState was = m_state;
  if (m_rejoining) {
    // Lost again before the place was back: try on, unless the server
    // turned the attempt away with a reason.
    if (e.Reason == DisconnectReason::None) {
      RetryOrFail();
    } else {
      DropLink(DisconnectReason::None);
      FailRejoin();
    }
    return;
  }
  if (was == ConnectionState::Connecting && e.Reason == DisconnectReason::None) {
    // No answer to the handshake, or a socket error on the way: the
    // network, not the server. A refusal with a reason is not retried.
    RetryOrFail();
    return;
  }
  // The link has already ended, so it is released without Abort, and its count is collected by
  // hand as DropLink would do. This must precede ConnectionLost, which may install a new link.
  m_superseded += m_link->SupersededStreamEntries();
  m_link.reset();
  m_state = ConnectionState::Disconnected;
  // A close we asked for counts as ours even if the socket failed. An established connection that
  // fails or goes quiet passes to ConnectionLost and may be rejoined, but a reason from the server
  // without a socket error is final.
  if (was == ConnectionState::Disconnecting)
    Push(EvDisconnected{DisconnectCause::DisconnectByClient, {}});
  else if (e.Error && was == ConnectionState::Connecting)
    Push(EvDisconnected{DisconnectCause::ExceptionOnConnect, {}});
  else if (e.Error)
    ConnectionLost(DisconnectCause::Exception);
  else if (e.Reason != DisconnectReason::None)
    Push(EvDisconnected{DisconnectCause::DisconnectByServer, e.Reason});
  else if (was == ConnectionState::Connecting)
    Push(EvDisconnected{DisconnectCause::ExceptionOnConnect, {}});
  else
    ConnectionLost(DisconnectCause::Timeout);
}

void RoomClient::Service(uint32_t timeoutMs) {
  if (!m_link && m_state == ConnectionState::Connecting && m_retryAtMs != 0) {
    // Between attempts: wait as a service with traffic would, then try again.
    const uint64_t now = NowMs();
    if (now < m_retryAtMs && timeoutMs > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min<uint64_t>(timeoutMs, m_retryAtMs - now)));
    // The clock is read again because the sleep may have used up the wait; if time remains, a
    // later Service makes the attempt.
    if (NowMs() >= m_retryAtMs && !StartAttempt()) RetryOrFail();
  }
  if (!m_link) return;
  m_linkEvents.clear();
  m_link->Service(timeoutMs, m_linkEvents);
  for (LinkEvent& e : m_linkEvents) {
    // Handling an earlier event may have dropped the link, and the events left over belong to it.
    if (!m_link) return;
    switch (e.What) {
      // The hello goes out before the state is Connected, so it uses SendRaw; SendOp would refuse
      // it.
      case LinkEvent::Type::Opened: {
        OpHello hello;
        hello.Nickname = m_nickname;
        SendRaw(EncodeMessage(hello), kReliableChannel, true);
        break;
      }
      case LinkEvent::Type::Received:
        // The channel number indexes an array, so one out of range is left uncounted; the packet
        // is handled all the same.
        if (e.Channel < kChannelCount) m_bytesReceived[e.Channel] += e.Data.size();
        HandlePacket(e.Data.data(), e.Data.size());
        // A redirect has put a new link into m_link, so the null check above would not notice that
        // the remaining events come from the old one.
        if (m_linkReplaced) {
          m_linkReplaced = false;
          return;
        }
        break;
      // Returns at once because OnLinkClosed may already have started a new link, and the checks
      // below were meant for the old one.
      case LinkEvent::Type::Closed: OnLinkClosed(e); return;
    }
  }
  if (!m_link) return;
  const uint64_t now = NowMs();
  // A transport that opened but got no welcome in time counts as a failed attempt too, since the
  // state stays Connecting until the welcome.
  if (m_state == ConnectionState::Connecting && now - m_connectStartMs > m_settings.ConnectTimeoutMs) {
    RetryOrFail();
    return;
  }
  if (m_state == ConnectionState::Disconnecting && now - m_disconnectStartMs > m_settings.DisconnectWaitMs) {
    Fail(DisconnectCause::DisconnectByClient);
    return;
  }
  // Sends what the handlers queued during this round. Stream entries still collecting in
  // m_streamOut are not included; the public Flush sends those.
  m_link->Flush();
}

// The batch must reach the link before the link is flushed, or its entries would wait for the next
// round.
void RoomClient::Flush() {
  if (!m_link) return;
  SendStreamBatch();
  m_link->Flush();
}

// Decodes one message and filters it in a fixed order: welcome, redirect, the lobby reply to
// swallow, then rejoin traffic. What is left goes to the event queue. The welcome and the redirect
// are handled first because they steer the connection itself.
void RoomClient::HandlePacket(const uint8_t* data, std::size_t size) {
  ServerMessage message;
  const DecodeError err = DecodeServerMessage(std::span<const uint8_t>(data, size), m_receiveLimits, message);
  if (err != DecodeError::None) {
    // The server only sends what this codec writes: anything else means
    // the connection cannot be trusted any more.
    Fail(DisconnectCause::Exception, DisconnectReason::None, DisconnectReason::ProtocolError);
    return;
  }
  if (auto* welcome = std::get_if<EvWelcome>(&message)) {
    // A welcome outside the handshake is ignored, so a repeated one cannot restart the session.
    if (m_state != ConnectionState::Connecting) return;
    m_state = ConnectionState::Connected;
    // Zero leaves the default limit in place. It is set before anything is sent below, because
    // SendOp checks messages against it.
    if (welcome->MaxMessageBytes > 0) m_sendLimits.MaxMessageBytes = welcome->MaxMessageBytes;
    if (m_rejoining) {
      // Straight back into the room; the game saw no disconnect, so it
      // gets no connect either.
      SendRaw(EncodeMessage(OpRejoinRoom{m_ticket.RoomId, m_ticket.Actor, m_ticket.Token}), kReliableChannel, true);
    } else if (m_redirecting) {
      ResumeAfterRedirect();
    } else {
      Push(EvConnected{std::move(*welcome)});
    }
    return;
  }
  if (auto* redirect = std::get_if<EvRedirect>(&message)) {
    FollowRedirect(*redirect);
    return;
  }
  // This lobby join was sent by ResumeAfterRedirect, and the game believes it never left the
  // lobby.
  if (m_swallowLobbyJoined && std::holds_alternative<EvLobbyJoined>(message)) {
    m_swallowLobbyJoined = false;
    return;
  }
  if (TakeRejoinPacket(message)) return;
  // The join or create has its answer, so a redirect that arrives later no longer matches an
  // operation in flight.
  if (std::holds_alternative<EvRoomJoined>(message)) m_lastRoomOp = std::monostate{};
  if (const auto* error = std::get_if<EvError>(&message);
      error && (error->Op == uint8_t(MsgType::JoinRoom) || error->Op == uint8_t(MsgType::CreateRoom)))
    m_lastRoomOp = std::monostate{};
  // Only stream batches are dropped when the caller polls too slowly; other events are queued past
  // the bound, because losing one would leave the mirror wrong.
  if (std::holds_alternative<EvStreamBatch>(message) && m_events.size() >= m_settings.MaxQueuedEvents) {
    ++m_droppedStreams;
    return;
  }
  std::visit(
      [&](auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (!std::is_same_v<M, EvWelcome> && !std::is_same_v<M, EvRedirect>) Push(std::move(m));
      },
      message);
}

// Keeps the rejoin ticket current and gathers a rejoin into a single EvRejoined. True means the
// message was consumed here; false lets HandlePacket queue it as usual.
bool RoomClient::TakeRejoinPacket(ServerMessage& message) {
  if (auto* joined = std::get_if<EvRoomJoined>(&message)) {
    // Kept as it arrives (not when handed out): a drop while the game holds
    // its queue, during a level load, must still find the token.
    m_ticket = {joined->RoomId, joined->LocalActor, joined->RejoinToken, uint32_t(joined->PlayerTtl) * 1000u};
    if (!m_rejoining) return false;
    m_rejoining = false;
    m_rejoined = std::make_unique<EvRejoined>();
    // The move comes last, since the ticket above still needed the fields of the message.
    m_rejoined->Joined = std::move(*joined);
    // With a count of 3 the next three instantiations are held back and join the same event; with
    // 0 it is queued at once below.
    m_rejoinCacheLeft = std::min<uint32_t>(m_rejoined->Joined.CachedCount, 65536);
  } else if (auto* inst = std::get_if<EvInstantiated>(&message); inst && m_rejoined && m_rejoinCacheLeft > 0) {
    m_rejoined->Cache.push_back(std::move(*inst));
    --m_rejoinCacheLeft;
  } else if (std::holds_alternative<EvRoomLeft>(message)) {
    // Leaving ends the claim on the place, but the game still needs the event, hence false.
    m_ticket = {};
    return false;
  } else if (auto* error = std::get_if<EvError>(&message);
             error && m_rejoining && error->Op == uint8_t(MsgType::RejoinRoom)) {
    // The place is gone (expired, kicked) or the token was not taken.
    Push(std::move(*error));
    // The link goes first with a last word; the DropLink inside Fail then finds nothing to drop.
    DropLink(DisconnectReason::ClientLeft);
    FailRejoin();
    return true;
  } else {
    return false;
  }
  if (m_rejoined && m_rejoinCacheLeft == 0) {
    Push(std::move(*m_rejoined));
    m_rejoined.reset();
  }
  return true;
}

void RoomClient::Push(ClientEvent event) { m_events.push_back(std::move(event)); }

// --- Redirects ---------------------------------------------------------------------

void RoomClient::FollowRedirect(const EvRedirect& r) {
  // Moves a pending join or create to another server while the game sees no disconnect. An
  // unusable target is answered with an EvError in the queue, and the present connection is kept.
  const MsgType op = MsgType(r.Op);
  // Only an answer to the join or create in flight moves us.
  const auto* join = std::get_if<OpJoinRoom>(&m_lastRoomOp);
  const bool matches = (op == MsgType::JoinRoom && join && join->RoomId == r.RoomId) ||
                       (op == MsgType::CreateRoom && std::holds_alternative<OpCreateRoom>(m_lastRoomOp));
  if (!matches || m_state != ConnectionState::Connected) return;
  const uint16_t port = m_linkKind == LinkKind::Enet ? r.Port : r.WebSocketPort;
  // The count starts again with each CreateRoom or JoinRoom call, so it limits the hops of one
  // request and stops servers from passing it round in a circle.
  if (++m_redirectHops > kMaxRedirects || r.Host.empty() || port == 0) {
    m_lastRoomOp = std::monostate{};
    EvError e;
    e.Op = r.Op;
    e.Code = op == MsgType::JoinRoom ? ErrorCode::RoomNotFound : ErrorCode::RoomLimit;
    e.Message = m_redirectHops > kMaxRedirects ? "Sent on between servers too many times."
                : r.Host.empty()               ? "No server could take the room."
                                               : "The room's server takes no players over this connection.";
    Push(std::move(e));
    return;
  }
  m_redirectTicket = r.Ticket;
  // Remembered now because the new server does not know about the lobby; ResumeAfterRedirect joins
  // it again.
  m_redirectToLobby = m_inLobby;
  m_redirecting = true;
  DropLink(DisconnectReason::ClientLeft);
  // Tells the loop in Service to drop the rest of the old link's events.
  m_linkReplaced = true;
  m_streamOut.clear();
  m_streamOutCount = 0;
  m_sendLimits = CodecLimits{};
  m_hostName = r.Host;
  m_port = port;
  m_connectAttempt = 0;
  m_connectDeadlineMs = NowMs() + m_settings.ConnectTotalMs;
  m_state = ConnectionState::Connecting;
  if (!StartAttempt()) RetryOrFail();
}

// Repeats on the new server what the old one knew, with properties and lobby sent before the join
// so they are in place when the room request is handled. The state must already be Connected, or
// SendOp would refuse.
void RoomClient::ResumeAfterRedirect() {
  m_redirecting = false;
  if (!m_ownProperties.Entries.empty()) SendOp(OpSetPlayerProperties{m_ownProperties});
  if (m_redirectToLobby) m_swallowLobbyJoined = SendOp(OpJoinLobby{});
  if (const auto* join = std::get_if<OpJoinRoom>(&m_lastRoomOp))
    SendOp(OpJoinWithTicket{join->RoomId, join->PasswordHash, m_redirectTicket});
  else if (const auto* create = std::get_if<OpCreateRoom>(&m_lastRoomOp))
    SendOp(*create);
}

// --- Events and the mirror -----------------------------------------------------------

bool RoomClient::Poll(ClientEvent& out) {
  if (m_events.empty()) return false;
  out = std::move(m_events.front());
  m_events.pop_front();
  // Applied just before the event is returned, so the caller sees a mirror that already includes
  // it.
  Apply(out);
  return true;
}

void RoomClient::Apply(const ClientEvent& event) {
  std::visit([this](const auto& e) { Mirror(e); }, event);
}

void RoomClient::Mirror(const EvDisconnected&) {
  m_inLobby = false;
  m_room = RoomState{};
}

void RoomClient::Mirror(const EvConnected&) {
  Mirror(EvDisconnected{});  // a new connection starts without lobby or room, as a lost one ends
}

void RoomClient::Mirror(const EvLobbyJoined&) { m_inLobby = true; }

void RoomClient::Mirror(const EvLobbyLeft&) { m_inLobby = false; }

void RoomClient::Mirror(const EvRoomJoined& e) {
  m_inLobby = false;
  m_room = RoomState{};
  m_room.Id = e.RoomId;
  m_room.Properties = e.Properties;
  m_room.LobbyProperties = e.LobbyProperties;
  m_room.MaxPlayers = e.MaxPlayers;
  m_room.Open = e.Open;
  m_room.Visible = e.Visible;
  m_room.LocalActor = e.LocalActor;
  m_room.MasterActor = e.MasterActor;
  for (const auto& a : e.Actors) m_room.Actors.push_back({a.Nr, a.Nickname, a.Properties, a.Inactive});
  for (const auto& v : e.Views) {
    // Ids are handed out in blocks of kViewIdsPerActor, so the division yields the creator, and 0
    // for scene views. The instantiation stays 0 until a cached EvInstantiated fills it in.
    const int32_t creator = v.ViewId / kViewIdsPerActor;
    m_room.Views[v.ViewId] = RoomViewState{creator, v.Owner, v.Ownership, 0};
  }
  m_nextViewSlot = 1;
}

void RoomClient::Mirror(const EvRoomLeft&) { m_room = RoomState{}; }

// Rebuilds the room from the join, then replays the cached instantiations, which need the views
// and owners from the join. The slot counter is saved because mirroring the join resets it to 1.
void RoomClient::Mirror(const EvRejoined& e) {
  const int32_t nextSlot = m_nextViewSlot;  // our own ids stay where they were
  Mirror(e.Joined);
  for (const auto& inst : e.Cache) Mirror(inst);
  m_nextViewSlot = nextSlot;
}

void RoomClient::Mirror(const EvActorJoined& e) {
  auto& actors = m_room.Actors;
  // Finds the first actor whose number is not smaller, which keeps an ascending list ascending: 2
  // arriving among 1 and 3 goes in before 3.
  auto at = std::find_if(actors.begin(), actors.end(), [&](const RoomActorState& a) { return a.Nr >= e.Actor.Nr; });
  RoomActorState actor{e.Actor.Nr, e.Actor.Nickname, e.Actor.Properties, e.Actor.Inactive};
  if (at != actors.end() && at->Nr == e.Actor.Nr)
    *at = std::move(actor);  // a rejoin
  else
    actors.insert(at, std::move(actor));
}

void RoomClient::Mirror(const EvActorLeft& e) {
  auto& actors = m_room.Actors;
  // An inactive actor keeps its entry and properties, so a rejoin can replace it in place.
  if (e.BecameInactive) {
    for (auto& a : actors)
      if (a.Nr == e.ActorNr) a.Inactive = true;
    return;
  }
  actors.erase(std::remove_if(actors.begin(), actors.end(), [&](const RoomActorState& a) { return a.Nr == e.ActorNr; }),
               actors.end());
}

void RoomClient::Mirror(const EvMasterChanged& e) { m_room.MasterActor = e.MasterActor; }

void RoomClient::Mirror(const EvRoomProperties& e) { MergeProperties(m_room.Properties, e.Properties); }

void RoomClient::Mirror(const EvPlayerProperties& e) {
  for (auto& a : m_room.Actors)
    if (a.Nr == e.ActorNr) MergeProperties(a.Properties, e.Properties);
}

void RoomClient::Mirror(const EvNickname& e) {
  for (auto& a : m_room.Actors)
    if (a.Nr == e.ActorNr) a.Nickname = e.Nickname;
}

void RoomClient::Mirror(const EvInstantiated& e) {
  const int32_t first = e.ViewIds.empty() ? 0 : e.ViewIds.front();
  for (int32_t id : e.ViewIds) {
    // A late joiner learnt of takeovers in EvRoomJoined; the
    // cached instantiation that follows must not undo them.
    auto [it, inserted] = m_room.Views.try_emplace(id, RoomViewState{e.Sender, e.Sender, e.Ownership, first});
    // A known view keeps its owner while creator, mode and instantiation are refreshed. This also
    // lets the entry that Instantiate made locally meet its own event without harm.
    if (!inserted) it->second = RoomViewState{e.Sender, it->second.Owner, e.Ownership, first};
  }
}

void RoomClient::Mirror(const EvRoomOptions& e) {
  m_room.Open = e.Open;
  m_room.Visible = e.Visible;
}

void RoomClient::Mirror(const EvDestroyed& e) {
  for (int32_t id : e.ViewIds) m_room.Views.erase(id);
}

void RoomClient::Mirror(const EvOwnershipChanged& e) {
  // A view not seen before gets its creator from the id, as in EvRoomJoined; a known one changes
  // only its owner.
  auto [it, inserted] = m_room.Views.try_emplace(e.ViewId);
  if (inserted) {
    it->second.Creator = e.ViewId / kViewIdsPerActor;
    it->second.Ownership = OwnershipMode::Takeover;  // only takeover views change hands
  }
  it->second.Owner = e.Owner;
}

// --- Sending ------------------------------------------------------------------------------

bool RoomClient::SendRaw(const std::vector<uint8_t>& bytes, uint8_t channel, bool reliable) {
  return m_link && m_link->Send(channel, reliable, bytes);
}

// Common path for operations once connected: encode, decode again as a check, then send. False
// covers a missing connection, a failed check and a link that refuses; true means the link took
// the bytes, not that the server accepted them.
template <class M>
bool RoomClient::SendOp(const M& message, uint8_t channel, bool reliable) {
  if (!IsConnected()) return false;
  std::vector<uint8_t> bytes = EncodeMessage(message);
  // Check with the server's own rules, so an oversized or malformed
  // message fails here instead of earning a strike there.
  ClientMessage check;
  if (DecodeClientMessage(bytes, m_sendLimits, check) != DecodeError::None) return false;
  return SendRaw(bytes, channel, reliable);
}

bool RoomClient::SetNickname(const std::string& nickname) {
  if (!SendOp(OpSetNickname{nickname})) return false;
  // Stored only after the send, and used again in the hello of later attempts.
  m_nickname = nickname;
  return true;
}

bool RoomClient::JoinLobby() { return SendOp(OpJoinLobby{}); }
bool RoomClient::LeaveLobby() { return SendOp(OpLeaveLobby{}); }

bool RoomClient::CreateRoom(const CreateRoomRequest& r) {
  OpCreateRoom op;
  op.RoomId = r.RoomId;
  op.Properties = r.Properties;
  op.LobbyProperties = r.LobbyProperties;
  op.MaxPlayers = r.MaxPlayers;
  op.Visible = r.Visible;
  op.Open = r.Open;
  op.PasswordHash = r.PasswordHash;
  op.PlayerTtl = r.PlayerTtl;
  if (!SendOp(op)) return false;
  // Kept so that a redirect can repeat the request in full; the move is allowed because it was
  // already encoded.
  m_lastRoomOp = std::move(op);
  m_redirectHops = 0;
  return true;
}

bool RoomClient::JoinRoom(const std::string& roomId, const std::string& passwordHash) {
  OpJoinRoom op{roomId, passwordHash};
  if (!SendOp(op)) return false;
  m_lastRoomOp = std::move(op);
  m_redirectHops = 0;
  return true;
}

bool RoomClient::LeaveRoom(bool becomeInactive) {
  if (!SendOp(OpLeaveRoom{becomeInactive})) return false;
  m_ticket = {};  // a drop on the way out is no reason to come back
  return true;
}
bool RoomClient::SetRoomProperties(const Hashtable& changes) { return SendOp(OpSetRoomProperties{changes}); }
bool RoomClient::SetPlayerProperties(const Hashtable& changes) {
  if (!SendOp(OpSetPlayerProperties{changes})) return false;
  // Collected as merged state so a redirect can send the whole set again; Connect starts it empty.
  MergeProperties(m_ownProperties, changes);
  return true;
}
bool RoomClient::SetRoomOptions(bool open, bool visible) { return SendOp(OpSetRoomOptions{open, visible}); }

// Returns an unused id from the local actor's block, or 0 outside a room or when the block is
// full. If kViewIdsPerActor were 1000, actor 2 would get 2001 to 2999 and then start over at 2001,
// skipping ids still in the mirror. The slot advances on each try, so two calls in a row differ
// even before the first id is used.
int32_t RoomClient::AllocateViewId() {
  if (!InRoom() || m_room.LocalActor <= 0) return 0;
  const int32_t base = m_room.LocalActor * kViewIdsPerActor;
  for (int32_t tries = 0; tries < kViewIdsPerActor - 1; ++tries) {
    const int32_t id = base + m_nextViewSlot;
    m_nextViewSlot = m_nextViewSlot % (kViewIdsPerActor - 1) + 1;
    if (!m_room.Views.count(id)) return id;
  }
  return 0;
}

bool RoomClient::Instantiate(const InstantiateRequest& r) {
  OpInstantiate op;
  op.Prefab = r.Prefab;
  op.Position = r.Position;
  op.Rotation = r.Rotation;
  op.Group = r.Group;
  op.ViewIds = r.ViewIds;
  op.Ownership = r.Ownership;
  op.Data = r.Data;
  if (!SendOp(op)) return false;
  // The first id names the whole group, which is how Destroy later finds the views that belong
  // together. They enter the mirror at once, without waiting for the server.
  const int32_t first = r.ViewIds.empty() ? 0 : r.ViewIds.front();
  for (int32_t id : r.ViewIds)
    m_room.Views[id] = RoomViewState{m_room.LocalActor, m_room.LocalActor, r.Ownership, first};
  return true;
}

bool RoomClient::Destroy(int32_t viewId) {
  if (!SendOp(OpDestroy{viewId})) return false;
  auto it = m_room.Views.find(viewId);
  const int32_t first = it == m_room.Views.end() ? 0 : it->second.Instantiation;
  // An unknown view, or one whose group is not known, stays in the mirror until EvDestroyed
  // removes it.
  if (first == 0) return true;
  for (auto v = m_room.Views.begin(); v != m_room.Views.end();) {
    // The whole group goes, not just viewId: destroying view 2002 created together with 2001
    // removes both.
    if (v->second.Instantiation == first)
      v = m_room.Views.erase(v);
    else
      ++v;
  }
  return true;
}

bool RoomClient::DeclareSceneViews(const IntArray& viewIds, OwnershipMode mode) {
  if (!SendOp(OpDeclareSceneViews{viewIds, mode})) return false;
  for (int32_t id : viewIds) {
    auto [it, inserted] = m_room.Views.try_emplace(id, RoomViewState{0, kMasterOwner, mode, 0});
    // A view already known keeps its owner, so declaring scene views late does not undo a
    // takeover.
    if (!inserted) it->second.Ownership = mode;
  }
  return true;
}

// Sends only the request; the mirror changes when EvOwnershipChanged is polled.
bool RoomClient::RequestOwnership(int32_t viewId) { return SendOp(OpRequestOwnership{viewId}); }
bool RoomClient::TransferOwnership(int32_t viewId, int32_t newOwner) {
  return SendOp(OpTransferOwnership{viewId, newOwner});
}

bool RoomClient::Rpc(int32_t viewId, const std::string& method, const ObjectArray& args, RpcTarget target) {
  return SendOp(OpRpc{viewId, method, target, args});
}

bool RoomClient::RaiseEvent(uint8_t code, const Value& content, EventReceivers receivers, bool reliable,
                            const IntArray& targetActors) {
  OpRaiseEvent op{code, receivers, reliable, targetActors, content};
  // Channel and delivery are chosen together: unreliable events share the stream channel and so do
  // not wait behind reliable ones.
  return SendOp(op, reliable ? kReliableChannel : kStreamChannel, reliable);
}

bool RoomClient::Kick(int32_t actorNr) { return SendOp(OpKick{actorNr}); }

// Adds one entry to the batch being collected; it is sent when the next entry would not fit, or on
// Flush.
bool RoomClient::QueueStream(int32_t viewId, ObjectArray values) {
  if (!IsConnected()) return false;
  if (Validate(Value(values), m_sendLimits) != DecodeError::None) return false;
  std::vector<uint8_t> entry;
  ByteWriter w(entry);
  w.I32(viewId);
  WriteObjectArray(w, values);
  // Refused only when it exceeds both limits. An entry above the datagram size but within the
  // message limit is accepted and ends up in a batch by itself.
  if (entry.size() + 8 > m_settings.MaxStreamDatagramBytes && entry.size() + 8 > m_sendLimits.MaxMessageBytes)
    return false;
  // With a 1200-byte limit, 900 bytes held and a 300-byte entry, 900 + 300 + 6 is over, so the
  // held batch goes first. The 6 is the header room SendStreamBatch reserves. An empty batch is
  // not sent, whatever the size of the entry.
  if (m_streamOutCount > 0 && (m_streamOutCount >= m_settings.MaxStreamEntriesPerBatch ||
                               m_streamOut.size() + entry.size() + 6 > m_settings.MaxStreamDatagramBytes))
    SendStreamBatch();
  m_streamOut.insert(m_streamOut.end(), entry.begin(), entry.end());
  ++m_streamOutCount;
  return true;
}

void RoomClient::SendStreamBatch() {
  if (m_streamOutCount == 0) return;
  std::vector<uint8_t> packet;
  packet.reserve(m_streamOut.size() + 6);
  ByteWriter w(packet);
  w.U8(uint8_t(MsgType::StreamBatch));
  w.VarU32(m_streamOutCount);
  w.Raw(m_streamOut.data(), m_streamOut.size());
  // Emptied before the connection check, so entries collected for a lost connection are discarded
  // rather than sent stale on the next one.
  m_streamOut.clear();
  m_streamOutCount = 0;
  if (IsConnected()) SendRaw(packet, kStreamChannel, false);
}

}  // namespace zb::net
