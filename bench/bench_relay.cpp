// Relay benchmark: N rooms of 8 clients, every client streaming its cat
// (position, rotation, input) at 10 Hz through the room server on loopback,
// against a raw ENet relay of the same traffic that forwards each packet at
// once without rules or batching. Prints, per configuration:
//   - relayed stream entries per second (throughput),
//   - p50 / p99 one-way latency from the writer's send to a reader's receipt,
//     and the server's added p99 over the raw relay,
//   - bytes per second a client receives per remote cat.
// Bounded: each phase runs a fixed wall time; the whole run stays < 30 s.
//
// Usage: bench_relay [seconds-per-phase (default 3)] [room counts... (default 4 16)]
//
// The raw baseline speaks ENet directly: it is the yardstick, not game code.

#include "net/protocol/MessageCodec.h"
#include "net/transport/RoomClient.h"
#include "server/Server.h"
#include "server/ServerLog.h"

#include <enet/enet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace zb;
using namespace zb::net;

namespace {

// Clients are numbered through all rooms: client i is in room i / 8, and the first of each eight
// creates the room. Both runs and the relay thread rely on this numbering.
constexpr int kClientsPerRoom = 8;
constexpr int kSendPeriodUs = 100000;  // 10 Hz

using Clock = std::chrono::steady_clock;
const Clock::time_point g_start = Clock::now();

// Writers and readers live in this one process and share this clock, so receipt time minus send
// time is a true one-way latency. The 32-bit count lasts about 35 minutes from the start.
int32_t NowUs() {
  return int32_t(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - g_start).count());
}

// Figures of one relay, or of one kind of receiving link, over a phase. Rates are divided by the
// time measured, not the time asked for.
struct Result {
  double EntriesPerSecond = 0;
  double P50Ms = 0;
  double P99Ms = 0;
  double BytesPerRemoteCatPerSecond = 0;
  std::size_t Samples = 0;
};

// Takes the sample at index p * size, rounded down: of 250 samples, p = 0.99 gives index 247.
// nth_element puts only that one in its sorted place, which is cheaper than a full sort but
// reorders the caller's vector. Samples are in microseconds, the result in milliseconds.
double Percentile(std::vector<int32_t>& v, double p) {
  if (v.empty()) return 0.0;
  const std::size_t k = std::min(v.size() - 1, std::size_t(p * double(v.size())));
  std::nth_element(v.begin(), v.begin() + k, v.end());
  return v[k] / 1000.0;
}

/// The cat's stream: position, rotation, input; the send time rides in x of the input.
ObjectArray CatPose(int32_t sentUs) {
  // A float holds whole microseconds exactly up to 2^24, about 16.8 s after the start. Beyond that
  // the send time is rounded, by at most 1 us until 33.5 s, which is small beside latencies in
  // milliseconds.
  return {Value(Vec3{1.5f, 0.0f, -2.25f}), Value(Quat{0.0f, 0.3827f, 0.0f, 0.9239f}),
          Value(Vec3{float(sentUs), 0.0f, 0.8f})};
}

// --- The room server ------------------------------------------------------------------

/// Every second client of a room is on WebSocket, the others on ENet; the
/// figures come back per receiving link: {ENet, WebSocket}.
std::pair<Result, Result> RunRoomServer(int rooms, double seconds) {
  server::ServerConfig config;
  config.BindAddress = "127.0.0.1";
  // Port 0 lets the system pick a free port; the clients ask the started server for the real ones.
  config.Port = 0;
  config.WebSocket = true;
  config.WebSocketPort = 0;
  config.MaxPeers = 4095;
  config.Limits.MaxRooms = 10000;
  // Every bench client comes from this machine.
  config.Limits.MaxConnectionsPerAddress = 4095;
  config.Limits.MaxOpenRoomsPerAddress = 10000;
  config.Limits.AddressRoomCreateBurst = 10000;
  server::Server srv(config);
  if (!srv.Start()) {
    std::fprintf(stderr, "server start failed: %s\n", srv.Error().c_str());
    std::exit(1);
  }
  // The server has a thread to itself while this thread drives all the clients. The flag carries
  // no other data, so relaxed loads are enough; the join at the end does the synchronizing.
  std::atomic<bool> stop{false};
  std::thread serverThread([&] {
    while (!stop.load(std::memory_order_relaxed)) srv.Service(1);
  });

  const int n = rooms * kClientsPerRoom;
  std::vector<std::unique_ptr<RoomClient>> clients;
  for (int i = 0; i < n; ++i) {
    clients.push_back(std::make_unique<RoomClient>());
    // Eight is even, so each room has four clients on each link. The byte totals below use the
    // same parity to tell the links apart.
    const bool ws = i % 2 == 1;
    clients.back()->Connect("127.0.0.1", ws ? srv.WebSocketPort() : srv.Port(), "bot" + std::to_string(i),
                            ws ? LinkKind::WebSocket : LinkKind::Enet);
  }
  // Moves every connection forward and throws the events away. It is for setup only: in the
  // measured loop it would swallow the stream batches.
  auto pumpAll = [&] {
    ClientEvent e;
    for (auto& c : clients) {
      c->Service(0);
      while (c->Poll(e)) {}
    }
  };
  auto waitFor = [&](auto pred) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (!pred() && Clock::now() < deadline) {
      pumpAll();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Asks once more after the loop, so a condition met by the last pump before the deadline still
    // counts.
    return pred();
  };
  if (!waitFor([&] { return std::all_of(clients.begin(), clients.end(), [](auto& c) { return c->IsConnected(); }); })) {
    std::fprintf(stderr, "clients did not connect\n");
    std::exit(1);
  }
  for (int r = 0; r < rooms; ++r) {
    CreateRoomRequest req;
    req.RoomId = "bench" + std::to_string(r);
    req.MaxPlayers = kClientsPerRoom;
    clients[r * kClientsPerRoom]->CreateRoom(req);
  }
  // Joins go out only after the creators are in their rooms, as a join names a room that must
  // already exist.
  waitFor([&] {
    for (int r = 0; r < rooms; ++r)
      if (!clients[r * kClientsPerRoom]->InRoom()) return false;
    return true;
  });
  // Client 13, for example, joins bench1 (13 / 8), which client 8 created; clients with remainder
  // 0 are in already.
  for (int i = 0; i < n; ++i)
    if (i % kClientsPerRoom) clients[i]->JoinRoom("bench" + std::to_string(i / kClientsPerRoom));
  waitFor([&] { return std::all_of(clients.begin(), clients.end(), [](auto& c) { return c->InRoom(); }); });
  std::vector<int32_t> viewIds(n);
  for (int i = 0; i < n; ++i) {
    viewIds[i] = clients[i]->AllocateViewId();
    clients[i]->Instantiate(InstantiateRequest{"cu_cat", {}, {}, 0, {viewIds[i]}, OwnershipMode::Fixed, {}});
  }
  // At least 100 ms of pumping lets the instantiate traffic settle before the byte counters are
  // read.
  for (int k = 0; k < 50; ++k) {
    pumpAll();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  // The counters run from the connection on, so the value at the start is subtracted later. Only
  // the stream channel is counted.
  std::vector<uint64_t> bytesBefore(n);
  for (int i = 0; i < n; ++i) bytesBefore[i] = clients[i]->BytesReceived(kStreamChannel);
  std::vector<int32_t> latencies[2];  // by the receiver's link: ENet, WebSocket
  // Expected entries are seconds x clients x 10 Hz x 7 readers, half of them per link; 0.6 instead
  // of 0.5 leaves headroom. For 3 s and 32 clients that reserves 4032 for about 3360, so the
  // vectors need not grow inside the timed loop.
  for (auto& l : latencies) l.reserve(std::size_t(seconds * n * 10 * 7 * 0.6));
  uint64_t entries[2] = {0, 0};
  std::vector<int32_t> nextSend(n);
  const int32_t t0 = NowUs();
  // With 32 clients, client 8 starts 25 ms into the period. Without the offsets all clients would
  // send in one burst.
  for (int i = 0; i < n; ++i) nextSend[i] = t0 + (kSendPeriodUs * i) / n;  // spread over the period
  const int32_t tEnd = t0 + int32_t(seconds * 1e6);
  while (NowUs() < tEnd) {
    // Read once per pass and used as the send time of every client due in it, so any wait behind
    // earlier clients in the pass counts as latency.
    const int32_t now = NowUs();
    for (int i = 0; i < n; ++i) {
      if (now >= nextSend[i]) {
        clients[i]->QueueStream(viewIds[i], CatPose(now));
        clients[i]->Flush();
        // Steps from the planned time, not from now, so a late pass does not lower the rate: a
        // client that fell behind sends one update per pass until it has caught up.
        nextSend[i] += kSendPeriodUs;
      }
    }
    ClientEvent e;
    for (auto& c : clients) {
      // Sorted by the link of the receiver; the writer may be on either kind.
      const int link = c->Link() == LinkKind::Enet ? 0 : 1;
      c->Service(0);
      while (c->Poll(e)) {
        if (const auto* batch = std::get_if<EvStreamBatch>(&e)) {
          // One receipt time for the whole batch, taken before its entries are read, so going
          // through them adds nothing to the later ones.
          const int32_t at = NowUs();
          for (const auto& entry : batch->Entries) {
            if (entry.Values.size() == 3)
              if (const auto* in = entry.Values[2].TryGet<Vec3>()) latencies[link].push_back(at - int32_t(in->X));
            // Counts every entry, also one without a readable send time, so throughput does not
            // depend on the latency samples.
            ++entries[link];
          }
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  // The last pass may run past tEnd, so rates use the real duration. Entries still on their way at
  // this point are not counted.
  const double elapsed = (NowUs() - t0) / 1e6;
  uint64_t bytes[2] = {0, 0};
  for (int i = 0; i < n; ++i) bytes[i % 2] += clients[i]->BytesReceived(kStreamChannel) - bytesBefore[i];

  Result r[2];
  for (int link = 0; link < 2; ++link) {
    const int receivers = link == 0 ? (n + 1) / 2 : n / 2;
    r[link].Samples = latencies[link].size();
    r[link].EntriesPerSecond = double(entries[link]) / elapsed;
    r[link].P50Ms = Percentile(latencies[link], 0.50);
    r[link].P99Ms = Percentile(latencies[link], 0.99);
    // 336,000 bytes in 3 s over 16 receivers, for example, are 7000 bytes per second each, or 1000
    // for each of the 7 other cats in the room.
    r[link].BytesPerRemoteCatPerSecond =
        double(bytes[link]) / elapsed / double(std::max(1, receivers)) / double(kClientsPerRoom - 1);
  }

  // The clients go first, while the server still runs. The thread must be joined before the
  // function returns, because it uses srv and stop by reference.
  clients.clear();
  stop.store(true);
  serverThread.join();
  return {r[0], r[1]};
}

// --- Raw ENet relay baseline ------------------------------------------------------------

Result RunRawRelay(int rooms, double seconds, std::size_t payloadBytes) {
  ENetAddress addr{};
  enet_address_set_host_ip(&addr, "127.0.0.1");
  addr.port = 0;
  // Two channels, of which the traffic here uses channel 1; the zeros mean no bandwidth limit in
  // either direction.
  ENetHost* relay = enet_host_create(&addr, 4095, 2, 0, 0);
  if (!relay) {
    std::fprintf(stderr, "raw relay bind failed\n");
    std::exit(1);
  }
  ENetAddress bound{};
  // The relay was bound to port 0, so the port for the clients to connect to has to be read back
  // from the socket.
  enet_socket_get_address(relay->socket, &bound);
  const int n = rooms * kClientsPerRoom;

  // Relay thread: a packet from peer k goes at once to the other peers of k's room.
  std::atomic<bool> stop{false};
  // An ENet host must not be used from two threads at once: this thread alone touches the relay
  // while it runs, and the calling thread alone touches the client hosts.
  std::thread relayThread([&] {
    std::vector<ENetPeer*> byIndex;
    while (!stop.load(std::memory_order_relaxed)) {
      ENetEvent ev;
      int got = enet_host_service(relay, &ev, 1);
      while (got > 0) {
        if (ev.type == ENET_EVENT_TYPE_CONNECT) {
          // The number passed to enet_host_connect arrives with the connect event. Keeping it on
          // the peer names the sender of each later packet without a search.
          ev.peer->data = reinterpret_cast<void*>(uintptr_t(ev.data));  // client index
          // Connects can arrive in any order, so the table grows to the highest index seen; gaps
          // stay null and are skipped when forwarding.
          if (byIndex.size() <= ev.data) byIndex.resize(ev.data + 1, nullptr);
          byIndex[ev.data] = ev.peer;
        } else if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
          const auto k = uintptr_t(ev.peer->data);
          const std::size_t room = k / kClientsPerRoom;
          // A packet from client 13 goes to clients 8 to 15 except 13 itself, so seven copies
          // leave for each one received.
          for (std::size_t j = room * kClientsPerRoom; j < (room + 1) * kClientsPerRoom; ++j)
            if (j != k && j < byIndex.size() && byIndex[j]) {
              // Flag 0 sends unreliably but in sequence: a lost update is not repeated. ENet owns
              // the packet once enet_peer_send succeeds; when it fails, the copy is still ours to
              // free.
              ENetPacket* copy = enet_packet_create(ev.packet->data, ev.packet->dataLength, 0);
              if (enet_peer_send(byIndex[j], 1, copy) != 0) enet_packet_destroy(copy);
            }
          enet_packet_destroy(ev.packet);
        }
        // Takes further events already collected without touching the socket, so the loop handles
        // them all before the single flush below sends the copies out.
        got = enet_host_check_events(relay, &ev);
      }
      enet_host_flush(relay);
    }
  });

  std::vector<ENetHost*> hosts(n);
  std::vector<ENetPeer*> peers(n);
  for (int i = 0; i < n; ++i) {
    // Each client has its own host with a single peer, and so its own UDP socket, as separate
    // players would.
    hosts[i] = enet_host_create(nullptr, 1, 2, 0, 0);
    peers[i] = enet_host_connect(hosts[i], &bound, 2, uint32_t(i));
  }
  std::vector<uint64_t> bytes(n, 0);
  std::vector<int32_t> latencies;
  uint64_t entries = 0;
  bool measuring = false;
  // Drains one client's host. Packets that arrive before measuring is set are freed uncounted;
  // later ones give a latency from their first four bytes, and their payload size is added to that
  // client's bytes.
  auto pump = [&](int i) {
    ENetEvent ev;
    while (enet_host_service(hosts[i], &ev, 0) > 0) {
      if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
        if (measuring && ev.packet->dataLength >= 4) {
          int32_t sent;
          std::memcpy(&sent, ev.packet->data, 4);
          latencies.push_back(NowUs() - sent);
          bytes[i] += ev.packet->dataLength;
          ++entries;
        }
        enet_packet_destroy(ev.packet);
      }
    }
  };
  const auto connectDeadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < connectDeadline &&
         !std::all_of(peers.begin(), peers.end(), [](ENetPeer* p) { return p->state == ENET_PEER_STATE_CONNECTED; })) {
    for (int i = 0; i < n; ++i) pump(i);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  for (int k = 0; k < 50; ++k) {
    for (int i = 0; i < n; ++i) pump(i);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }

  measuring = true;
  // At least four bytes, because the send time is written over the start of the payload.
  std::vector<uint8_t> payload(std::max<std::size_t>(payloadBytes, 4), 0x5A);
  std::vector<int32_t> nextSend(n);
  const int32_t t0 = NowUs();
  // The same staggered schedule as in RunRoomServer; if one changes, the other must too, or the
  // added latency no longer compares like with like.
  for (int i = 0; i < n; ++i) nextSend[i] = t0 + (kSendPeriodUs * i) / n;
  const int32_t tEnd = t0 + int32_t(seconds * 1e6);
  while (NowUs() < tEnd) {
    const int32_t now = NowUs();
    for (int i = 0; i < n; ++i) {
      if (now >= nextSend[i]) {
        std::memcpy(payload.data(), &now, 4);
        // enet_packet_create copies the bytes, so one payload buffer serves every client and send.
        enet_peer_send(peers[i], 1, enet_packet_create(payload.data(), payload.size(), 0));
        enet_host_flush(hosts[i]);
        nextSend[i] += kSendPeriodUs;
      }
      pump(i);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  const double elapsed = (NowUs() - t0) / 1e6;
  stop.store(true);
  // The relay host may be destroyed only once its thread has ended, since that thread services it
  // until then.
  relayThread.join();
  for (int i = 0; i < n; ++i) enet_host_destroy(hosts[i]);
  enet_host_destroy(relay);

  Result r;
  r.Samples = latencies.size();
  r.EntriesPerSecond = double(entries) / elapsed;
  r.P50Ms = Percentile(latencies, 0.50);
  r.P99Ms = Percentile(latencies, 0.99);
  uint64_t total = 0;
  for (uint64_t b : bytes) total += b;
  // Averaged over all n clients, as here every one of them receives over ENet.
  r.BytesPerRemoteCatPerSecond = double(total) / elapsed / double(n) / double(kClientsPerRoom - 1);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 3.0;
  std::vector<int> roomCounts = {4, 16};
  // Text that is not a number reads as 0 and so becomes the minimum of 0.5 s.
  if (argc > 1) seconds = std::clamp(std::atof(argv[1]), 0.5, 10.0);
  if (argc > 2) {
    roomCounts.clear();
    // Held to 64 rooms, thus 512 clients, well below the 4095 peers both relays are set up for.
    for (int i = 2; i < argc; ++i) roomCounts.push_back(std::clamp(std::atoi(argv[i]), 1, 64));
  }
  server::SetLogLevel("warn");
  // The raw relay calls ENet directly, so the library has to be initialized before the first
  // phase.
  if (enet_initialize() != 0) return 1;

  // One cat update as the game writes it, framed as one stream entry.
  std::vector<uint8_t> entry;
  // Encoding a real pose gives the raw relay packets of the size a single update has, so the size
  // follows the codec if the encoding changes.
  ByteWriter w(entry);
  w.I32(1001);
  WriteObjectArray(w, CatPose(0));
  const std::size_t payload = entry.size() + 2;  // + message type and count, as a one-entry batch

  std::printf(
      "relay benchmark: rooms of %d clients (every second one on WebSocket), cat stream at 10 Hz, "
      "%.1f s per phase\n",
      kClientsPerRoom, seconds);
  std::printf("%-6s %-12s %12s %9s %9s %14s %9s\n", "rooms", "relay", "entries/s", "p50 ms", "p99 ms", "B/s per cat",
              "samples");
  for (int rooms : roomCounts) {
    // The phases run one after the other, so the two relays never compete for the processor.
    const auto [ours, oursWs] = RunRoomServer(rooms, seconds);
    const Result raw = RunRawRelay(rooms, seconds, payload);
    std::printf("%-6d %-12s %12.0f %9.2f %9.2f %14.1f %9zu\n", rooms, "server-enet", ours.EntriesPerSecond, ours.P50Ms,
                ours.P99Ms, ours.BytesPerRemoteCatPerSecond, ours.Samples);
    std::printf("%-6d %-12s %12.0f %9.2f %9.2f %14.1f %9zu\n", rooms, "server-ws", oursWs.EntriesPerSecond,
                oursWs.P50Ms, oursWs.P99Ms, oursWs.BytesPerRemoteCatPerSecond, oursWs.Samples);
    std::printf("%-6d %-12s %12.0f %9.2f %9.2f %14.1f %9zu\n", rooms, "raw-enet", raw.EntriesPerSecond, raw.P50Ms,
                raw.P99Ms, raw.BytesPerRemoteCatPerSecond, raw.Samples);
    // This is the difference between the p99 values of two separate runs, not a per-packet delay,
    // so noise can make it small or even negative.
    std::printf(
        "%-6d added p99 latency over raw relay: %.2f ms to ENet peers, %.2f ms to WebSocket peers "
        "(server send tick %u ms)\n",
        rooms, ours.P99Ms - raw.P99Ms, oursWs.P99Ms - raw.P99Ms, server::ServerConfig{}.SendTickMs);
    // Shows the rows of each room count at once, also when the output goes to a file or pipe.
    std::fflush(stdout);
  }
  return 0;
}
