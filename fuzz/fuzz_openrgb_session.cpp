// libFuzzer target for the OpenRGB runtime's reaction to sequences of
// replies. The built runtime is loaded by path, as a game loads it; a
// server in this process, on loopback, follows the input as a script while
// the runtime starts, plays a few frames and releases.
//
// Input: a personality byte (which recorded server answers, see kPeople),
// then script steps of one op byte and its operands:
//   0 answer the next request as that server did (its recorded reply)
//   1 k: send recorded packet k (of every capture, by name)
//   2 n ...: send the next n bytes as they are
//   3 id device size(u16) ...: a packet of this header, its payload from the input
//   4 n: sleep n % 8 ms          5: a DEVICE_LIST_UPDATED
//   6: read one request          7: close (8: reset) and take the next connection
//   9 n: answer every request as that server did for n % 64 * 5 ms
// Steps stop at the input's end or after kScriptMs; then the connection
// closes. Every call must return well within its bound, LFX_Release must
// return, and the threads must be back where they were.
#include <arpa/inet.h>
#include <dirent.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;
using steady = std::chrono::steady_clock;
using void_fn = uint32_t (*)();

constexpr int kScriptMs = 300;         // a script's most
constexpr double kCallBoundMs = 1000;  // far above any call's need
constexpr double kThreadExitBoundMs = 30000;
constexpr uint32_t kAllLights = 0x07FFFFFF;

struct person_t {
    const char* prefix;    // capture names start with it
    const char* fallback;  // for what it did not record: the same as this one's
    bool answers_version;
    bool acks;  // protocol 6: every request gets an ACK, after its reply
};
// 1.0rc3 at 5, 0.9 at 4, a server from before the version request (0.9's
// protocol-0 layout), head at 6 (head's replies at 5 follow a request for 5,
// which the runtime does not send).
const person_t kPeople[] = {{"1.0rc3-p5-", "1.0rc3-p5-", true, false},
                            {"0.9-p4-", "0.9-p4-", true, false},
                            {"0.9-p0-", "0.9-p0-", false, false},
                            {"head-p6-", "head-p6-", true, true}};

struct {
    void_fn initialize = nullptr, release = nullptr, update = nullptr;
    uint32_t (*light)(uint32_t, uint32_t) = nullptr;
    uint32_t (*num_devices)(uint32_t*) = nullptr;
    int listener = -1;
    std::vector<bytes> captures;  // every recorded packet, by name
    std::map<std::string, size_t> by_name;
    std::atomic<uint64_t> inputs{0}, with_devices{0};  // printed at exit: did the scripts reach play?
} g;

bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

uint32_t u32_at(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// The kernel's own count, which changes only as a thread is created or
// released. A listing of /proc/self/task is no such count: a thread that
// exits while it is read ends the listing there, so the threads after it
// go unseen.
int threads_now() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, 8, "Threads:") == 0) return std::atoi(line.c_str() + 8);
    std::fprintf(stderr, "no thread count in /proc/self/status\n");
    std::exit(1);
}

double ms_since(steady::time_point t) { return std::chrono::duration<double, std::milli>(steady::now() - t).count(); }

template <typename Call>
uint32_t bounded(Call&& call) {
    const auto start = steady::now();
    const uint32_t status = call();
    if (ms_since(start) > kCallBoundMs) {
        std::fprintf(stderr, "an entry point took %.0f ms\n", ms_since(start));
        __builtin_trap();
    }
    return status;
}

// One scripted connection after another, until the script ends or the row is over.
class script_t {
   public:
    script_t(const uint8_t* data, size_t size, const std::atomic<bool>& done)
        : at_(data), end_(data + size), done_(done) {}

    void run() {
        person_ = &kPeople[(at_ < end_ ? *at_++ : 0) % std::size(kPeople)];
        const auto start = steady::now();
        int fd = next_connection(start);
        while (fd >= 0 && at_ < end_ && !done_ && ms_since(start) < kScriptMs) {
            const uint8_t op = *at_++ % 10;
            if (op == 0) answer(fd);
            if (op == 1 && at_ < end_) send_all(fd, g.captures[*at_++ % g.captures.size()]);
            if (op == 2 && at_ < end_) {
                const size_t asked = *at_++;
                const size_t n = std::min<size_t>(asked, size_t(end_ - at_));
                send_all(fd, bytes(at_, at_ + n));
                at_ += n;
            }
            if (op == 3 && end_ - at_ >= 5) {
                const uint32_t id = at_[0] | at_[1] << 8, device = at_[2], size = at_[3] | at_[4] << 8;
                at_ += 5;
                bytes p = packet(device, id, {});
                const size_t n = std::min<size_t>(size, size_t(end_ - at_));
                p[12] = uint8_t(size), p[13] = uint8_t(size >> 8);
                p.insert(p.end(), at_, at_ + n);
                at_ += n;
                send_all(fd, p);
            }
            if (op == 4 && at_ < end_) std::this_thread::sleep_for(std::chrono::milliseconds(*at_++ % 8));
            if (op == 5) send_all(fd, packet(0, 100, {}));
            if (op == 6) next_request(fd, 20);
            if (op == 9 && at_ < end_) {
                const auto until = steady::now() + std::chrono::milliseconds(*at_++ % 64 * 5);
                while (!done_ && steady::now() < until && ms_since(start) < kScriptMs)
                    if (next_request(fd, 5)) reply(fd);
            }
            if (op == 7 || op == 8) {
                if (op == 8) {
                    const linger l{1, 0};
                    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
                }
                close(fd);
                fd = next_connection(start);
            }
        }
        if (fd >= 0) close(fd);
    }

   private:
    static bytes packet(uint32_t device, uint32_t id, const bytes& payload) {
        bytes out = {'O', 'R', 'G', 'B'};
        for (uint32_t v : {device, id, uint32_t(payload.size())})
            for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
        out.insert(out.end(), payload.begin(), payload.end());
        return out;
    }
    int next_connection(steady::time_point start) {
        while (!done_ && ms_since(start) < kScriptMs) {
            pollfd p{g.listener, POLLIN, 0};
            if (poll(&p, 1, 10) > 0) return accept(g.listener, nullptr, nullptr);
        }
        return -1;
    }
    void send_all(int fd, const bytes& b) {
        for (size_t at = 0; at < b.size() && !done_;) {
            const ssize_t n = send(fd, b.data() + at, b.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                at += size_t(n);
            } else if (n < 0 && errno != EAGAIN) {
                return;
            } else {
                pollfd p{fd, POLLOUT, 0};
                poll(&p, 1, 5);
            }
        }
    }
    // The next whole request; false when none came in time.
    bool next_request(int fd, int timeout_ms) {
        const auto start = steady::now();
        for (;;) {
            if (in_.size() >= 16 && in_.size() >= 16 + u32_at(in_.data() + 12)) {
                request_id_ = u32_at(in_.data() + 8);
                request_device_ = u32_at(in_.data() + 4);
                in_.erase(in_.begin(), in_.begin() + std::ptrdiff_t(16 + u32_at(in_.data() + 12)));
                return true;
            }
            const int left = timeout_ms - int(ms_since(start));
            pollfd p{fd, POLLIN, 0};
            if (left <= 0 || poll(&p, 1, left) <= 0) return false;
            uint8_t chunk[4096];
            const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
            if (got <= 0) return false;
            in_.insert(in_.end(), chunk, chunk + got);
        }
    }
    // What this server recorded for the last request, and at 6 its ACK;
    // false when it answers nothing.
    bool reply(int fd) {
        std::vector<std::string> what;
        if (request_id_ == 40 && person_->answers_version) what = {"protocol-version"};
        if (request_id_ == 40 && person_->acks) what.push_back("server-name");
        if (request_id_ == 52 && person_->acks) what = {"server-flags"};
        if (request_id_ == 0) what = {"controller-count"};
        if (request_id_ == 1) what = {"controller-data-" + std::to_string(request_device_)};
        bool sent = false;
        for (const auto& name : what) {
            auto found = g.by_name.find(person_->prefix + name + ".bin");
            if (found == g.by_name.end()) found = g.by_name.find(person_->fallback + name + ".bin");
            if (found == g.by_name.end()) continue;
            send_all(fd, g.captures[found->second]);
            sent = true;
        }
        if (!person_->acks) return sent;
        // ACK: the acknowledged id and a status (2: unknown), under the request's device.
        static const uint32_t kKnown[] = {0, 1, 40, 50, 52, 1050, 1051, 1052, 1100, 1101};
        const bool known = std::find(std::begin(kKnown), std::end(kKnown), request_id_) != std::end(kKnown);
        bytes status(8, 0);
        for (int i = 0; i < 4; ++i) status[size_t(i)] = uint8_t(request_id_ >> (8 * i));
        status[4] = known ? 0 : 2;
        send_all(fd, packet(request_device_, 10, status));
        return true;
    }
    // The recorded answer to the next request that has one.
    void answer(int fd) {
        for (int tries = 0; tries < 8 && next_request(fd, 50); ++tries)
            if (reply(fd)) return;
    }

    const uint8_t* at_;
    const uint8_t* end_;
    const std::atomic<bool>& done_;
    const person_t* person_ = &kPeople[0];
    bytes in_;
    uint32_t request_id_ = 0, request_device_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    void* runtime = dlopen(LFXB_FUZZ_OPENRGB_RUNTIME, RTLD_NOW | RTLD_LOCAL);
    if (runtime == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", LFXB_FUZZ_OPENRGB_RUNTIME, dlerror());
        std::exit(1);
    }
    g.initialize = reinterpret_cast<void_fn>(dlsym(runtime, "LFX_Initialize"));
    g.release = reinterpret_cast<void_fn>(dlsym(runtime, "LFX_Release"));
    g.update = reinterpret_cast<void_fn>(dlsym(runtime, "LFX_Update"));
    g.light = reinterpret_cast<decltype(g.light)>(dlsym(runtime, "LFX_Light"));
    g.num_devices = reinterpret_cast<decltype(g.num_devices)>(dlsym(runtime, "LFX_GetNumDevices"));
    std::vector<std::string> names;
    if (DIR* d = opendir(LFXB_OPENRGB_CAPTURES)) {
        while (const dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bin") == 0) names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        g.by_name[name] = g.captures.size();
        g.captures.push_back(read_file(std::string(LFXB_OPENRGB_CAPTURES) + "/" + name));
    }
    g.listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (!g.initialize || !g.release || !g.update || !g.light || !g.num_devices || g.captures.empty() ||
        bind(g.listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(g.listener, 16) != 0 ||
        getsockname(g.listener, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        std::fprintf(stderr, "no runtime, captures or listener\n");
        std::exit(1);
    }
    setenv("LFX_OPENRGB_SERVER", ("127.0.0.1:" + std::to_string(ntohs(a.sin_port))).c_str(), 1);
    std::atexit([] {
        std::fprintf(stderr, "openrgb_session_fuzz: %llu sessions, %llu started with devices\n",
                     static_cast<unsigned long long>(g.inputs.load()),
                     static_cast<unsigned long long>(g.with_devices.load()));
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Connections the runtime left from the input before go first.
    for (pollfd p{g.listener, POLLIN, 0}; poll(&p, 1, 0) > 0;) close(accept(g.listener, nullptr, nullptr));
    const int threads = threads_now();
    std::atomic<bool> done{false};
    script_t script(data, size, done);
    std::thread server([&] { script.run(); });
    const uint32_t started = bounded([] { return g.initialize(); });
    if (started != 0 && started != 1 && started != 3) __builtin_trap();
    ++g.inputs;
    if (started == 0) ++g.with_devices;
    for (uint32_t frame = 0; frame < 4; ++frame) {
        bounded([&] { return g.light(kAllLights, 0xFF000000u | frame * 0x102030u); });
        bounded([] { return g.update(); });
        uint32_t devices = 0;
        bounded([&] { return g.num_devices(&devices); });
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const uint32_t released = bounded([] { return g.release(); });
    if (released != (started == 1 ? 2u : 0u)) __builtin_trap();
    done = true;
    server.join();
    // The sender is gone once LFX_Release has returned: its body is, and the
    // rest of its exit follows as the system schedules it, which on a loaded
    // machine takes seconds. The bound is far above that.
    const auto since = steady::now();
    while (threads_now() != threads && ms_since(since) < kThreadExitBoundMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (threads_now() != threads) __builtin_trap();
    return 0;
}
