// One connection to an OpenRGB server: version negotiation, reading every
// controller (requests pipelined), writes, and the unsolicited device-list
// notice. Every call is bounded by a deadline; any fault of the peer (wrong
// magic, oversize or malformed reply, unexpected reply, closed connection)
// makes the call fail, after which the caller closes the link.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/net.h"
#include "settings.h"
#include "wire.h"

namespace orgb {

using clock_type = std::chrono::steady_clock;
using deadline_t = clock_type::time_point;

struct link_t {
    net::socket_t socket = net::kNoSocket;
    uint32_t protocol = 0;
    std::vector<uint8_t> in;  // received bytes; the first `used` are consumed
    size_t used = 0;
    bool list_changed = false;  // a DEVICE_LIST_UPDATED came
    int64_t fresh_count = -1;   // the count open_link read, used once
};

// Connects and negotiates min(server, 5); a server that ignores the version
// request (protocol 0) answers the count first, which settles it.
bool open_link(link_t& link, const endpoint_t& endpoint, const std::string& client_name, deadline_t deadline);
// Every controller the server has now (at most kMaxControllers).
bool read_controllers(link_t& link, deadline_t deadline, std::vector<controller_t>& controllers);
bool send_bytes(link_t& link, const std::vector<uint8_t>& packets, int timeout_ms);
// Consumes whatever has arrived without waiting; only notices are expected.
bool drain_notices(link_t& link);
void close_link(link_t& link);
// One look at a server on a connection of its own: every controller it has
// now, read within `budget_ms` (the socket library started and stopped here).
bool read_server(const endpoint_t& endpoint, const std::string& client_name, int budget_ms,
                 std::vector<controller_t>& controllers);

// Ms left until the deadline, at least 0.
int ms_left(deadline_t deadline);

}  // namespace orgb
