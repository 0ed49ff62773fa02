#include "link.h"

#include <algorithm>

namespace orgb {

namespace {

constexpr size_t kReadChunk = 64 * 1024;
constexpr int kMaxNoticeReads = 16;         // per look: a peer that never stops cannot hold the sender
constexpr size_t kSendChunk = 64 * 1024;    // each piece waits for the socket at most kMaxWaitMs
constexpr int kMaxWaitMs = 250;             // so that a stop is seen soon even mid-step
constexpr int kMaxConnectMs = 300;          // a server on this machine or its network answers far sooner
constexpr uint32_t kSetClientFlagsId = 52;  // flags 0: no profile traffic asked for

// The deadline, brought forward by a stop in progress.
deadline_t cut(const link_t& link, deadline_t deadline) {
    const int64_t by = link.stop_by_us != nullptr ? link.stop_by_us->load() : 0;
    if (by == 0) return deadline;
    const deadline_t stop{std::chrono::duration_cast<clock_type::duration>(std::chrono::microseconds(by))};
    return std::min(deadline, stop);
}

// Ms to wait now: never more than kMaxWaitMs, so that a stop is looked at.
int wait_ms(const link_t& link, deadline_t deadline) { return std::min(ms_left(cut(link, deadline)), kMaxWaitMs); }

// Takes one whole packet from the front of the buffer, if there is one.
// -1: the peer broke the framing; 0: not complete yet; 1: taken. An unknown
// packet too large to hold is dropped as it arrives.
int take_packet(link_t& link, header_t& header, std::vector<uint8_t>& payload) {
    for (;;) {
        if (link.skipping > 0) {
            const size_t drop = static_cast<size_t>(std::min<uint64_t>(link.skipping, link.in.size() - link.used));
            link.used += drop;
            link.skipping -= drop;
            if (link.skipping > 0) break;
        }
        const size_t left = link.in.size() - link.used;
        if (left < kHeaderSize) break;
        const uint8_t* at = link.in.data() + link.used;
        if (!decode_header(at, header)) {
            // Only a packet nobody reads may exceed the cap: a reply never does.
            if (std::equal(at, at + 4, "ORGB") && header.id != kControllerData && header.id != kControllerCount &&
                header.id != kProtocolVersion) {
                link.used += kHeaderSize;
                link.skipping = header.size;
                continue;
            }
            return -1;
        }
        if (left < kHeaderSize + header.size) break;
        payload.assign(at + kHeaderSize, at + kHeaderSize + header.size);
        link.used += kHeaderSize + header.size;
        if (link.used * 2 >= link.in.size()) {
            link.in.erase(link.in.begin(), link.in.begin() + static_cast<std::ptrdiff_t>(link.used));
            link.used = 0;
        }
        return 1;
    }
    // Consumed bytes go once they are the larger part, not packet by packet.
    if (link.used * 2 >= link.in.size()) {
        link.in.erase(link.in.begin(), link.in.begin() + static_cast<std::ptrdiff_t>(link.used));
        link.used = 0;
    }
    return 0;
}

// Received straight into the link's buffer: nothing large on the caller's stack.
bool read_more(link_t& link, int timeout_ms) {
    const size_t had = link.in.size();
    link.in.resize(had + kReadChunk);
    const long got = net::receive(link.socket, link.in.data() + had, kReadChunk, timeout_ms);
    link.in.resize(had + static_cast<size_t>(got > 0 ? got : 0));
    return got >= 0;
}

// True for what a server may send unasked (or what we skip: anything that is
// not a reply we wait for). A DEVICE_LIST_UPDATED is noted.
void note_unasked(link_t& link, const header_t& header) {
    if (header.id == kDeviceListUpdated) link.list_changed = true;
}

// The next packet with one of our replies' ids; every other packet is
// handled as unasked. When a header has come but its payload has not, a tiny
// ignored packet makes our side send, which acknowledges the header at once:
// a server that waits for that acknowledgement (Nagle) before the payload
// then does not wait for our delayed ACK.
bool next_reply(link_t& link, deadline_t deadline, header_t& header, std::vector<uint8_t>& payload) {
    bool nudged = false;
    for (;;) {
        const int taken = take_packet(link, header, payload);
        if (taken < 0) return false;
        if (taken > 0) {
            nudged = false;
            if (header.id == kControllerCount || header.id == kControllerData || header.id == kProtocolVersion)
                return true;
            note_unasked(link, header);
            continue;
        }
        if (link.in.size() - link.used >= kHeaderSize && link.skipping == 0 && !nudged) {
            std::vector<uint8_t> nudge;
            put_packet(nudge, 0, kNudge, {});
            if (!send_bytes(link, nudge, deadline)) return false;
            nudged = true;
        }
        const int left = wait_ms(link, deadline);
        if (left <= 0) return false;
        if (!read_more(link, left)) return false;
    }
}

bool expect_u32(link_t& link, deadline_t deadline, uint32_t id, uint32_t& value) {
    header_t header;
    std::vector<uint8_t> payload;
    return next_reply(link, deadline, header, payload) && header.id == id &&
           decode_u32(payload.data(), payload.size(), value);
}

bool read_count(link_t& link, deadline_t deadline, uint32_t& count) {
    if (link.fresh_count >= 0) {
        count = static_cast<uint32_t>(link.fresh_count);
        link.fresh_count = -1;
        return true;
    }
    std::vector<uint8_t> out;
    put_packet(out, 0, kControllerCount, {});
    return send_bytes(link, out, deadline) && expect_u32(link, deadline, kControllerCount, count);
}

}  // namespace

int ms_left(deadline_t deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

deadline_t after_ms(int ms) { return clock_type::now() + std::chrono::milliseconds(ms); }

bool open_link(link_t& link, const endpoint_t& endpoint, const std::string& client_name, deadline_t deadline) {
    close_link(link);
    link.socket = net::connect_to(endpoint.host, endpoint.port, std::min(ms_left(cut(link, deadline)), kMaxConnectMs));
    if (link.socket == net::kNoSocket) return false;
    // Version, flags, name and count in one go: a protocol-0 server stays
    // silent on the version request, so a count reply first means protocol 0.
    // Servers that do not know the client flags read and ignore them.
    std::vector<uint8_t> out;
    put_packet(out, 0, kProtocolVersion, u32_payload(kHighestProtocol));
    put_packet(out, 0, kSetClientFlagsId, u32_payload(0));
    put_packet(out, 0, kSetClientName, name_payload(client_name));
    put_packet(out, 0, kControllerCount, {});
    if (!send_bytes(link, out, deadline)) return false;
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
    if (!read_count(link, deadline, count)) return false;
    std::vector<uint32_t> indices(std::min(count, kMaxControllers));
    for (uint32_t i = 0; i < indices.size(); ++i) indices[i] = i;
    return read_blocks(link, indices, deadline, controllers);
}

bool read_blocks(link_t& link, const std::vector<uint32_t>& indices, deadline_t deadline,
                 std::vector<controller_t>& controllers) {
    controllers.clear();
    std::vector<uint8_t> out;
    const std::vector<uint8_t> asked = link.protocol > 0 ? u32_payload(link.protocol) : std::vector<uint8_t>{};
    for (uint32_t i : indices) put_packet(out, i, kControllerData, asked);
    if (!send_bytes(link, out, deadline)) return false;
    size_t total = 0;
    controllers.resize(indices.size());
    header_t header;
    std::vector<uint8_t> payload;
    for (size_t i = 0; i < indices.size(); ++i) {
        if (!next_reply(link, deadline, header, payload)) return false;
        total += payload.size();
        if (header.id != kControllerData || header.device != indices[i] || total > kMaxTotalBlockBytes) return false;
        if (!decode_controller(payload.data(), payload.size(), link.protocol, controllers[i])) return false;
    }
    return true;
}

bool send_bytes(link_t& link, const std::vector<uint8_t>& packets, deadline_t deadline) {
    if (link.socket == net::kNoSocket) return false;
    for (size_t at = 0; at < packets.size(); at += kSendChunk) {
        const int left = wait_ms(link, deadline);
        if (left <= 0) return false;
        const size_t piece = std::min(kSendChunk, packets.size() - at);
        if (!net::send_all(link.socket, packets.data() + at, piece, left)) return false;
    }
    return true;
}

bool read_notices(link_t& link) {
    for (int reads = 0; reads < kMaxNoticeReads; ++reads) {
        header_t header;
        std::vector<uint8_t> payload;
        int taken;
        while ((taken = take_packet(link, header, payload)) > 0) {
            // No request is outstanding here: a reply is out of place.
            if (header.id == kControllerCount || header.id == kControllerData || header.id == kProtocolVersion)
                return false;
            note_unasked(link, header);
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
    link.in.shrink_to_fit();
    link.used = 0;
    link.skipping = 0;
    link.protocol = 0;
    link.list_changed = false;
    link.fresh_count = -1;
}

bool read_server(const endpoint_t& endpoint, const std::string& client_name, int budget_ms,
                 std::vector<controller_t>& controllers) {
    if (!net::start()) return false;
    link_t link;
    const deadline_t deadline = after_ms(budget_ms);
    const bool read = open_link(link, endpoint, client_name, deadline) && read_controllers(link, deadline, controllers);
    close_link(link);
    net::stop();
    return read;
}

}  // namespace orgb
