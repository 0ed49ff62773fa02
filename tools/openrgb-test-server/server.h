// State shared by the connections of one test server.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "device.h"

namespace orgb_server {

// What differs between the emulated releases.
struct Personality {
    std::string name;
    uint32_t max_protocol;      // ids newer than this are unknown, read and dropped
    bool resync_on_magic;       // 0.9 hunts for "ORGB"; 1.0rc3 takes any 16 bytes as a header
    bool closes_on_bad_size;    // 1.0rc3 drops a connection whose write has a wrong inner size
    bool announces_empty_list;  // 1.0rc3 also announces the emptied list on detection
    std::string devices_entry;  // its "versions" entry in a devices file
};
const Personality* find_personality(const std::string& name);
// The development head: protocol 6, device IDs, ACKs and its own rules at
// every protocol (head.cpp).
bool is_head();

struct Options {
    const Personality* personality = nullptr;
    bool silent = false;
    int reply_delay_ms = 0;
    // 0.9's TCP_NODELAY call fails, so its payloads wait for the client's
    // delayed ACK of the header: about 40 ms a reply.
    bool nagle = false;
    int startup_ms = 0;              // detection time after listening; 0: ready at once
    bool random_led_values = false;  // as the uninitialised values of the real servers
    int announce_ms = 0;             // DEVICE_LIST_UPDATED to every client this often; 0: never
    int close_after_ms = 0;          // each connection is shut down this long after it opened; 0: never
    // Head only. Writes applied later by a device thread, as head does.
    bool late_writes = false;
    // Head only. Every Nth back-to-back second write to a device waits, with
    // its ACK, for the next write to that device; 0: never.
    int stuck_writes = 0;
    // Head only. Colour writes are stored and acknowledged by a device thread
    // that takes this long over each, one after another (slow hardware); 0: at once.
    int ack_delay_ms = 0;
    // Head only. Colour writes are stored but never acknowledged.
    bool no_colour_acks = false;
    // Head only. Head leaves a connection's client flags uninitialised: the
    // first two connections act as profile managers until they send 52.
    bool undefined_client_flags = false;
    std::vector<std::string> profiles;  // head only: saved before start
};

struct Connection {
    explicit Connection(int socket, uint64_t n) : fd(socket), number(n) {}
    ~Connection();
    int fd;
    uint64_t number;         // in accept order, from 0
    std::mutex write_mutex;  // a header and its payload stay together
    std::atomic<uint32_t> recorded_protocol{0};
    // Head: SET_CLIENT_FLAGS, and a load's wait for this client's 159.
    std::atomic<uint32_t> client_flags{0};
    std::atomic<bool> flags_set{false}, local{false}, awaiting_159{false};
};

struct Profile {
    std::string name;
    std::vector<Device> devices;
};

struct Shared {
    Options options;
    std::mutex devices_mutex;
    std::vector<Device> initial;
    std::vector<Device> devices;
    size_t visible = 0;    // devices[0, visible) are served; fewer during a rescan
    uint32_t next_id = 0;  // head: device IDs are never reused
    std::mutex rescan_mutex;

    std::mutex profiles_mutex;  // never held together with devices_mutex
    std::vector<Profile> profiles;
    std::string active_profile;
    std::condition_variable answers_159;  // with connections_mutex

    std::mutex connections_mutex;
    std::set<std::shared_ptr<Connection>> connections;
    std::condition_variable threads_done;
    int threads = 0;  // connection and rescan threads still running
    std::atomic<bool> stopping{false};
    std::atomic<bool> crashed{false};
};
extern Shared g;

// Runs `work` on a thread that the server waits for when it stops.
void in_background(std::function<void()> work);

// Sends one packet as the real servers do: the header, then the payload.
void send_packet(Connection& c, uint32_t device, uint32_t id, const Bytes& payload);
// send_packet after --reply-delay-ms.
void reply(Connection& c, uint32_t device, uint32_t id, const Bytes& payload);
void broadcast_device_list_updated();
// Rebuilds every device on a thread of its own, announcing it with bursts of
// DEVICE_LIST_UPDATED; the count is 0 for a few milliseconds meanwhile.
void start_rescan();
// With --startup-ms: the devices appear one by one over that time, announced.
void start_detection();
// Serves one client until it goes away, the server stops, or a packet makes
// the emulated release drop it.
void serve(std::shared_ptr<Connection> c);
// The connections that have negotiated at least `version`.
std::vector<std::shared_ptr<Connection>> connections_at(uint32_t version);

}  // namespace orgb_server
