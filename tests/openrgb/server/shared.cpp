#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "server.h"

namespace ortest {

Shared g;

const Personality* find_personality(const std::string& name) {
    static const Personality known[] = {
        {"0.9", 4, true, false, false},
        {"1.0rc3", 5, false, true, true},
    };
    for (const Personality& p : known)
        if (p.name == name) return &p;
    return nullptr;
}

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

void broadcast_device_list_updated() {
    std::vector<std::shared_ptr<Connection>> all;
    {
        std::lock_guard<std::mutex> lock(g.connections_mutex);
        all.assign(g.connections.begin(), g.connections.end());
    }
    for (const auto& c : all) send_packet(*c, 0, 100, {});
}

namespace {

// Empties the list (announced only if `announce_empty`), then brings the
// devices back one at a time over `spread_ms`, each announced twice.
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
            g.visible = i + 1;
        }
        broadcast_device_list_updated();
        broadcast_device_list_updated();
    }
}

void in_background(void (*work)()) {
    {
        std::lock_guard<std::mutex> lock(g.connections_mutex);
        ++g.threads;
    }
    std::thread([work] {
        work();
        std::lock_guard<std::mutex> lock(g.connections_mutex);
        --g.threads;
        g.threads_done.notify_all();
    }).detach();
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
    in_background([] { refill(0, g.options.personality->knows_rescan_and_segments, 0, g.options.startup_ms); });
}

}  // namespace ortest
