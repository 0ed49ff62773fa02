#include "client/link.h"

#include <algorithm>

namespace orgb {

namespace {

constexpr size_t kReadChunk = 64 * 1024;
constexpr int kMaxNoticeReads = 16;       // per look: a peer that never stops cannot hold the sender
constexpr size_t kSendChunk = 64 * 1024;  // each piece waits for the socket at most kMaxWaitMs
constexpr int kMaxWaitMs = 250;           // so that a stop is seen soon even mid-step
constexpr int kMaxConnectMs = 300;        // a server on this machine or its network answers far sooner
constexpr uint32_t kNoDevice = 0xFFFFFFFFu;

bool is_reply(uint32_t id) { return id == kControllerCount || id == kControllerData || id == kProtocolVersion; }

// Ms to wait now: never more than kMaxWaitMs, so that a stop is looked at.
int wait_ms(const deadline_t& deadline) { return std::min(ms_left(deadline), kMaxWaitMs); }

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
            if (std::equal(at, at + 4, "ORGB") && !is_reply(header.id)) {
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

constexpr size_t kMaxWriteAcks = 4096;   // the sender takes them far sooner
constexpr uint32_t kColoursUpdated = 0;  // SIGNALUPDATE reason of a colour write

// What a server sends unasked, or anything else we do not wait for: what
// matters is noted, the rest skipped.
void note_unasked(link_t& link, const header_t& header, const std::vector<uint8_t>& payload) {
    switch (header.id) {
        case kDeviceListUpdated:
            link.list_changed = true;
            break;
        case kDetectionStarted:
            link.detecting = true;
            break;
        case kDetectionComplete:
            link.detecting = false;
            link.list_changed = true;
            break;
        case kProfileAboutToLoad:
            link.owe_answer = true;
            break;
        case kAck: {
            ack_t ack;
            if (!decode_ack(payload.data(), payload.size(), ack)) break;
            if ((ack.id == kUpdateLeds || ack.id == kUpdateZoneLeds || ack.id == kUpdateSingleLed) &&
                link.write_acks.size() < kMaxWriteAcks)
                link.write_acks.push_back({header.device, ack.status});
            if (ack.id == kUpdateMode) ++link.mode_acks;
            // A device that is gone: its ID is known no more.
            if (ack.status == kAckUnknownDevice) link.list_changed = true;
            break;
        }
        case kSignalUpdate: {
            // A change of anything but the colours (a mode, a zone's size, the
            // device itself), by whoever made it: the devices are read again.
            uint32_t reason = kColoursUpdated;
            if (payload.size() >= 8 && decode_u32(payload.data() + 4, 4, reason) && reason != kColoursUpdated)
                link.list_changed = true;
            break;
        }
        default:
            break;
    }
}

// Answers a PROFILE_ABOUT_TO_LOAD at once: a server waits for it.
bool answer_owed(link_t& link, deadline_t deadline) {
    if (!link.owe_answer) return true;
    link.owe_answer = false;
    std::vector<uint8_t> out;
    put_about_to_load_answer(out);
    return send_bytes(link, out, deadline);
}

// The next packet with one of our replies' ids; every other packet is
// handled as unasked. From protocol 6 the ACK of a data request for
// `awaited` that came without its block is returned too: that ID is gone.
// When a header has come but its payload has not, a tiny ignored packet
// makes our side send, which acknowledges the header at once: a server that
// waits for that acknowledgement (Nagle) before the payload then does not
// wait for our delayed ACK.
bool next_reply(link_t& link, deadline_t deadline, header_t& header, std::vector<uint8_t>& payload,
                uint32_t awaited = kNoDevice) {
    bool nudged = false;
    for (;;) {
        const int taken = take_packet(link, header, payload);
        if (taken < 0) return false;
        if (taken > 0) {
            nudged = false;
            if (is_reply(header.id)) return true;
            ack_t ack;
            if (header.id == kAck && awaited != kNoDevice && header.device == awaited &&
                decode_ack(payload.data(), payload.size(), ack) && ack.id == kControllerData)
                return true;
            note_unasked(link, header, payload);
            if (!answer_owed(link, deadline)) return false;
            continue;
        }
        if (link.in.size() - link.used >= kHeaderSize && link.skipping == 0 && !nudged) {
            std::vector<uint8_t> nudge;
            put_packet(nudge, 0, kNudge, {});
            if (!send_bytes(link, nudge, deadline)) return false;
            nudged = true;
        }
        const int left = wait_ms(deadline);
        if (left <= 0) return false;
        if (!read_more(link, left)) return false;
    }
}

bool expect_count(link_t& link, deadline_t deadline, std::vector<uint32_t>& ids) {
    header_t header;
    std::vector<uint8_t> payload;
    return next_reply(link, deadline, header, payload) && header.id == kControllerCount &&
           decode_count(payload.data(), payload.size(), link.protocol, ids);
}

bool read_count(link_t& link, deadline_t deadline, std::vector<uint32_t>& ids) {
    if (link.fresh) {
        link.fresh = false;
        ids.swap(link.fresh_ids);
        return true;
    }
    std::vector<uint8_t> out;
    put_packet(out, 0, kControllerCount, {});
    return send_bytes(link, out, deadline) && expect_count(link, deadline, ids);
}

}  // namespace

int ms_left(const deadline_t& deadline) {
    clock_type::time_point at = deadline.at;
    const int64_t by = deadline.stop_by_us != nullptr ? deadline.stop_by_us->load() : 0;
    if (by != 0)
        at = std::min(at, clock_type::time_point{
                              std::chrono::duration_cast<clock_type::duration>(std::chrono::microseconds(by))});
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(at - clock_type::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

deadline_t after_ms(int ms, const std::atomic<int64_t>* stop_by_us) {
    return {clock_type::now() + std::chrono::milliseconds(ms), stop_by_us};
}

bool open_link(link_t& link, const endpoint_t& endpoint, const std::string& client_name, deadline_t deadline) {
    close_link(link);
    const std::string host = endpoint.is_name ? net::look_up(endpoint.host) : endpoint.host;
    if (host.empty()) return false;
    link.socket = net::connect_to(host, endpoint.port, std::min(ms_left(deadline), kMaxConnectMs));
    if (link.socket == net::kNoSocket) return false;
    // Version, flags, name and count in one go: a protocol-0 server stays
    // silent on the version request, so a count reply first means protocol 0.
    // Servers that do not know the client flags read and ignore them.
    std::vector<uint8_t> out;
    put_packet(out, 0, kProtocolVersion, u32_payload(kHighestProtocol));
    put_packet(out, 0, kSetClientFlags, u32_payload(0));  // no profile traffic asked for
    put_packet(out, 0, kSetClientName, name_payload(client_name));
    put_packet(out, 0, kControllerCount, {});
    if (!send_bytes(link, out, deadline)) return false;
    header_t header;
    std::vector<uint8_t> payload;
    if (!next_reply(link, deadline, header, payload)) return false;
    uint32_t value = 0;
    if (header.id == kControllerCount) {
        link.protocol = 0;
        if (!decode_count(payload.data(), payload.size(), 0, link.fresh_ids)) return false;
    } else if (header.id == kProtocolVersion && decode_u32(payload.data(), payload.size(), value)) {
        link.protocol = value < kHighestProtocol ? value : kHighestProtocol;
        if (!expect_count(link, deadline, link.fresh_ids)) return false;
    } else {
        return false;
    }
    link.fresh = true;
    return true;
}

bool read_controllers(link_t& link, deadline_t deadline, std::vector<controller_t>& controllers,
                      std::vector<uint32_t>& targets) {
    controllers.clear();
    return read_count(link, deadline, targets) && read_blocks(link, targets, deadline, controllers);
}

bool read_controllers(link_t& link, deadline_t deadline, std::vector<controller_t>& controllers) {
    std::vector<uint32_t> targets;
    return read_controllers(link, deadline, controllers, targets);
}

bool read_blocks(link_t& link, std::vector<uint32_t>& targets, deadline_t deadline,
                 std::vector<controller_t>& controllers) {
    controllers.clear();
    std::vector<uint8_t> out;
    const std::vector<uint8_t> asked = link.protocol > 0 ? u32_payload(link.protocol) : std::vector<uint8_t>{};
    for (uint32_t target : targets) put_packet(out, target, kControllerData, asked);
    if (!send_bytes(link, out, deadline)) return false;
    size_t total = 0, held = 0, kept = 0;
    controllers.resize(targets.size());
    header_t header;
    std::vector<uint8_t> payload;
    for (size_t i = 0; i < targets.size(); ++i) {
        const uint32_t awaited = link.protocol >= kIdProtocol ? targets[i] : kNoDevice;
        if (!next_reply(link, deadline, header, payload, awaited)) return false;
        if (header.id == kAck) {
            link.list_changed = true;  // gone since the count
            continue;
        }
        total += payload.size();
        if (header.id != kControllerData || header.device != targets[i] || total > kMaxTotalBlockBytes) return false;
        if (!decode_controller(payload.data(), payload.size(), link.protocol, controllers[kept])) return false;
        held += held_bytes(controllers[kept]);
        if (held > kMaxHeldBytes) return false;
        targets[kept++] = targets[i];
    }
    controllers.resize(kept);
    targets.resize(kept);
    return true;
}

bool send_bytes(link_t& link, const std::vector<uint8_t>& packets, deadline_t deadline) {
    if (link.socket == net::kNoSocket) return false;
    for (size_t at = 0; at < packets.size(); at += kSendChunk) {
        const int left = wait_ms(deadline);
        if (left <= 0) return false;
        const size_t piece = std::min(kSendChunk, packets.size() - at);
        if (!net::send_all(link.socket, packets.data() + at, piece, left)) return false;
    }
    return true;
}

bool read_notices(link_t& link, deadline_t deadline) {
    for (int reads = 0; reads < kMaxNoticeReads; ++reads) {
        header_t header;
        std::vector<uint8_t> payload;
        int taken;
        while ((taken = take_packet(link, header, payload)) > 0) {
            // No request is outstanding here: a reply is out of place.
            if (is_reply(header.id)) return false;
            note_unasked(link, header, payload);
        }
        if (taken < 0 || !answer_owed(link, deadline)) return false;
        const size_t before = link.in.size();
        if (!read_more(link, 0)) return false;
        if (link.in.size() == before) return true;
    }
    return true;
}

bool await_mode_acks(link_t& link, uint32_t before, uint32_t count, deadline_t deadline) {
    while (link.mode_acks - before < count) {
        const int left = ms_left(deadline);
        if (left <= 0) return false;
        if ((net::wait(link.socket, false, nullptr, left) & net::kReadable) && !read_notices(link, deadline))
            return false;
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
    link.detecting = false;
    link.owe_answer = false;
    link.write_acks.clear();
    link.mode_acks = 0;
    link.fresh_ids.clear();
    link.fresh = false;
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
