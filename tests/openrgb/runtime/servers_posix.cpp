// Native runs start their own servers.
#include <cstdlib>

#include "runtime_host.h"
#include "test_server.h"

namespace lfxb_test {

// `personality` is what live() was last asked for, kept so that restart_live() can build the same
// options. `dead_port` stays 0 until dead() has started its server once.
struct servers::impl {
    lfxb_test::OpenRgbTestServer live, variant, silent, dead;
    std::string personality;
    uint16_t dead_port = 0;
};

servers::servers() : impl_(new impl) {}
servers::~servers() { delete impl_; }

std::vector<std::string> servers::personalities() { return {"0.9", "1.0rc3", "head"}; }

// `extra` goes after the personality's own options and is not remembered: restart_live() starts
// without it.
uint16_t servers::live(const std::string& personality, const std::vector<std::string>& extra) {
    impl_->personality = personality;
    std::vector<std::string> args = {"--devices", LFXB_OPENRGB_TEST_DEVICES};
    const std::vector<std::string> options = live_options(personality);
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), extra.begin(), extra.end());
    return impl_->live.start(personality, args);
}

// Returns 0 and starts nothing when the personality has no variant options. The device list goes
// in after that check, as with it `args` would never be empty.
uint16_t servers::variant(const std::string& personality) {
    std::vector<std::string> args = variant_options(personality);
    if (args.empty()) return 0;
    args.insert(args.begin(), {"--devices", LFXB_OPENRGB_TEST_DEVICES});
    return impl_->variant.start(personality, args);
}

uint16_t servers::silent() { return impl_->silent.start("1.0rc3", {"--silent"}); }

// The port is one a server really had before it was killed, and later calls return the same one
// without starting another.
uint16_t servers::dead() {
    if (impl_->dead_port == 0) {
        impl_->dead_port = impl_->dead.start("1.0rc3");
        impl_->dead.kill();
    }
    return impl_->dead_port;
}

bool servers::controlled() const { return true; }
bool servers::kill_live() { return impl_->live.kill() >= 0; }
// Asks for the port the server had before, and fails if start() comes back with a different one.
bool servers::restart_live() {
    const uint16_t port = impl_->live.port();
    std::vector<std::string> args = {"--devices", LFXB_OPENRGB_TEST_DEVICES};
    const std::vector<std::string> options = live_options(impl_->personality);
    args.insert(args.end(), options.begin(), options.end());
    return impl_->live.start(impl_->personality, args, port) == port;
}

}  // namespace lfxb_test
