/*
 * Works out which OpenRGB server a run uses and, once the run is over, reads that server's devices
 * back into a printable summary. The address is chosen first and comes back as text, which the
 * summary step parses again before connecting. The read-back polls until two successive reads
 * agree, then counts the colours of each device.
 */
#include "openrgb_server.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "client/link.h"
#include "client/settings.h"
#include "platform/system.h"

namespace {

constexpr int kReadBudgetMs = 2000;
constexpr int kSettleMs = 50;  // between reads of the server's state
constexpr int kMostReads = 20;
constexpr size_t kColoursShown = 4;

std::string hex(const orgb::rgb_t& c) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", c.red, c.green, c.blue);
    return text;
}

// "74 at 000000, 60 at FF0000": the commonest first, ties in LED order.
std::string colour_counts(const std::vector<orgb::rgb_t>& colours) {
    std::vector<std::pair<orgb::rgb_t, size_t>> counts;
    for (const auto& c : colours) {
        // A linear search keeps the entries in order of first appearance, which the stable sort
        // below relies on for ties.
        auto found = std::find_if(counts.begin(), counts.end(), [&](const auto& entry) { return entry.first == c; });
        if (found == counts.end())
            counts.emplace_back(c, 1);
        else
            ++found->second;
    }
    std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string text;
    for (size_t i = 0; i < counts.size() && i < kColoursShown; ++i)
        text += (i > 0 ? ", " : "") + std::to_string(counts[i].second) + " at " + hex(counts[i].first);
    // With six distinct colours, four are listed and the text ends in ", and 2 other colours".
    if (counts.size() > kColoursShown)
        text += ", and " + std::to_string(counts.size() - kColoursShown) + " other colours";
    return text;
}

// Compares just what late writes can change here, the active mode and the LED colours, pairing
// devices by their position in the list.
bool same_state(const std::vector<orgb::controller_t>& a, const std::vector<orgb::controller_t>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].active_mode != b[i].active_mode || a[i].colors != b[i].colors) return false;
    return true;
}

}  // namespace

bool valid_openrgb_server(const std::string& text, std::string& problem) {
    orgb::endpoint_t endpoint;
    return orgb::parse_endpoint(text, endpoint, &problem);
}

std::string openrgb_server_address(const std::string& runtime_dir, std::vector<std::string>& notes) {
    const std::string ini = orgb::files::join(runtime_dir, orgb::kSettingsFileName);
    const orgb::endpoint_choice_t choice = orgb::choose_server(
        orgb::files::environment(orgb::kServerVariable),
        orgb::parse_settings(orgb::settings_text(orgb::files::read_file(ini, orgb::kMaxSettingsBytes))));
    const std::string address = orgb::endpoint_text(choice.endpoint);
    notes.clear();
    // Notes are given only when a configured address was passed over; otherwise the caller gets
    // the address and an empty list.
    if (choice.skipped.empty()) return address;
    for (const auto& skipped : choice.skipped) notes.push_back("not using " + skipped);
    const std::string from = choice.source == orgb::server_source_t::file ? "from " + ini : "the default";
    notes.push_back("using the OpenRGB server at " + address + ", " + from);
    return address;
}

bool read_openrgb_summary(const std::string& address, std::string& summary, std::string& error) {
    orgb::endpoint_t endpoint;
    if (!orgb::parse_endpoint(address, endpoint)) {
        error = "not an OpenRGB server address: " + address;
        return false;
    }
    // Below protocol 6 nothing is acknowledged, and a server stores each
    // write on its device's own thread: the last writes of the run may come
    // after a first read. The summary is a read that the next one confirms.
    std::vector<orgb::controller_t> controllers, again;
    if (!orgb::read_server(endpoint, "lightfx-preview", kReadBudgetMs, controllers)) {
        error = "cannot read the OpenRGB server at " + address + " back";
        return false;
    }
    // The first read counts towards the limit, so at most 19 more follow, with 950 ms of pauses in
    // total. A server whose colours keep changing therefore still ends the loop, and the latest
    // read is reported.
    for (int reads = 1; reads < kMostReads; ++reads) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs));
        // A failed repeat read is not an error: the summary falls back on the last read that
        // succeeded.
        if (!orgb::read_server(endpoint, "lightfx-preview", kReadBudgetMs, again) || same_state(again, controllers))
            break;
        // The newer state becomes the one that the next read has to confirm.
        controllers.swap(again);
    }
    summary = "the OpenRGB server at " + address + " holds " + std::to_string(controllers.size()) + " device" +
              (controllers.size() == 1 ? "" : "s") + " after the run:\n";
    for (const auto& c : controllers) {
        char line[320];
        // Cutting the name at 256 bytes leaves room in the 320-byte line for the LED count; the
        // colour text has no fixed bound, so it is appended to the string instead.
        std::snprintf(line, sizeof line, "  %-24s %4u LEDs: ", c.name.substr(0, 256).c_str(),
                      static_cast<unsigned>(c.colors.size()));
        summary += line + colour_counts(c.colors) + "\n";
    }
    return true;
}
