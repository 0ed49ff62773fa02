#include "link.h"

namespace orgb {

namespace {

constexpr size_t kReadChunk = 64 * 1024;
constexpr int kMaxDrainReads = 16;

// Takes one whole packet from the front of the buffer, if there is one.
// -1: the peer broke the framing; 0: not complete yet; 1: taken.
int take_packet(link_t& link, header_t& header, std::vector<uint8_t>& payload) {
    const size_t left = link.in.size() - link.used;
    if (left < kHeaderSize) return 0;
    const uint8_t* at = link.in.data() + link.used;
    if (!decode_header(at, header)) return -1;
    if (left < kHeaderSize + header.size) return 0;
    payload.assign(at + kHeaderSize, at + kHeaderSize + header.size);
    link.used += kHeaderSize + header.size;
    // Consumed bytes go once they are the larger part, not packet by packet.
    if (link.used * 2 >= link.in.size()) {
        link.in.erase(link.in.begin(), link.in.begin() + static_cast<std::ptrdiff_t>(link.used));
        link.used = 0;
    }
    return 1;
}

bool read_more(link_t& link, int timeout_ms) {
    uint8_t chunk[kReadChunk];
    const long got = net::receive(link.socket, chunk, sizeof chunk, timeout_ms);
    if (got < 0) return false;
    link.in.insert(link.in.end(), chunk, chunk + got);
    return true;
}

// The next packet that is not a notice. When a header has come but its
// payload has not, a tiny ignored packet makes our side send, which
// acknowledges the header at once: a server that waits for that
// acknowledgement (Nagle) before the payload then does not wait for our
// delayed ACK.
bool next_reply(link_t& link, deadline_t deadline, header_t& header, std::vector<uint8_t>& payload) {
    bool nudged = false;
    for (;;) {
        const int taken = take_packet(link, header, payload);
        if (taken < 0) return false;
        if (taken > 0) {
            nudged = false;
            if (header.id == kDeviceListUpdated) {
                link.list_changed = true;
                continue;
            }
            return true;
        }
        if (link.in.size() - link.used >= kHeaderSize && !nudged) {
            std::vector<uint8_t> nudge;
            put_packet(nudge, 0, kNudge, {});
            if (!send_bytes(link, nudge, ms_left(deadline))) return false;
            nudged = true;
        }
        const int left = ms_left(deadline);
        if (left <= 0) return false;
        const size_t before = link.in.size();
        if (!read_more(link, left)) return false;
        if (link.in.size() == before && ms_left(deadline) <= 0) return false;
    }
}

bool expect_u32(link_t& link, deadline_t deadline, uint32_t id, uint32_t& value) {
    header_t header;
    std::vector<uint8_t> payload;
    return next_reply(link, deadline, header, payload) && header.id == id &&
           decode_u32(payload.data(), payload.size(), value);
}

}  // namespace

int ms_left(deadline_t deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

bool open_link(link_t& link, const endpoint_t& endpoint, const std::string& client_name, deadline_t deadline) {
    close_link(link);
    link.socket = net::connect_to(endpoint.host, endpoint.port, ms_left(deadline));
    if (link.socket == net::kNoSocket) return false;
    // Version, name and count in one go: a protocol-0 server stays silent on
    // the version request, so a count reply first means protocol 0.
    std::vector<uint8_t> out;
    put_packet(out, 0, kProtocolVersion, u32_payload(kHighestProtocol));
    put_packet(out, 0, kSetClientName, name_payload(client_name));
    put_packet(out, 0, kControllerCount, {});
    if (!send_bytes(link, out, ms_left(deadline))) return false;
    header_t header;
    std::vector<uint8_t> payload;
    if (!next_reply(link, deadline, header, payload)) return false;
    uint32_t value = 0;
    if (!decode_u32(payload.data(), payload.size(), value)) return false;
    if (header.id == kControllerCount) {
        link.protocol = 0;
    } else if (header.id == kProtocolVersion) {
        link.protocol = value < kHighestProtocol ? value : kHighestProtocol;
        if (!expect_u32(link, deadline, kControllerCount, value)) return false;
    } else {
        return false;
    }
    link.fresh_count = value;
    return true;
}

bool read_controllers(link_t& link, deadline_t deadline, std::vector<controller_t>& controllers) {
    controllers.clear();
    uint32_t count = 0;
    std::vector<uint8_t> out;
    if (link.fresh_count >= 0) {
        count = static_cast<uint32_t>(link.fresh_count);
        link.fresh_count = -1;
    } else {
        put_packet(out, 0, kControllerCount, {});
        if (!send_bytes(link, out, ms_left(deadline)) || !expect_u32(link, deadline, kControllerCount, count))
            return false;
    }
    if (count > kMaxControllers) count = kMaxControllers;
    out.clear();
    const std::vector<uint8_t> asked = link.protocol > 0 ? u32_payload(link.protocol) : std::vector<uint8_t>{};
    for (uint32_t i = 0; i < count; ++i) put_packet(out, i, kControllerData, asked);
    if (!send_bytes(link, out, ms_left(deadline))) return false;
    size_t total = 0;
    controllers.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        header_t header;
        std::vector<uint8_t> payload;
        if (!next_reply(link, deadline, header, payload)) return false;
        total += payload.size();
        if (header.id != kControllerData || header.device != i || total > kMaxTotalBlockBytes) return false;
        if (!decode_controller(payload.data(), payload.size(), link.protocol, controllers[i])) return false;
    }
    return true;
}

bool send_bytes(link_t& link, const std::vector<uint8_t>& packets, int timeout_ms) {
    return link.socket != net::kNoSocket && net::send_all(link.socket, packets.data(), packets.size(), timeout_ms);
}

bool drain_notices(link_t& link) {
    // Bounded, so that a peer that never stops sending cannot hold the sender.
    for (int reads = 0; reads < kMaxDrainReads; ++reads) {
        header_t header;
        std::vector<uint8_t> payload;
        int taken;
        while ((taken = take_packet(link, header, payload)) > 0) {
            if (header.id != kDeviceListUpdated) return false;
            link.list_changed = true;
        }
        if (taken < 0) return false;
        const size_t before = link.in.size();
        if (!read_more(link, 0)) return false;
        if (link.in.size() == before) return true;
    }
    return true;
}

void close_link(link_t& link) {
    net::close_socket(link.socket);
    link.socket = net::kNoSocket;
    link.in.clear();
    link.used = 0;
    link.protocol = 0;
    link.list_changed = false;
    link.fresh_count = -1;
}

bool read_server(const endpoint_t& endpoint, const std::string& client_name, int budget_ms,
                 std::vector<controller_t>& controllers) {
    if (!net::start()) return false;
    link_t link;
    const deadline_t deadline = clock_type::now() + std::chrono::milliseconds(budget_ms);
    const bool read = open_link(link, endpoint, client_name, deadline) && read_controllers(link, deadline, controllers);
    close_link(link);
    net::stop();
    return read;
}

}  // namespace orgb
