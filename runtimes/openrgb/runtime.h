// The runtime's state: the LightFX model of the player's OpenRGB devices, the
// frame the game builds and hands over, and the one sender thread that plays
// it on the server. Game-thread calls only touch memory under `lock`.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "frame.h"
#include "platform/net.h"

namespace orgb {

// Statuses of every entry point.
enum status_t : uint32_t {
    kSuccess = 0,
    kFailure = 1,  // no server, a bad index, a null pointer
    kNotInitialized = 2,
    kNoDevices = 3,
    kNoLights = 4,
    kBufferTooSmall = 5,
};

// One LightFX device = one OpenRGB controller; one light per location its LEDs use.
struct device_t {
    std::string name;
    uint8_t type = 0;
    std::vector<uint8_t> locations;        // location bit of each light, ascending
    std::vector<light_state_t> working;    // what the game has set
    std::vector<light_state_t> submitted;  // as of its last LFX_Update
};

struct state_t {
    std::mutex lock;
    std::condition_variable wake;  // a frame was submitted, or stop
    bool initialized = false;
    bool stop = false;
    uint64_t frame_serial = 0;
    uint32_t timing_ms = 0;
    std::vector<device_t> devices;    // only grows while initialised
    net::thread_t* sender = nullptr;  // holds this library loaded while it runs
};

state_t& state();
uint64_t now_us();

uint32_t initialize();
uint32_t release();

}  // namespace orgb
