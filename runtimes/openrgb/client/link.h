// One connection to an OpenRGB server: version negotiation, reading
// controllers (requests pipelined), writes, and the packets nobody asked for.
// Every call runs against a deadline; a fault of the peer (wrong magic, a
// malformed or unexpected reply, a closed connection) makes the call fail,
// after which the caller closes the link. Packets of unknown ids are skipped
// by their size, at every protocol.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "client/settings.h"
#include "client/wire.h"
#include "platform/system.h"

namespace orgb {

using clock_type = std::chrono::steady_clock;

// The time by which a call must be over. A stop in progress brings it
// forward: `stop_by_us`, when set and not 0, is the steady-clock microsecond
// by which the sender must be done. It is read at every wait, so that a stop
// that comes in the middle of a call is seen there.
struct deadline_t {
    clock_type::time_point at{};
    const std::atomic<int64_t>* stop_by_us = nullptr;
};

// An acknowledged colour write (protocol 6).
struct write_ack_t {
    uint32_t device = 0;  // the ID written to
    uint32_t status = 0;
};

struct link_t {
    net::socket_t socket = net::kNoSocket;
    uint32_t protocol = 0;
    std::vector<uint8_t> in;  // received bytes; the first `used` are consumed
    size_t used = 0;
    uint64_t skipping = 0;      // bytes of an oversized unknown packet still to drop
    bool list_changed = false;  // the devices changed: a DEVICE_LIST_UPDATED, a detection's end, a reshaped device
    bool detecting = false;     // protocol 6: a rescan is under way
    bool owe_answer = false;    // a PROFILE_ABOUT_TO_LOAD waits for ours
    std::vector<write_ack_t> write_acks;  // since the sender last took them
    uint32_t mode_acks = 0;               // ACKs of mode writes so far
    std::vector<uint32_t> fresh_ids;      // the count open_link read, used once
    bool fresh = false;
};

// Connects and negotiates min(server, ours); a server that ignores the
// version request (protocol 0) answers the count first, which settles it.
bool open_link(link_t& link, const endpoint_t& endpoint, const std::string& client_name, deadline_t deadline);
// Every controller the server has now (at most kMaxControllers), and what
// names each in a request: its index, or from protocol 6 its ID.
bool read_controllers(link_t& link, deadline_t deadline, std::vector<controller_t>& controllers,
                      std::vector<uint32_t>& targets);
bool read_controllers(link_t& link, deadline_t deadline, std::vector<controller_t>& controllers);
// The blocks of these controllers (one read, pipelined). A device gone
// meanwhile (protocol 6: an ID that no longer exists) is left out of both
// lists, and the link notes that the devices changed.
bool read_blocks(link_t& link, std::vector<uint32_t>& targets, deadline_t deadline,
                 std::vector<controller_t>& controllers);
// Sends every byte by the deadline; false on error or when time ran out
// (the link is then unusable: part of a packet may have gone).
bool send_bytes(link_t& link, const std::vector<uint8_t>& packets, deadline_t deadline);
// Reads what has arrived, without waiting, and handles what nobody asked
// for (an answer it owes goes out by the deadline); false when the peer
// broke the framing, sent a reply or closed.
bool read_notices(link_t& link, deadline_t deadline);
// Waits on the socket, reading notices, until `count` mode writes past
// `before` (a value of mode_acks) are acknowledged; false when the deadline
// came first or the link failed.
bool await_mode_acks(link_t& link, uint32_t before, uint32_t count, deadline_t deadline);
void close_link(link_t& link);
// One look at a server on a connection of its own: every controller it has
// now, read within `budget_ms` (the socket library started and stopped here).
bool read_server(const endpoint_t& endpoint, const std::string& client_name, int budget_ms,
                 std::vector<controller_t>& controllers);

// Ms left until the deadline, at least 0: the one place a stop in progress
// is applied.
int ms_left(const deadline_t& deadline);
deadline_t after_ms(int ms, const std::atomic<int64_t>* stop_by_us = nullptr);

}  // namespace orgb
