#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <utility>

#include "packet_ids.h"
#include "server.h"

namespace orgb_server {

Shared g;

const Personality* find_personality(const std::string& name) {
    static const Personality known[] = {
        {"0.9", 4, true, false, false, "0.9"},
        {"1.0rc3", 5, false, true, true, "1.0rc3"},
        // Releases before packet 40: silent on it, every block in the protocol 0 layout.
        {"protocol0", 0, true, false, false, "0.9"},
        // The development head; framing and faults are its own (head.cpp).
        {"head", 6, false, false, false, "head"},
    };
    for (const Personality& p : known)
        if (p.name == name) return &p;
    return nullptr;
}

bool is_head() { return g.options.personality->max_protocol >= 6; }

Connection::~Connection() { close(fd); }

namespace {

void send_all(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return;
        data += sent;
        size -= static_cast<size_t>(sent);
    }
}

}  // namespace

void send_packet(Connection& c, uint32_t device, uint32_t id, const Bytes& payload) {
    if (g.options.silent) return;
    Writer header;
    header.out = {'O', 'R', 'G', 'B'};
    header.u32(device);
    header.u32(id);
    header.u32(static_cast<uint32_t>(payload.size()));
    std::lock_guard<std::mutex> lock(c.write_mutex);
    send_all(c.fd, header.out.data(), header.out.size());
    if (!payload.empty()) send_all(c.fd, payload.data(), payload.size());
}

std::vector<std::shared_ptr<Connection>> connections_at(uint32_t version) {
    std::vector<std::shared_ptr<Connection>> found;
    std::lock_guard<std::mutex> lock(g.connections_mutex);
    for (const auto& c : g.connections)
        if (c->recorded_protocol >= version) found.push_back(c);
    return found;
}

void broadcast_device_list_updated() {
    if (g.options.personality->max_protocol < 1) return;  // no such packet yet
    for (const auto& c : connections_at(0)) send_packet(*c, 0, kDeviceListUpdated, {});
}

void in_background(std::function<void()> work) {
    {
        std::lock_guard<std::mutex> lock(g.connections_mutex);
        ++g.threads;
    }
    std::thread([work = std::move(work)] {
        work();
        std::lock_guard<std::mutex> lock(g.connections_mutex);
        --g.threads;
        g.threads_done.notify_all();
    }).detach();
}

namespace {

// Empties the list (announced only if `announce_empty`), then brings the
// devices back one at a time over `spread_ms`, each announced twice (once on
// head), each with a new ID.
void refill(int delay_ms, bool announce_empty, int empty_ms, int spread_ms) {
    using std::chrono::milliseconds;
    std::lock_guard<std::mutex> serial(g.rescan_mutex);
    std::this_thread::sleep_for(milliseconds(delay_ms));
    {
        std::lock_guard<std::mutex> lock(g.devices_mutex);
        g.visible = 0;
    }
    if (announce_empty) broadcast_device_list_updated();
    std::this_thread::sleep_for(milliseconds(empty_ms));
    const size_t count = g.initial.size();
    for (size_t i = 0; i < count; ++i) {
        std::this_thread::sleep_for(milliseconds(spread_ms / static_cast<int>(count)));
        {
            std::lock_guard<std::mutex> lock(g.devices_mutex);
            g.devices[i] = g.initial[i];
            g.devices[i].id = g.next_id++;
            g.visible = i + 1;
        }
        broadcast_device_list_updated();
        if (!is_head()) broadcast_device_list_updated();
    }
}

}  // namespace

// As measured on 1.0rc3: the list empties some 4 ms after the request,
// stays empty for 3 ms, then refills at once: 11 announcements for 5 devices.
void start_rescan() {
    in_background([] { refill(4, true, 3, 0); });
}

// The real servers accept clients while they still detect devices: 0.9
// announces each device twice (10 for five), 1.0rc3 also the empty list.
void start_detection() {
    in_background([] { refill(0, g.options.personality->announces_empty_list, 0, g.options.startup_ms); });
}

}  // namespace orgb_server
