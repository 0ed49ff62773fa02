// State shared by the connections of one test server.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "device.h"

namespace ortest {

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
};

struct Connection {
    explicit Connection(int socket) : fd(socket) {}
    ~Connection();
    int fd;
    std::mutex write_mutex;  // a header and its payload stay together
    uint32_t recorded_protocol = 0;
};

struct Shared {
    Options options;
    std::mutex devices_mutex;
    std::vector<Device> initial;
    std::vector<Device> devices;
    size_t visible = 0;  // devices[0, visible) are served; fewer during a rescan
    std::mutex rescan_mutex;

    std::mutex connections_mutex;
    std::set<std::shared_ptr<Connection>> connections;
    std::condition_variable threads_done;
    int threads = 0;  // connection and rescan threads still running
    std::atomic<bool> stopping{false};
};
extern Shared g;

// Sends one packet as the real servers do: the header, then the payload.
void send_packet(Connection& c, uint32_t device, uint32_t id, const Bytes& payload);
void broadcast_device_list_updated();
// Rebuilds every device on a thread of its own, announcing it with bursts of
// DEVICE_LIST_UPDATED; the count is 0 for a few milliseconds meanwhile.
void start_rescan();
// With --startup-ms: the devices appear one by one over that time, announced.
void start_detection();
// Serves one client until it goes away, the server stops, or a packet makes
// the emulated release drop it.
void serve(std::shared_ptr<Connection> c);

}  // namespace ortest
