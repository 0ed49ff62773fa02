// openrgb-test-server: answers the SDK protocol as the 0.9 or 1.0rc3 server
// or the development head does, for the devices of a devices file. Test
// tool: loopback only.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

#include "device_json.h"
#include "server.h"

#ifndef ORTEST_DEFAULT_DEVICES
#error "ORTEST_DEFAULT_DEVICES must name the tree's devices.json"
#endif

using namespace orgb_server;

namespace {

int usage(const char* why) {
    std::fprintf(
        stderr,
        "openrgb-test-server: %s\nusage: openrgb-test-server --personality 0.9|1.0rc3|protocol0|head [--devices FILE] "
        "[--port N] [--silent] [--reply-delay-ms N] [--nagle] [--startup-ms N] [--random-led-values] "
        "[--announce-ms N] [--close-after-ms N]\n"
        "       head only: [--late-writes] [--stuck-writes N] [--ack-delay-ms N] [--no-colour-acks]\n"
        "                  [--undefined-client-flags] [--profile NAME]...\n",
        why);
    // main returns this value as the exit code: 2 for a bad command line, 1 for a failed start, 3
    // after head's crash.
    return 2;
}

bool parse_number(const char* text, long max, long& out) {
    char* end = nullptr;
    errno = 0;
    out = std::strtol(text, &end, 10);
    // Refuses an empty text (end has not moved), trailing characters as in "80x", overflow (errno)
    // and negatives. errno is cleared first because strtol leaves it alone on success. `out` is
    // written even when the result is false.
    return errno == 0 && end != text && *end == '\0' && out >= 0 && out <= max;
}

int listen_on(uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int on = 1;
    // Lets a restarted server take the same port while old connections are still in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 64) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// With port 0 the kernel picks a free port; this asks which one, so that main can print it.
uint16_t bound_port(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

void accept_loop(int listener, int wake) {
    // poll waits without a timeout, so the flag alone could not end this loop; the byte main
    // writes to the wake pipe does.
    pollfd fds[2] = {{listener, POLLIN, 0}, {wake, POLLIN, 0}};
    while (!g.stopping) {
        if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[1].revents != 0) return;
        if ((fds[0].revents & POLLIN) == 0) continue;
        const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        const int on = 1;
        // Small packets leave at once by default; --nagle lets the kernel hold them back while
        // earlier data is unacknowledged.
        if (!g.options.nagle) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // Needs no lock, as only the one acceptor thread runs this loop. Connections are numbered
        // from 0 in the order accepted.
        static uint64_t accepted = 0;
        auto c = std::make_shared<Connection>(fd, accepted++);
        if (g.options.close_after_ms > 0) {
            std::thread([weak = std::weak_ptr<Connection>(c)] {
                std::this_thread::sleep_for(std::chrono::milliseconds(g.options.close_after_ms));
                // The weak reference lets a connection that ended earlier go. shutdown wakes a
                // thread blocked on the socket but does not free the descriptor, so its number
                // cannot pass to a new connection meanwhile.
                if (const auto open = weak.lock()) shutdown(open->fd, SHUT_RDWR);
            }).detach();
        }
        {
            // Registered and counted before its thread starts, so the shutdown in main cannot
            // overlook a connection that is just beginning.
            std::lock_guard<std::mutex> lock(g.connections_mutex);
            g.connections.insert(c);
            ++g.threads;
        }
        std::thread(serve, c).detach();
    }
}

// With --announce-ms: a load generator for benchmarks, not a real server's habit.
void announce_loop() {
    auto next = std::chrono::steady_clock::now();
    while (!g.stopping) {
        // Counted from the last due time, not from now, so the time spent sending does not add up:
        // at 100 ms the rounds are due at 100, 200 and 300 even if each takes 30. After a round
        // longer than the interval, the next follows at once.
        next += std::chrono::milliseconds(g.options.announce_ms);
        // Sleeps in slices of at most 20 ms, because main joins this thread and would otherwise
        // wait out an interval of up to an hour.
        while (!g.stopping && std::chrono::steady_clock::now() < next)
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                next - std::chrono::steady_clock::now(), std::chrono::milliseconds(20)));
        if (!g.stopping) broadcast_device_list_updated();
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string personality, devices_file = ORTEST_DEFAULT_DEVICES;
    long port = 0, delay = 0, startup = 0, announce = 0, close_after = 0, stuck = 0, ack_delay = 0;
    bool head_option = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that needs a value but stands last matches no branch below and is reported as
        // an unknown argument.
        const bool has_value = i + 1 < argc;
        if (arg == "--personality" && has_value) {
            personality = argv[++i];
        } else if (arg == "--devices" && has_value) {
            devices_file = argv[++i];
        } else if (arg == "--port" && has_value) {
            if (!parse_number(argv[++i], 65535, port)) return usage("bad --port");
        } else if (arg == "--reply-delay-ms" && has_value) {
            if (!parse_number(argv[++i], 3600 * 1000, delay)) return usage("bad --reply-delay-ms");
        } else if (arg == "--silent") {
            g.options.silent = true;
        } else if (arg == "--startup-ms" && has_value) {
            if (!parse_number(argv[++i], 60 * 1000, startup)) return usage("bad --startup-ms");
        } else if (arg == "--random-led-values") {
            g.options.random_led_values = true;
        } else if (arg == "--announce-ms" && has_value) {
            // Zero is refused because it is the value that means "off" when the option is not
            // given.
            if (!parse_number(argv[++i], 3600 * 1000, announce) || announce == 0) return usage("bad --announce-ms");
        } else if (arg == "--close-after-ms" && has_value) {
            if (!parse_number(argv[++i], 3600 * 1000, close_after) || close_after == 0)
                return usage("bad --close-after-ms");
        } else if (arg == "--nagle") {
            g.options.nagle = true;
        } else if (arg == "--late-writes") {
            g.options.late_writes = head_option = true;
        } else if (arg == "--stuck-writes" && has_value) {
            if (!parse_number(argv[++i], 1000000, stuck) || stuck == 0) return usage("bad --stuck-writes");
            head_option = true;
        } else if (arg == "--ack-delay-ms" && has_value) {
            if (!parse_number(argv[++i], 60 * 1000, ack_delay) || ack_delay == 0) return usage("bad --ack-delay-ms");
            head_option = true;
        } else if (arg == "--no-colour-acks") {
            g.options.no_colour_acks = head_option = true;
        } else if (arg == "--undefined-client-flags") {
            g.options.undefined_client_flags = head_option = true;
        } else if (arg == "--profile" && has_value) {
            g.options.profiles.push_back(argv[++i]);
            // load in head_events.cpp takes an empty name for a missing profile, so such a profile
            // could never be loaded.
            if (g.options.profiles.back().empty()) return usage("bad --profile");
            head_option = true;
        } else {
            return usage(("unknown argument " + arg).c_str());
        }
    }
    g.options.personality = find_personality(personality);
    if (g.options.personality == nullptr) return usage("--personality must be 0.9, 1.0rc3, protocol0 or head");
    // Checked only after the loop, since --personality may follow the head options on the command
    // line.
    if (head_option && !is_head())
        return usage(
            "--late-writes, --stuck-writes, --ack-delay-ms, --no-colour-acks, --undefined-client-flags and "
            "--profile are head's");
    // The limits given to parse_number, 3600000 at the highest here, keep these casts within an
    // int.
    g.options.reply_delay_ms = static_cast<int>(delay);
    g.options.startup_ms = static_cast<int>(startup);
    g.options.stuck_writes = static_cast<int>(stuck);
    g.options.ack_delay_ms = static_cast<int>(ack_delay);
    g.options.announce_ms = static_cast<int>(announce);
    g.options.close_after_ms = static_cast<int>(close_after);

    std::string error;
    if (!load_devices(devices_file, g.options.personality->devices_entry, g.initial, error)) {
        std::fprintf(stderr, "openrgb-test-server: %s\n", error.c_str());
        return 1;
    }
    // Drawn before g.initial is copied, so the served devices, the --profile profiles and later
    // rescans all carry the same random values.
    if (g.options.random_led_values) {
        std::mt19937 random(std::random_device{}());
        for (Device& d : g.initial)
            for (uint32_t& value : d.led_values) value = static_cast<uint32_t>(random());
    }
    g.devices = g.initial;
    // With a startup time the devices are loaded but hidden and get no IDs here; start_detection
    // is called for that case below.
    g.visible = g.options.startup_ms > 0 ? 0 : g.devices.size();
    if (g.visible > 0)
        for (Device& d : g.devices) d.id = g.next_id++;
    for (const std::string& name : g.options.profiles) g.profiles.push_back({name, g.initial});

    // Signals are taken by sigwait below; every thread inherits the mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    // Has to come before the first thread is started: a thread created earlier would keep the
    // signals unblocked and could be the one to take them.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // A write to a connection the client has closed then fails with EPIPE instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);

    const int listener = listen_on(static_cast<uint16_t>(port));
    if (listener < 0) {
        std::fprintf(stderr, "openrgb-test-server: cannot listen on 127.0.0.1:%ld: %s\n", port, std::strerror(errno));
        return 1;
    }
    int wake[2];
    if (pipe(wake) != 0) return 1;
    // Printed only once the socket listens, so whoever started the server can connect on reading
    // it. The flush matters when stdout is a pipe, which is buffered in blocks.
    std::printf("listening 127.0.0.1:%u\n", static_cast<unsigned>(bound_port(listener)));
    std::fflush(stdout);

    if (g.options.startup_ms > 0) start_detection();
    std::thread acceptor(accept_loop, listener, wake[0]);
    std::thread announcer;
    if (g.options.announce_ms > 0) announcer = std::thread(announce_loop);
    int signal_number = 0;
    sigwait(&stop_signals, &signal_number);
    // Set before the wake-ups below, so that whichever thread they rouse already sees it; the
    // notify ends a profile load's wait for its managers.
    g.stopping = true;
    g.answers_159.notify_all();
    if (write(wake[1], "x", 1) != 1) return 1;
    acceptor.join();
    if (announcer.joinable()) announcer.join();
    // Closed after the acceptor is joined, so it never polls a descriptor that is gone or reused.
    close(listener);

    std::unique_lock<std::mutex> lock(g.connections_mutex);
    for (const auto& c : g.connections) shutdown(c->fd, SHUT_RDWR);
    // Waiting releases the mutex, which lets threads that need it finish. After 5 s the process
    // exits even if some are still running.
    g.threads_done.wait_for(lock, std::chrono::seconds(5), [] { return g.threads == 0; });
    return g.crashed ? 3 : 0;
}
