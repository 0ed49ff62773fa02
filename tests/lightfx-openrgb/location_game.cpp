// A game that loads the OpenRGB runtime by path and lights every location in
// a colour of its own (location_colour below, which the tests compute too),
// then waits for a line on its input and releases the lights.
//   location_game RUNTIME_PATH
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>

#include "host.h"

namespace {

// Full brightness; red, green and blue from the location's bit.
uint32_t location_colour(uint32_t bit) { return 0xFF000000u | (bit * 9) << 16 | (255 - bit * 9) << 8 | 0x40; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: location_game RUNTIME_PATH\n");
        return 2;
    }
    lfxb_test::library runtime(argv[1]);
    using call_t = uint32_t (*)();
    const auto initialize = runtime.get<call_t>("LFX_Initialize");
    const auto update = runtime.get<call_t>("LFX_Update");
    const auto release = runtime.get<call_t>("LFX_Release");
    const auto light = runtime.get<uint32_t (*)(uint32_t, uint32_t)>("LFX_Light");
    if (!runtime.loaded() || !initialize || !update || !release || !light) {
        std::fprintf(stderr, "location_game: cannot load %s\n", argv[1]);
        return 1;
    }
    const uint32_t status = initialize();
    if (status != 0) {
        std::fprintf(stderr, "location_game: LFX_Initialize returned %u\n", status);
        return 1;
    }
    for (uint32_t bit = 0; bit < 27; ++bit) light(1u << bit, location_colour(bit));
    update();
    std::printf("lit\n");
    std::fflush(stdout);
    std::string line;
    std::getline(std::cin, line);
    release();
    std::printf("released\n");
    return 0;
}
