// What a wake-up costs: the game thread's wake() call while the sender is
// parked in wait() on its socket and waker, and how soon the sender runs.
// Paced, as a game is (one wake-up a millisecond), not back to back. Also
// what a wait that does not block costs the sender.
//   openrgb_waker_cost [ROUNDS]   (default 2000)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/system.h"
#include "test_os.h"

namespace net = orgb::net;
using clock_type = std::chrono::steady_clock;

namespace {

void report(const char* what, std::vector<double>& us) {
    std::sort(us.begin(), us.end());
    std::printf("%-34s median %7.2f us  p99 %7.2f us  max %8.2f us\n", what, us[us.size() / 2],
                us[us.size() * 99 / 100], us.back());
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 2000;
    net::socket_t a, b;
    if (rounds < 100 || !net::start() || !lfxb_test::socket_pair(a, b)) return 1;
    net::waker_t* waker = net::make_waker();
    if (waker == nullptr) return 1;
    std::atomic<bool> parked{false};  // the sender is about to wait, or waits
    std::atomic<int> rounds_run{0};
    std::atomic<bool> stop{false};
    clock_type::time_point ran;
    std::thread sender([&] {
        while (!stop) {
            parked = true;
            net::wait(a, false, waker, -1);
            parked = false;
            ran = clock_type::now();
            ++rounds_run;
        }
    });
    std::vector<double> call_us, latency_us;
    const auto us = [](clock_type::duration d) { return std::chrono::duration<double, std::micro>(d).count(); };
    for (int i = 0; i < rounds; ++i) {
        while (!parked) std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the sender is asleep in the system by now
        const auto start = clock_type::now();
        net::wake(waker);
        const auto woke = clock_type::now();
        while (rounds_run == i) std::this_thread::yield();
        call_us.push_back(us(woke - start));
        latency_us.push_back(us(ran - start));
    }
    stop = true;
    net::wake(waker);
    sender.join();
    report("wake() on the game thread", call_us);
    report("wake() to the sender running", latency_us);
    // What a look that does not wait costs the sender.
    std::vector<double> look_us;
    for (int i = 0; i < rounds; ++i) {
        const auto start = clock_type::now();
        net::wait(a, false, waker, 0);
        look_us.push_back(us(clock_type::now() - start));
    }
    report("wait(socket, 0) on a quiet socket", look_us);
    net::free_waker(waker);
    net::close_socket(a);
    net::close_socket(b);
    return 0;
}
