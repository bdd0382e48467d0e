#pragma once
// One room's state as the server holds it. The server core changes it; the
// room itself only answers questions about its members and views.

#include "net/protocol/Messages.h"
#include "server/TokenBucket.h"

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace zb::server {

using PeerId = uint32_t;

struct RoomActor {
  int32_t Nr = 0;
  PeerId Peer = 0;  ///< 0 while inactive
  uint32_t CachedInstantiations = 0;
  std::size_t CachedBytes = 0;          ///< encoded bytes of its live instantiations
  std::array<uint8_t, 32> TokenHash{};  ///< SHA-256 of its rejoin token (the token itself is never kept)
  bool Inactive = false;                ///< its connection dropped; the place is kept until ExpiresAtMs
  uint64_t ExpiresAtMs = 0;
  std::string Nickname;  ///< kept while inactive (an active actor's are its connection's)
  net::Hashtable Properties;
};

struct RoomView {
  int32_t Creator = 0;                ///< actor number; 0 for a scene view
  int32_t Owner = net::kMasterOwner;  ///< actor number, or kMasterOwner (scene views only)
  net::OwnershipMode Ownership = net::OwnershipMode::Fixed;
  int32_t Instantiation = 0;  ///< first view id of its instantiation; 0 for a scene view
};

struct CachedInstantiation {
  int32_t Creator = 0;
  net::IntArray ViewIds;
  std::vector<uint8_t> Encoded;  ///< the EvInstantiated packet, replayed to late joiners
};

class Room {
 public:
  std::string Id;
  net::Hashtable Properties;         ///< "pw" holds only "" or the lock marker
  net::StringArray LobbyProperties;  ///< keys listed in the lobby
  uint8_t MaxPlayers = 0;            ///< already capped by the server
  bool Open = true;
  bool Visible = true;
  uint32_t PlayerTtlMs = 0;       ///< how long a dropped actor's place is kept; 0: it leaves at once
  std::vector<RoomActor> Actors;  ///< ascending actor numbers, inactive ones included
  int32_t NextActorNr = 1;
  int32_t Master = 0;
  std::unordered_map<int32_t, RoomView> Views;  ///< declared scene views and instantiated views
  std::vector<CachedInstantiation> Cache;       ///< in the order they were made
  std::size_t CachedBytes = 0;                  ///< encoded bytes held in Cache
  uint32_t DeclaredSceneViews = 0;
  PeerId CreatorPeer = 0;       ///< the connection that created it (counts against its open rooms)
  std::string CreatorHost;      ///< the IP address it was created from
  TokenBucket PasswordGuesses;  ///< join attempts with a password, from every address together
  bool ListingDirty = true;     ///< the lobby has not seen the latest listing
  bool Listed = false;          ///< the lobby was last told the room is joinable

  /// The stored hash stays here: never copied into a message or a log.
  void SetPasswordHash(std::string hash) { m_passwordHash = std::move(hash); }
  bool HasPassword() const { return !m_passwordHash.empty(); }
  /// Constant-time comparison of the candidate with the stored hash.
  bool PasswordMatches(std::string_view candidate) const;

  RoomActor* FindActor(int32_t nr);
  const RoomActor* FindActor(int32_t nr) const;
  /// Lowest active actor number (the master client's), 0 when none is active.
  int32_t LowestActor() const;
  std::size_t InactiveCount() const;
  /// Inactive places count: a dropped player must find its place free.
  bool Full() const { return Actors.size() >= MaxPlayers; }
  bool Joinable() const { return Open && Visible; }

  /// Current owner of a view: a scene view without an explicit owner is the master's.
  int32_t OwnerOf(const RoomView& view) const { return view.Owner == net::kMasterOwner ? Master : view.Owner; }
  /// A known view, or a scene view (ids 1..999) that was never declared.
  bool LookUpView(int32_t viewId, RoomView& out) const;

  net::RoomInfo Listing() const;

 private:
  std::string m_passwordHash;
};

/// Compares two strings in time that depends only on their lengths.
bool ConstantTimeEquals(std::string_view a, std::string_view b);

/// The non-empty "pw" value the lobby shows for a locked room.
inline constexpr const char* kPasswordMarker = "locked";

}  // namespace zb::server
