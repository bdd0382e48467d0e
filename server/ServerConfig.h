#pragma once
// Settings of one room server process. Defaults suit a small public server;
// zembrolt-server reads them from flags and a config file (docs/server.md).

#include "net/protocol/Codec.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zb::server {

/// Default UDP port of the game (IANA-unassigned, clear of the common game ports).
inline constexpr uint16_t kDefaultGamePort = 45700;
/// Default loopback port of the admin HTTP endpoint.
inline constexpr uint16_t kDefaultAdminPort = 45701;
/// Default TCP port of zembrolt-server's WebSocket (and static file) listener.
inline constexpr uint16_t kDefaultWebSocketPort = 45702;

struct ServerLimits {
  net::CodecLimits Codec;                   ///< value limits; Codec.MaxMessageBytes is also ENet's packet limit
  uint32_t MaxWaitingDataBytes = 1u << 20;  ///< ENet bytes a peer may have queued, unassembled (default 32 MB)
  uint32_t MaxNicknameBytes = 64;           ///< UTF-8 bytes of a nickname
  uint32_t MaxRoomIdBytes = 64;             ///< UTF-8 bytes of a room id chosen by a client
  uint32_t MaxPasswordHashBytes = 128;      ///< bytes of a password hash (the game sends 32)
  uint32_t MaxPrefabNameBytes = 128;        ///< bytes of a prefab name
  uint32_t MaxMethodNameBytes = 64;         ///< bytes of an RPC handler name
  uint32_t MaxPropertyKeys = 32;            ///< keys in one room's or one player's property table
  uint32_t MaxPropertyBytes = 4096;         ///< encoded bytes of one room's or one player's property table
  uint32_t MaxRooms = 1000;                 ///< rooms open on this server at once
  uint32_t MaxPlayersPerRoom = 32;          ///< cap applied to a room's one-byte max players (0 = this cap)
  uint32_t MaxPlayerTtlSeconds = 300;       ///< cap on a room's PlayerTtl (how long a dropped player's place is kept)
  uint32_t MaxCachedInstantiationsPerActor = 32;  ///< live networked instantiations of one actor
  uint32_t MaxCachedBytesPerActor = 256u << 10;   ///< encoded bytes of one actor's live instantiations
  uint32_t MaxCachedBytesPerRoom = 2u << 20;      ///< encoded bytes of all live instantiations of a room
  uint32_t MaxViewsPerInstantiation = 16;         ///< view ids in one instantiation
  uint32_t MaxSceneViews = 999;                   ///< declared level views per room (ids 1..999)
  uint32_t MaxStreamEntriesPerBatch = 64;         ///< views in one client stream batch
  uint32_t MaxStreamDatagramBytes = 1150;         ///< a relayed stream batch above this is split (stays below the MTU)
  double RoomCreatesPerMinute = 10.0;             ///< sustained room creations per peer
  double RoomCreateBurst = 5.0;                   ///< room creations a fresh peer may make at once
  double AddressRoomCreatesPerMinute = 30.0;      ///< sustained room creations per address, all its peers together
  double AddressRoomCreateBurst = 10.0;           ///< room creations an address may make at once
  uint32_t MaxOpenRoomsPerPeer = 3;               ///< rooms a connection created that are still open
  uint32_t MaxOpenRoomsPerAddress = 16;           ///< rooms created from one address that are still open
  uint32_t MaxConnectionsPerAddress = 8;          ///< connections from one IP address at once
  uint32_t HelloTimeoutMs = 5000;                 ///< a connection that has not said Hello by then is closed
  double PasswordGuessesPerSecond = 0.5;          ///< sustained password attempts per address (any room)
  double PasswordGuessBurst = 5.0;                ///< password attempts an address may make at once
  double RoomPasswordGuessesPerSecond = 5.0;      ///< sustained password attempts on one room, all addresses
  double RoomPasswordGuessBurst = 10.0;           ///< password attempts on one room at once
  uint32_t MaxPasswordDelayMs = 30000;            ///< cap of the delay that doubles with each wrong password
  double MessagesPerSecond = 300.0;               ///< sustained messages per peer, both channels
  double MessageBurst = 600.0;                    ///< messages a peer may send at once
  double BytesPerSecond = 128.0 * 1024;           ///< sustained bytes per peer
  double ByteBurst = 256.0 * 1024;                ///< bytes a peer may send at once
  double ChatPerSecond = 2.0;                     ///< sustained chat events per peer
  double ChatBurst = 6.0;                         ///< chat events a peer may send at once
  uint8_t ChatEventCode = 0;                      ///< custom event code limited as chat
  double StrikeLimit = 20.0;                      ///< strikes above which a peer is disconnected
  double StrikeDecayPerSecond = 1.0;              ///< strikes forgiven per second
};

/// One node of several that share a room directory in Redis (docs/server.md).
struct ClusterConfig {
  std::string Directory;          ///< redis://HOST:PORT[/DB]; empty: this server runs alone
  std::string PublicHost;         ///< where players reach this node; empty: the bind address (loopback for 0.0.0.0)
  uint16_t PublicPort = 0;        ///< its UDP port as players see it; 0: the bound port
  std::string Secret;             ///< signs join tickets between the nodes; required with Directory
  std::string DirectoryPassword;  ///< Redis AUTH password (read from a file); empty: none
  uint32_t Capacity = 0;          ///< players before new rooms go to a less loaded node; 0: no limit
  uint32_t TicketTtlMs = 10000;   ///< life of a join ticket
  std::string KeyPrefix = "zembrolt:";  ///< the cluster's keys and channel in Redis
  uint32_t NodeTtlMs = 3000;            ///< a node whose key is not renewed for this long drops out
  uint32_t RenewMs = 1000;              ///< how often a node renews its key and says how loaded it is
};

struct ServerConfig {
  std::string BindAddress = "0.0.0.0";         ///< IPv4 address to bind ("127.0.0.1" for local play only)
  uint16_t Port = kDefaultGamePort;            ///< UDP port; 0 picks a free one (Server::Port() reports it)
  uint32_t MaxPeers = 256;                     ///< connections at once (ENet peers)
  std::string ServerName = "zembrolt-server";  ///< sent to clients in the welcome
  /// 0: stream entries are relayed at the end of the service pass that
  /// brought them, coalesced per recipient; room-list changes go out every
  /// 20 ms. N > 0: both wait for a tick every N ms (adds up to N ms).
  uint32_t SendTickMs = 0;
  uint32_t PeerTimeoutMs =
      15000;  ///< ms without acknowledgement before a peer counts as gone (the client's figure too)
  uint32_t DrainTimeoutMs = 2000;                  ///< ms to wait for clients to close on shutdown
  bool WebSocket = false;                          ///< also accept WebSocket peers (zembrolt-server turns it on)
  uint16_t WebSocketPort = kDefaultWebSocketPort;  ///< TCP port of the WebSocket listener; 0 picks a free one
  std::vector<std::string>
      WebSocketAllowedOrigins;    ///< page origins allowed to connect; empty: same host only; "*": any
  std::string WebSocketCertFile;  ///< PEM certificate: with WebSocketKeyFile, the listener speaks wss
  std::string WebSocketKeyFile;   ///< PEM private key
  std::string WebRoot;            ///< directory served over HTTP on the WebSocket port; empty: none
  ServerLimits Limits;
  ClusterConfig Cluster;
};

}  // namespace zb::server
