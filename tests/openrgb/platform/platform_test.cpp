// The OpenRGB runtime's platform layer on real loopback sockets, threads and
// files. Waits use bounds far above what they should take (a broken wake-up
// shows as a wait that lasts its whole bound and returns the wrong result).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host.h"
#include "platform/system.h"
#include "test_os.h"

namespace net = orgb::net;
namespace threads = orgb::threads;
namespace files = orgb::files;

namespace {

constexpr int kLong = 60000;  // ms: never reached unless the wake-up is lost

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class OpenRgbNet : public ::testing::Test {
   protected:
    void SetUp() override {
        ASSERT_TRUE(net::start());
        waker_ = net::make_waker();
        ASSERT_NE(waker_, nullptr);
    }
    void TearDown() override {
        net::free_waker(waker_);
        net::stop();
    }
    net::waker_t* waker_ = nullptr;
};

// Reads whatever has come in, until the peer has nothing more for a moment.
size_t drain(net::socket_t s) {
    std::vector<uint8_t> buffer(1 << 16);
    size_t total = 0;
    for (long got; (got = net::receive(s, buffer.data(), buffer.size(), 50)) > 0;) total += static_cast<size_t>(got);
    return total;
}

TEST_F(OpenRgbNet, WakerWakesAParkedWaitAndManyWakesMakeOne) {
    std::thread waker([&] {
        pause_ms(30);
        net::wake(waker_);
    });
    EXPECT_EQ(net::wait(net::kNoSocket, false, waker_, kLong), net::kWoken);
    waker.join();

    for (int i = 0; i < 3; ++i) net::wake(waker_);
    EXPECT_EQ(net::wait(net::kNoSocket, false, waker_, kLong), net::kWoken);
    EXPECT_EQ(net::wait(net::kNoSocket, false, waker_, 0), net::kTimedOut);
    EXPECT_EQ(net::wait(net::kNoSocket, false, waker_, 30), net::kTimedOut);
}

TEST_F(OpenRgbNet, WaitSeesBytesAWakeAndAClosedPeer) {
    net::socket_t a, b;
    ASSERT_TRUE(lfxb_test::socket_pair(a, b));
    const uint8_t byte = 7;
    uint8_t got = 0;
    // Bytes that came before the first wait on a socket.
    ASSERT_TRUE(net::send_all(b, &byte, 1, 1000));
    EXPECT_EQ(net::wait(a, false, waker_, kLong), net::kReadable);
    // Not read yet: still readable.
    EXPECT_EQ(net::wait(a, false, waker_, kLong), net::kReadable);
    EXPECT_EQ(net::receive(a, &got, 1, 1000), 1);
    EXPECT_EQ(net::wait(a, false, waker_, 30), net::kTimedOut);
    // Bytes that came between two waits.
    ASSERT_TRUE(net::send_all(b, &byte, 1, 1000));
    pause_ms(30);
    EXPECT_EQ(net::wait(a, false, waker_, kLong), net::kReadable);
    EXPECT_EQ(net::receive(a, &got, 1, 1000), 1);

    // Bytes that arrive while the sender is parked wake it.
    std::thread peer([&] {
        pause_ms(30);
        net::send_all(b, &byte, 1, 1000);
    });
    EXPECT_EQ(net::wait(a, false, waker_, kLong), net::kReadable);
    peer.join();
    EXPECT_EQ(net::receive(a, &got, 1, 1000), 1);
    EXPECT_EQ(got, byte);
    // Consumed bytes leave nothing behind to report.
    EXPECT_EQ(net::wait(a, false, waker_, 0), net::kTimedOut);
    EXPECT_EQ(net::wait(a, false, waker_, 30), net::kTimedOut);

    // A wake while the sender waits on its socket.
    std::thread game([&] {
        pause_ms(30);
        net::wake(waker_);
    });
    EXPECT_EQ(net::wait(a, false, waker_, kLong), net::kWoken);
    game.join();

    // A peer that goes makes the socket readable, and the receive says why.
    std::thread closer([&] {
        pause_ms(30);
        net::close_socket(b);
    });
    EXPECT_EQ(net::wait(a, false, waker_, kLong), net::kReadable);
    closer.join();
    EXPECT_EQ(net::receive(a, &got, 1, 1000), -1);
    net::close_socket(a);

    // A new socket (perhaps under the closed one's handle) is watched afresh.
    ASSERT_TRUE(lfxb_test::socket_pair(a, b));
    std::thread again([&] {
        pause_ms(30);
        net::send_all(b, &byte, 1, 1000);
    });
    EXPECT_EQ(net::wait(a, false, waker_, kLong), net::kReadable);
    again.join();
    net::close_socket(a);
    net::close_socket(b);
}

TEST_F(OpenRgbNet, WaitForWriteReturnsOnceAFullBufferDrains) {
    net::socket_t a, b;
    ASSERT_TRUE(lfxb_test::socket_pair(a, b));
    const std::vector<uint8_t> chunk(1 << 16, 0x5a);
    size_t sent = 0;
    while (net::send_all(a, chunk.data(), chunk.size(), 0) && sent < (size_t{1} << 30)) sent += chunk.size();
    ASSERT_LT(sent, size_t{1} << 30) << "the send buffer never filled";
    EXPECT_EQ(net::wait(a, true, waker_, 30), net::kTimedOut);

    std::atomic<bool> stop{false};
    std::thread reader([&] {
        std::vector<uint8_t> buffer(1 << 16);
        while (!stop) net::receive(b, buffer.data(), buffer.size(), 20);
    });
    EXPECT_EQ(net::wait(a, true, waker_, kLong), net::kWritable);
    // The socket still sends after being waited on.
    EXPECT_TRUE(net::send_all(a, chunk.data(), chunk.size(), kLong));
    stop = true;
    reader.join();
    drain(b);
    const uint8_t last = 1;
    EXPECT_TRUE(net::send_all(a, &last, 1, 1000));
    uint8_t got = 0;
    EXPECT_EQ(net::receive(b, &got, 1, kLong), 1);
    EXPECT_EQ(got, last);
    net::close_socket(a);
    net::close_socket(b);
}

TEST(OpenRgbThread, JoinWaitsForTheBodyAndAThrowingBodyEndsOnlyItsThread) {
    struct run_t {
        std::atomic<int> done{0};
        bool throws = false;
    };
    const auto body = [](void* p) {
        run_t* run = static_cast<run_t*>(p);
        pause_ms(20);
        run->done = 1;
        if (run->throws) throw std::runtime_error("from the body");
    };
    for (bool throws : {false, true}) {
        run_t run;
        run.throws = throws;
        threads::thread_t* t = threads::start_thread(body, &run);
        ASSERT_NE(t, nullptr);
        EXPECT_TRUE(threads::join_thread(t, kLong));
        EXPECT_EQ(run.done, 1) << "throws " << throws;
    }
    // A body that has long finished; and many threads, none left behind.
    for (int i = 0; i < 200; ++i) {
        run_t run;
        threads::thread_t* t = threads::start_thread([](void* p) { static_cast<run_t*>(p)->done = 1; }, &run);
        ASSERT_NE(t, nullptr);
        if (i == 0) pause_ms(50);
        ASSERT_TRUE(threads::join_thread(t, kLong));
        ASSERT_EQ(run.done, 1);
    }
}

// A body that cannot return yet (a thread held back by the loader lock, or
// the joiner itself): the join gives up at its bound and the thread frees
// itself when its body returns (the leak check would see it otherwise).
TEST(OpenRgbThread, AJoinIsBoundedAndTheThreadFreesItselfAfterIt) {
    static std::atomic<bool> may_return{false};
    static std::atomic<bool> returned{false};
    threads::thread_t* t = threads::start_thread(
        [](void*) {
            while (!may_return) pause_ms(1);
            returned = true;
        },
        nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(threads::join_thread(t, 20));
    may_return = true;
    while (!returned) pause_ms(1);
}

TEST(OpenRgbFiles, OnlyARegularFileIsReadAndOnlyUpToTheLimit) {
    lfxb_test::temp_dir dir("lfxb-platform");
    ASSERT_FALSE(dir.path().empty());
    const std::string file = lfxb_test::join(dir.path(), "a.ini");
    ASSERT_TRUE(lfxb_test::write_file(file, "server = x\n"));
    EXPECT_EQ(files::read_file(file, 1024), "server = x\n");
    EXPECT_EQ(files::read_file(file, 6), "server");
    EXPECT_EQ(files::read_file(lfxb_test::join(dir.path(), "missing.ini"), 1024), "");
    EXPECT_EQ(files::read_file(dir.path(), 1024), "");
    // A FIFO with no writer: reading it would wait for one for ever.
    const std::string fifo = lfxb_test::join(dir.path(), "fifo.ini");
    if (lfxb_test::make_fifo(fifo)) {
        EXPECT_EQ(files::read_file(fifo, 1024), "");
    } else {
        std::printf("no FIFO on this system: that case is not tried\n");
    }
}

TEST(OpenRgbEnvironment, ValuesOfAnyLengthInUtf8) {
    const std::string long_value(5000, 'v');
    lfxb_test::env_var variable("LFXB_PLATFORM_TEST_VALUE", std::nullopt);
    for (const std::string& value : {std::string("127.0.0.1:1"), std::string("\xc3\xa9t\xc3\xa9"), long_value}) {
        variable.set(value);
        EXPECT_EQ(files::environment("LFXB_PLATFORM_TEST_VALUE"), value);
    }
    variable.set(std::nullopt);
    EXPECT_EQ(files::environment("LFXB_PLATFORM_TEST_VALUE"), "");
}

// The calls LFX_Initialize makes on the game's thread, on a thread with a
// 64 KiB stack (as a game's worker may have): nothing large on the stack.
// Wine gives every thread 1 MiB whatever is asked: there this proves little.
TEST(OpenRgbPlatformStack, TheGameThreadsCallsFitASmallStack) {
    ASSERT_TRUE(net::start());
    lfxb_test::temp_dir dir("lfxb-platform");
    struct calls_t {
        std::string file, folder, value, content;
        net::socket_t a = net::kNoSocket, b = net::kNoSocket;
        long got = 0;
    } calls;
    calls.file = lfxb_test::join(dir.path(), "settings.ini");
    ASSERT_TRUE(lfxb_test::write_file(calls.file, std::string(40000, 'x')));
    const lfxb_test::env_var variable("LFXB_PLATFORM_TEST_VALUE", std::string(20000, 'v'));
    ASSERT_TRUE(lfxb_test::socket_pair(calls.a, calls.b));
    const uint8_t bytes[4] = {1, 2, 3, 4};
    ASSERT_TRUE(net::send_all(calls.b, bytes, sizeof bytes, 1000));
    ASSERT_TRUE(lfxb_test::run_on_stack(
        64 * 1024,
        [](void* p) {
            calls_t& c = *static_cast<calls_t*>(p);
            c.folder = files::own_folder();
            c.value = files::environment("LFXB_PLATFORM_TEST_VALUE");
            c.content = files::read_file(c.file, 64 * 1024);
            std::vector<uint8_t> in(1 << 16);
            c.got = net::receive(c.a, in.data(), in.size(), 5000);
            net::wait(c.a, false, nullptr, 0);
        },
        &calls));
    EXPECT_EQ(calls.value.size(), 20000u);
    EXPECT_EQ(calls.content.size(), 40000u);
    EXPECT_EQ(calls.got, 4);
    net::close_socket(calls.a);
    net::close_socket(calls.b);
    net::stop();
}

}  // namespace
