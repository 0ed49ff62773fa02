#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "head.h"
#include "packet_ids.h"
#include "server.h"

namespace orgb_server {

namespace {

// More than any known packet needs (a full UPDATELEDS is 256 KiB); the rest
// of a larger payload is read and dropped, as its size still frames the stream.
constexpr size_t kKeptPayload = 4u << 20;

class Stream {
   public:
    explicit Stream(int fd) : fd_(fd), buffer_(64 * 1024) {}

    bool byte(uint8_t& b) {
        if (at_ == end_ && !fill()) return false;
        b = buffer_[at_++];
        return true;
    }

    // Reads n bytes, keeping the first `keep_max` of them in `kept`.
    bool read(uint64_t n, Bytes& kept, size_t keep_max) {
        while (n > 0) {
            if (at_ == end_ && !fill()) return false;
            const size_t take = static_cast<size_t>(std::min<uint64_t>(n, end_ - at_));
            const size_t keep = std::min(take, keep_max > kept.size() ? keep_max - kept.size() : 0);
            kept.insert(kept.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(at_),
                        buffer_.begin() + static_cast<std::ptrdiff_t>(at_ + keep));
            at_ += take;
            n -= take;
        }
        return true;
    }

   private:
    bool fill() {
        ssize_t got;
        do got = recv(fd_, buffer_.data(), buffer_.size(), 0);
        while (got < 0 && errno == EINTR);
        if (got <= 0) return false;
        at_ = 0;
        end_ = static_cast<size_t>(got);
        return true;
    }

    int fd_;
    Bytes buffer_;
    size_t at_ = 0, end_ = 0;
};

struct Header {
    uint32_t device, id, size;
};

bool read_header(Stream& in, Header& h) {
    Bytes raw;
    if (is_head()) {
        // Head closes the connection on a wrong magic.
        if (!in.read(16, raw, 16) || std::string(raw.begin(), raw.begin() + 4) != "ORGB") return false;
    } else if (g.options.personality->resync_on_magic) {
        // One byte at a time; a wrong byte restarts the search after itself.
        static const char magic[] = "ORGB";
        for (size_t matched = 0; matched < 4;) {
            uint8_t b;
            if (!in.byte(b)) return false;
            matched = b == static_cast<uint8_t>(magic[matched]) ? matched + 1 : 0;
        }
        if (!in.read(12, raw, 12)) return false;
        raw.insert(raw.begin(), 4, 0);
    } else if (!in.read(16, raw, 16)) {
        return false;
    }
    h = {load_u32(&raw[4]), load_u32(&raw[8]), load_u32(&raw[12])};
    return true;
}

// The protocol version that brought each request id.
bool known_id(uint32_t id) {
    uint32_t since = 0;
    switch (id) {
        case kControllerCount:
        case kControllerData:
        case kSetClientName:
        case kResizeZone:
        case kUpdateLeds:
        case kUpdateZoneLeds:
        case kUpdateSingleLed:
        case kSetCustomMode:
        case kUpdateMode:
            break;
        case kProtocolVersion:
            since = 1;
            break;
        case kProfileList:
        case kSaveProfile:
        case kLoadProfile:
        case kDeleteProfile:
            since = 2;
            break;
        case kSaveMode:
            since = 3;
            break;
        case kPluginList:
        case kPluginSpecific:
            since = 4;
            break;
        case kRescanDevices:
        case kClearSegments:
        case kAddSegment:
            since = 5;
            break;
        default:
            return false;
    }
    return since <= g.options.personality->max_protocol;
}

// Answers the requests and applies the writes of the ids this release
// knows; false when it would drop the client.
bool handle(Connection& c, const Header& h, const Bytes& p) {
    const Personality& who = *g.options.personality;
    const uint32_t asked = p.size() == 4 ? std::min(load_u32(p.data()), who.max_protocol) : 0;
    switch (h.id) {
        case kProtocolVersion:
            c.recorded_protocol = asked;
            reply(c, 0, kProtocolVersion, u32_payload(who.max_protocol));
            return true;
        case kControllerCount: {
            std::unique_lock<std::mutex> lock(g.devices_mutex);
            const Bytes count = u32_payload(static_cast<uint32_t>(g.visible));
            lock.unlock();
            reply(c, 0, kControllerCount, count);
            return true;
        }
        case kProfileList:
        case kPluginList:  // no profiles, no plugins
            reply(c, 0, h.id, {6, 0, 0, 0, 0, 0});
            return true;
        case kRescanDevices:
            start_rescan();
            return true;
        default:
            break;
    }

    std::unique_lock<std::mutex> lock(g.devices_mutex);
    if (h.device >= g.visible) return true;  // nothing answered, nothing changed
    Device& d = g.devices[h.device];
    Reader r(p);
    // The u32 that opens most write payloads repeats the header's size.
    const auto inner_size_wrong = [&] { return load_u32(p.data()) != h.size; };
    switch (h.id) {
        case kControllerData: {
            const Bytes block = controller_block(d, asked);
            lock.unlock();
            reply(c, h.device, kControllerData, block);
            return true;
        }
        case kUpdateLeds: {
            if (p.size() < 6) return true;
            if (who.closes_on_bad_size && inner_size_wrong()) return false;
            r.u32();
            std::vector<Colour> colors(r.u16());
            for (Colour& colour : colors) colour = r.u32();
            if (r.ok && colors.size() <= d.colors.size()) set_colors(d, 0, colors);
            return true;
        }
        case kUpdateZoneLeds: {
            if (p.size() < 10) return true;
            if (who.closes_on_bad_size && inner_size_wrong()) return false;
            r.u32();
            const uint32_t zone = r.u32();
            std::vector<Colour> colors(r.u16());
            for (Colour& colour : colors) colour = r.u32();
            // n is not held to the zone's size: extra colours run on into the next zones.
            if (r.ok && zone < d.zones.size()) set_colors(d, zone_start(d, zone), colors);
            return true;
        }
        case kUpdateSingleLed: {
            if (who.closes_on_bad_size && p.size() != 8) return false;
            const int32_t led = r.i32();
            const Colour colour = r.u32();
            if (r.ok && led >= 0 && static_cast<size_t>(led) < d.colors.size())
                d.colors[static_cast<size_t>(led)] = colour;
            return true;
        }
        case kSetCustomMode:
            set_custom_mode(d);
            return true;
        case kUpdateMode:
        case kSaveMode: {
            if (p.size() < 8) return true;
            if (who.closes_on_bad_size && inner_size_wrong()) return h.id == kSaveMode;  // SAVEMODE: ignored
            r.u32();
            const int32_t index = r.i32();
            // Laid out by the connection's negotiation; a block that ends
            // early is taken with zeros, as the real server takes what follows.
            Mode m = read_mode(r, c.recorded_protocol);
            if (index >= 0 && static_cast<size_t>(index) < d.modes.size()) {
                d.modes[static_cast<size_t>(index)] = std::move(m);
                d.active_mode = index;
            }
            return true;
        }
        case kResizeZone: {
            const int32_t zone = r.i32();
            const int32_t size = r.i32();
            if (r.ok && zone >= 0 && static_cast<size_t>(zone) < d.zones.size())
                resize_zone(d, static_cast<size_t>(zone), size);
            return true;
        }
        case kClearSegments: {
            const int32_t zone = r.i32();
            if (!r.ok || zone < 0 || static_cast<size_t>(zone) >= d.zones.size()) return true;
            d.zones[static_cast<size_t>(zone)].segments.clear();
            return true;
        }
        case kAddSegment: {
            r.u32();
            const uint32_t zone = r.u32();
            Segment s = read_segment(r, 5);
            if (r.ok && zone < d.zones.size()) d.zones[zone].segments.push_back(std::move(s));
            return true;
        }
        default:
            return true;  // 50, profiles, plugin packets: nothing to do
    }
}

}  // namespace

void reply(Connection& c, uint32_t device, uint32_t id, const Bytes& payload) {
    if (g.options.reply_delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(g.options.reply_delay_ms));
    send_packet(c, device, id, payload);
}

void serve(std::shared_ptr<Connection> c) {
    Stream in(c->fd);
    Header h;
    while (!g.stopping && read_header(in, h)) {
        Bytes payload;
        if (is_head()) {
            // Head refuses sizes above 8 MiB and answers every id.
            if (h.size > kHeadMaxPayload || !in.read(h.size, payload, kHeadMaxPayload)) break;
            if (!handle_head(c, h.device, h.id, payload)) break;
            continue;
        }
        if (!in.read(h.size, payload, known_id(h.id) ? kKeptPayload : 0)) break;
        if (!known_id(h.id)) continue;
        if (!handle(*c, h, payload)) break;
    }
    shutdown(c->fd, SHUT_RDWR);
    std::lock_guard<std::mutex> lock(g.connections_mutex);
    g.connections.erase(c);
    c->awaiting_159 = false;  // a profile load stops waiting for it
    g.answers_159.notify_all();
    --g.threads;
    g.threads_done.notify_all();
}

}  // namespace orgb_server
