// libFuzzer target for the OpenRGB link's framing: the bytes a server sends,
// split into pieces as the input says, read by the link over a real socket
// pair, each piece arriving only once the link has taken the one before.
// Input: one byte for the protocol (low 3 bits, up to the highest) and the reader
// (bit 3: mid-game notices, else a read of 1 to 4 controller blocks, bits 4-5),
// then pieces, each a length byte and that many bytes (0: the rest).
// Whatever the split, the outcome must be that of the same bytes in one
// piece, and the link never holds more than one packet and one read.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "client/link.h"

namespace {

using bytes = std::vector<uint8_t>;

struct outcome_t {
    bool ok = false;
    bool list_changed = false, detecting = false, owe_answer = false;
    std::vector<uint32_t> acked;  // devices of the write ACKs, then the mode ACKs' count
    std::vector<uint32_t> targets;
    std::vector<std::string> names;
    std::vector<uint32_t> leds;
    // A link whose read failed is dropped by its caller, so what it noted
    // before the failure (an answer still owed, say) is not compared.
    bool operator==(const outcome_t& o) const {
        if (!ok && !o.ok) return true;
        return ok == o.ok && list_changed == o.list_changed && detecting == o.detecting && owe_answer == o.owe_answer &&
               acked == o.acked && targets == o.targets && names == o.names && leds == o.leds;
    }
};

void note_state(const orgb::link_t& link, outcome_t& result) {
    result.list_changed = link.list_changed;
    result.detecting = link.detecting;
    result.owe_answer = link.owe_answer;
    for (const auto& ack : link.write_acks) result.acked.push_back(ack.device);
    result.acked.push_back(link.mode_acks);
}

constexpr size_t kMostHeld = orgb::kHeaderSize + orgb::kMaxPayload + 64 * 1024;

void check_held(const orgb::link_t& link) {
    if (link.in.size() > kMostHeld) __builtin_trap();
}

int unread(int fd) {
    int n = 0;
    return ioctl(fd, FIONREAD, &n) == 0 ? n : 0;
}

outcome_t run(uint32_t protocol, bool notices, uint32_t blocks, const std::vector<bytes>& pieces) {
    outcome_t result;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return result;
    // The link's end as the platform's connect leaves it: non-blocking.
    fcntl(pair[0], F_SETFL, fcntl(pair[0], F_GETFL) | O_NONBLOCK);
    orgb::link_t link;
    link.socket = pair[0];
    link.protocol = protocol;
    if (notices) {
        // Mid-game: each piece, then a look at what came.
        result.ok = true;
        for (const bytes& piece : pieces) {
            if (!piece.empty() && write(pair[1], piece.data(), piece.size()) != ssize_t(piece.size())) break;
            result.ok = orgb::read_notices(link, orgb::after_ms(250));
            check_held(link);
            if (!result.ok) break;
        }
        note_state(link, result);
    } else {
        // A read of `blocks` controllers, the pieces fed as it takes them; the
        // end of the bytes closes the stream.
        std::atomic<bool> done{false};
        std::thread server([&] {
            for (const bytes& piece : pieces) {
                while (!done && unread(pair[0]) > 0) std::this_thread::yield();
                if (done || (!piece.empty() && write(pair[1], piece.data(), piece.size()) != ssize_t(piece.size())))
                    break;
            }
            shutdown(pair[1], SHUT_WR);
        });
        std::vector<uint32_t> indices;
        for (uint32_t i = 0; i < blocks; ++i) indices.push_back(i);
        std::vector<orgb::controller_t> controllers;
        result.ok = orgb::read_blocks(link, indices, orgb::after_ms(5000), controllers);
        done = true;
        server.join();
        check_held(link);
        note_state(link, result);
        if (result.ok) {
            // A device gone meanwhile leaves both lists (protocol 6), nothing else does.
            if (controllers.size() != indices.size() || indices.size() > blocks) __builtin_trap();
            result.targets = indices;
            for (const auto& c : controllers) {
                result.names.push_back(c.name);
                result.leds.push_back(c.leds);
            }
        }
    }
    orgb::close_link(link);
    close(pair[1]);
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint32_t protocol = (data[0] & 7) % (orgb::kHighestProtocol + 1);
    const bool notices = (data[0] & 8) != 0;
    const uint32_t blocks = 1 + ((data[0] >> 4) & 3);
    std::vector<bytes> pieces;
    bytes whole;
    for (size_t at = 1; at < size;) {
        const size_t length = data[at] == 0 ? size - at - 1 : std::min<size_t>(data[at], size - at - 1);
        pieces.emplace_back(data + at + 1, data + at + 1 + length);
        whole.insert(whole.end(), pieces.back().begin(), pieces.back().end());
        at += 1 + length;
    }
    if (pieces.size() > 256) return 0;  // bounded per input
    const outcome_t split = run(protocol, notices, blocks, pieces);
    const outcome_t one = run(protocol, notices, blocks, {whole});
    if (!(split == one)) __builtin_trap();  // reassembly depends on where the bytes were split
    return 0;
}
