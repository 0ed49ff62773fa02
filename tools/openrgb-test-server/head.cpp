/*
 * Answers the packets of a head connection. serve() calls handle_head for each one; it replies,
 * changes the shared state in g under that state's mutex, and finishes with an acknowledgement,
 * which only connections at protocol 6 receive. Writes first have their lengths checked, then are
 * either applied on the connection's thread or queued for the device's thread, which acknowledges
 * them itself. A false result makes serve() end the connection.
 */
#include "head.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>

#include "packet_ids.h"

namespace orgb_server {

namespace {

constexpr uint32_t kServerFlags = 0x7F;
constexpr uint32_t kLocalClient = 0x10000;  // asked in 52, granted in 53
constexpr uint32_t kZoneResized = 0x1000, kZoneHasSegments = 0x10000;
const char kServerName[] = "OpenRGB 0.9+ (git)";

bool at6(const Connection& c) { return c.recorded_protocol >= 6; }

// At 6 a request names a device by ID, below by its place in the list.
Device* find_device(const Connection& c, uint32_t field) {
    if (at6(c)) return device_by_id(field);
    // The pointer leads into g.devices, so callers hold g.devices_mutex for as long as they use
    // it. Places from g.visible on count as absent.
    return field < g.visible ? &g.devices[field] : nullptr;
}

// Cuts at the first zero byte, so a client may send its text with or without one; without it the
// whole payload is the text.
std::string text_of(const Bytes& p) {
    const std::string s(p.begin(), p.end());
    return s.substr(0, s.find('\0'));
}

std::string host_name() {
    char name[256] = {};
    // The zeroed buffer and the byte held back keep the name terminated even when it is cut.
    gethostname(name, sizeof name - 1);
    return name;
}

// Whether the lengths inside a write agree with its size; an empty payload
// is refused harmlessly, any other disagreement crashes head.
enum class Shape { kEmpty, kWrong, kRight };

// Walks the payload as the write would be parsed and checks that the walk ends exactly at its last
// byte. Nothing is changed, so it can run before any device is looked up.
Shape shape_of(uint32_t id, const Bytes& p, uint32_t protocol) {
    if (id == kSetCustomMode) return Shape::kRight;  // it has no payload to check
    if (p.empty()) return Shape::kEmpty;
    Reader r(p);
    // Bytes left over are as wrong as bytes missing.
    const auto exact = [&] { return r.ok && r.at == p.size() ? Shape::kRight : Shape::kWrong; };
    switch (id) {
        case kUpdateSingleLed:
        case kResizeZone:
            return p.size() == 8 ? Shape::kRight : Shape::kWrong;
        case kClearSegments:
            return p.size() == 4 ? Shape::kRight : Shape::kWrong;
        default:
            break;
    }
    // The inner size counts itself along with everything after it, so it has to equal the whole
    // payload.
    if (r.u32() != p.size()) return Shape::kWrong;
    switch (id) {
        case kUpdateLeds:
        case kUpdateZoneLeds: {
            if (id == kUpdateZoneLeds) r.u32();
            const uint16_t n = r.u16();
            // The colours are skipped, not read, so running past the end has to be noted by hand
            // below. Three colours in kUpdateLeds make 4 + 2 + 12 = 18 bytes; kUpdateZoneLeds has
            // the zone as well and needs 22.
            r.at += 4u * n;
            if (r.at > p.size()) r.ok = false;
            return exact();
        }
        case kUpdateMode:
        case kSaveMode:
            r.u32();
            // Parsed only to move the reader along; the mode is thrown away. The protocol matters
            // because the layout differs between versions.
            read_mode(r, protocol);
            return exact();
        case kAddSegment:
            r.u32();
            read_segment(r, protocol);
            return exact();
        default:
            return Shape::kRight;
    }
}

// Writes that run on the connection's thread; the rest go to the device's.
uint32_t apply_here(const Connection& c, uint32_t field, uint32_t id, const Bytes& p) {
    // The event is built under the lock but sent after it is released, so sending to clients does
    // not hold up other users of the devices. The ID is copied to `target` for the same reason:
    // the device pointer must not be used once the lock is gone.
    Bytes signal;
    uint32_t target = 0;
    {
        std::lock_guard<std::mutex> lock(g.devices_mutex);
        Device* d = find_device(c, field);
        if (d == nullptr) return kInvalidId;
        target = d->id;
        Reader r(p);
        if (id == kSetCustomMode) {
            // Only a custom mode that was not found is worth an update.
            if (!set_custom_mode(*d)) signal = signal_update(*d, kModeUpdated);
        } else if (id == kUpdateSingleLed) {
            // shape_of has already held this payload to 8 bytes, so both reads succeed.
            const uint32_t led = r.u32();
            const Colour colour = r.u32();
            if (led >= d->colors.size()) return kInvalidData;
            d->colors[led] = colour;
            signal = signal_update(*d, kColorsUpdated);
        } else {
            if (id == kAddSegment) r.u32();  // the inner size
            const uint32_t zone = r.u32();
            if (zone >= d->zones.size()) return kInvalidData;
            Zone& z = d->zones[zone];
            if (id == kResizeZone) {
                const int32_t size = r.i32();
                // Leaves before the flag is set and the event is built: the client gets kOk and
                // nobody is told of a change.
                if (z.leds_min == z.leds_max) return kOk;  // a fixed zone stays as it is
                resize_zone(*d, zone, size);
                z.flags |= kZoneResized;
                signal = signal_update(*d, kZoneConfigured);
            } else if (id == kClearSegments) {
                z.segments.clear();
                signal = signal_update(*d, kSegmentsCleared);
            } else {
                // Read with the same protocol that shape_of used, so the lengths checked there
                // hold here too.
                z.segments.push_back(read_segment(r, c.recorded_protocol));
                z.flags |= kZoneHasSegments;
                signal = signal_update(*d, kSegmentAdded);
            }
        }
    }
    // Still empty when a custom mode was found and set; then no event goes out.
    if (!signal.empty()) send_to_protocol6(target, kSignalUpdate, signal);
    return kOk;
}

// Colour and mode writes are handed to the device's thread by the device's
// ID. Below 6 head looks the device up by its place, then takes its ID for a
// place again: right until the first rebuild, which makes every ID too big.
void queue_write(const std::shared_ptr<Connection>& c, uint32_t field, uint32_t id, const Bytes& p) {
    QueuedWrite w;
    w.writer = c;
    w.device_field = field;
    w.packet = id;
    // Kept with the write, as its payload has to be parsed later in the layout the client had
    // negotiated when it was sent.
    w.protocol = c->recorded_protocol;
    w.payload = p;
    if (at6(*c)) {
        w.target = field;  // an unknown ID is acknowledged, then dropped
    } else {
        std::lock_guard<std::mutex> lock(g.devices_mutex);
        if (field >= g.visible) return;
        // With two visible devices, a device at place 1 with ID 1 leads back to itself, but with
        // ID 5 the write is dropped by the test below.
        const uint32_t taken_as_place = g.devices[field].id;
        if (taken_as_place >= g.visible) return;
        w.target = g.devices[taken_as_place].id;
    }
    submit_write(std::move(w));
}

// Checks the lengths, then chooses the thread. `queued` is set only for writes passed to
// queue_write and tells handle_head to leave the acknowledgement to the device's thread.
uint32_t handle_write(const std::shared_ptr<Connection>& c, uint32_t field, uint32_t id, const Bytes& p, bool& queued) {
    switch (shape_of(id, p, c->recorded_protocol)) {
        case Shape::kEmpty:
            return kInvalidData;
        case Shape::kWrong:
            crash();
            // This status is not sent: handle_head sees g.crashed first and returns.
            return kOk;
        case Shape::kRight:
            break;
    }
    if (id == kUpdateLeds || id == kUpdateZoneLeds || id == kUpdateMode || id == kSaveMode) {
        queue_write(c, field, id, p);
        queued = true;
        return kOk;
    }
    return apply_here(*c, field, id, p);
}

}  // namespace

// Does nothing below 6, so callers need not test the protocol. It uses send_packet directly, so
// the configured reply delay does not apply to it.
void send_ack(Connection& c, uint32_t device, uint32_t id, uint32_t status) {
    if (!at6(c)) return;
    Writer w;
    w.u32(id);
    w.u32(status);
    send_packet(c, device, kAck, w.out);
}

void send_to_protocol6(uint32_t device, uint32_t id, const Bytes& payload) {
    for (const auto& c : connections_at(6)) send_packet(*c, device, id, payload);
}

void send_to_all(uint32_t id, const Bytes& payload) {
    for (const auto& c : connections_at(0)) send_packet(*c, 0, id, payload);
}

// Reads the device without locking, so the caller holds g.devices_mutex. A colour change carries
// only the colours; any other reason carries the whole device in the layout of protocol 6, as the
// event is meant for those clients.
Bytes signal_update(const Device& d, uint32_t reason) {
    Writer w;
    w.u32(0);  // size, filled in below
    w.u32(reason);
    if (reason == kColorsUpdated) {
        w.u16(static_cast<uint32_t>(d.colors.size()));
        for (Colour colour : d.colors) w.u32(colour);
    } else {
        const Bytes block = controller_block(d, 6);
        // The block's own size field is left out, since the event has one: a block of 300 bytes
        // gives 8 + 296 = 304.
        w.out.insert(w.out.end(), block.begin() + 4, block.end());
    }
    const Bytes size = u32_payload(static_cast<uint32_t>(w.out.size()));
    std::copy(size.begin(), size.end(), w.out.begin());
    return w.out;
}

Device* device_by_id(uint32_t id) {
    for (size_t i = 0; i < g.visible; ++i)
        if (g.devices[i].id == id) return &g.devices[i];
    return nullptr;
}

void crash() {
    // main() takes the signal, closes the listener and every connection.
    g.crashed = true;
    // The flag is set before the signal so that whoever handles it can already see why. Control
    // can come back from here, so callers still have to leave by themselves.
    kill(getpid(), SIGTERM);
}

bool is_profile_manager(const Connection& c) {
    // Flags the client has sent settle the question; the connection's number matters only until
    // then, and only with the option on.
    if (c.flags_set) return (c.client_flags & 4) != 0;
    return g.options.undefined_client_flags && c.number < 2;
}

// Each case either breaks, to be acknowledged once at the end with `status`, or returns because
// its acknowledgement is sent elsewhere or the connection is to end. Returning true after a
// break-style reply would leave a protocol 6 client without its answer.
bool handle_head(const std::shared_ptr<Connection>& cp, uint32_t device, uint32_t id, const Bytes& p) {
    Connection& c = *cp;
    uint32_t status = kOk;
    switch (id) {
        case kProtocolVersion:
            // Recorded before anything is sent, since at6 depends on it from the next line on. A
            // client asking for 9 is recorded as 6, one asking for 4 as 4, and a payload that is
            // not four bytes long as 0.
            c.recorded_protocol = p.size() == 4 ? std::min<uint32_t>(load_u32(p.data()), 6) : 0;
            reply(c, 0, kProtocolVersion, u32_payload(6));
            if (at6(c)) send_packet(c, 0, kSetServerName, text_payload(kServerName));
            break;
        case kSetClientName:
            status = p.empty() ? kInvalidData : kOk;
            break;
        case kSetClientFlags:
            if (p.size() == 4) {
                c.client_flags = load_u32(p.data());
                c.flags_set = true;
                c.local = (c.client_flags & kLocalClient) != 0;  // every client is on the loopback
            } else {
                status = kInvalidData;
            }
            if (at6(c)) send_packet(c, 0, kSetServerFlags, u32_payload(kServerFlags | (c.local ? kLocalClient : 0)));
            break;
        case kSetClientHostname:
            status = p.empty() ? kInvalidData : kOk;
            if (at6(c)) send_packet(c, 0, kSetServerHostname, text_payload(host_name()));
            break;
        case kControllerCount: {
            Writer w;
            {
                std::lock_guard<std::mutex> lock(g.devices_mutex);
                w.u32(static_cast<uint32_t>(g.visible));
                // Below 6 the payload is the bare count; at 6 the IDs follow, so two devices make
                // 4 + 2 * 4 = 12 bytes. Count and IDs are read under one lock so that they agree.
                if (at6(c))
                    for (size_t i = 0; i < g.visible; ++i) w.u32(g.devices[i].id);
            }
            reply(c, 0, kControllerCount, w.out);
            break;
        }
        case kControllerData: {
            // From 6 on the payload is ignored: the connection's version decides.
            const uint32_t version = at6(c) ? 6 : p.size() == 4 ? std::min<uint32_t>(load_u32(p.data()), 6) : 0;
            Bytes block;
            {
                // The block is a copy, so the lock can go before the reply, which may sleep for
                // the configured delay.
                std::lock_guard<std::mutex> lock(g.devices_mutex);
                if (const Device* d = find_device(c, device)) block = controller_block(*d, version);
            }
            if (!block.empty()) reply(c, device, kControllerData, block);  // an unknown ID: only the ACK
            break;
        }
        case kRescanDevices:
            start_head_rescan(cp, device);
            return true;  // the rescan sends the ACK
        case kProfileList:
            reply(c, 0, kProfileList, profile_list());
            break;
        case kSaveProfile:
        case kDeleteProfile:
            // Changing profiles takes both protocol 6 and a client that declared itself local in
            // kSetClientFlags.
            if (!at6(c) || !c.local) {
                status = kNotAllowed;
            } else if (text_of(p).empty()) {
                status = kInvalidData;
            } else {
                if (id == kSaveProfile) {
                    save_profile(text_of(p));
                } else if (!delete_profile(text_of(p))) {
                    status = kInvalidData;
                }
                if (status == kOk) {
                    // The writer gets its acknowledgement before the new list goes out to
                    // everyone. Returning here keeps the shared one below from being sent as well.
                    send_ack(c, device, id, status);
                    send_to_all(kProfileListUpdated, profile_list());
                    return true;
                }
            }
            break;
        case kLoadProfile:
            start_profile_load(cp, device, text_of(p));
            return true;  // the load sends the ACK when it is done
        case kGetActiveProfile: {
            // The name is copied under the lock and sent without it, as the reply may be delayed.
            std::unique_lock<std::mutex> lock(g.profiles_mutex);
            const Bytes name = text_payload(g.active_profile);
            lock.unlock();
            reply(c, 0, kGetActiveProfile, name);
            break;
        }
        case kProfileAboutToLoad: {
            // Acknowledged before the waiting load goes on: the answer's ACK
            // comes before the load's events, as head sends them.
            send_ack(c, device, id, kOk);
            std::lock_guard<std::mutex> lock(g.connections_mutex);
            // Cleared under the mutex that serve() also takes when a connection ends, so either
            // way a waiting load is woken with the flag already down.
            c.awaiting_159 = false;
            g.answers_159.notify_all();
            return true;
        }
        case kClearActiveProfile: {
            std::lock_guard<std::mutex> lock(g.profiles_mutex);
            g.active_profile.clear();
            break;
        }
        case kPluginList:  // ends a headless head server
            crash();
            return false;
        case kResizeZone:
        case kClearSegments:
        case kAddSegment:
        case kUpdateLeds:
        case kUpdateZoneLeds:
        case kUpdateSingleLed:
        case kSetCustomMode:
        case kUpdateMode:
        case kSaveMode: {
            bool queued = false;
            status = handle_write(cp, device, id, p, queued);
            // Tested before `queued` and the acknowledgement, so a write that brought the server
            // down gets no answer.
            if (g.crashed) return false;
            if (queued) return true;  // the device's thread acknowledges it
            break;
        }
        default:
            // An unknown id is answered with a status and the connection stays open.
            status = kUnsupported;
            break;
    }
    send_ack(c, device, id, status);
    return true;
}

}  // namespace orgb_server
