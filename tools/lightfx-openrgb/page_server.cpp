/*
 * Runs the settings page: a local HTTP server answers the page's files and a few JSON calls, while
 * the main thread waits for Enter, Ctrl+C or the page's Quit. Each request passes the checks in
 * answer, then route picks a file or a call. Calls work on one shared survey, which is taken again
 * when the page asks for the state and around each save, so parsing a target and lighting it see
 * the same devices. The order at both ends matters: requests are refused until the address is
 * known, and the server stops before the lights are given back for the last time.
 */
#include "page_server.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "check.h"
#include "http_server.h"
#include "lighting.h"
#include "page_files.h"
#include "platform/system.h"
#include "platform/tool_os.h"
#include "settings_edit.h"
#include "survey.h"

namespace {

using json = nlohmann::json;

constexpr int kPollMs = 100;
constexpr size_t kTokenBytes = 16;
// Passed to the server as the largest request body it reads, 262144 bytes.
constexpr size_t kMaxBody = 256 * 1024;

// What the handlers share; one request at a time touches it.
struct page_state_t {
    // Guards the survey and the lighting calls, which keep their state in unlocked variables.
    std::mutex lock;
    survey_t survey;
    // Written by run_page before `ready` turns true and read by the handlers only after they have
    // seen it. The host contains the port, which is known only once the server is already
    // listening.
    std::string token, host, origin;
    std::atomic<bool> ready{false};  // token, host and origin are set
    // Set on the serving thread by the quit call and polled by the loop in run_page.
    std::atomic<bool> quit{false};
};

std::string hex_token() {
    unsigned char bytes[kTokenBytes] = {};
    // An empty token tells run_page not to start, since the token is what keeps the page's address
    // from being guessed.
    if (!tool_os::random_bytes(bytes, sizeof bytes)) return {};
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        // High half first: the byte 0xA7 adds "a7", so 16 bytes make 32 digits.
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

json places_json(const std::vector<uint8_t>& places, uint32_t first, uint32_t count) {
    json out = json::array();
    // `first` and `count` select one zone from the device's flat list. A place that is no location
    // becomes null, so the page still gets one entry for each LED in the list.
    for (uint32_t i = first; i < first + count && i < places.size(); ++i)
        out.push_back(places[i] < orgb::kLocations ? json(places[i]) : json(nullptr));
    return out;
}

json assigned_json(const orgb::assignment_table_t& table, const std::string& key) {
    const orgb::assignment_t* a = table.find(orgb::normalised_name(key));
    // Null means that the player gave this name no entry; an entry set to "none" comes back as an
    // empty list instead.
    if (a == nullptr) return nullptr;
    return json(a->locations);
}

// The player's own brightness for a device or zone, or null.
json brightness_json(const orgb::settings_t& settings, const std::string& key) {
    // Both names are normalised before they are compared, and the first match decides.
    for (const auto& b : settings.brightness_by_name)
        if (orgb::normalised_name(b.key) == orgb::normalised_name(key)) return b.percent;
    return nullptr;
}

json state_json(const survey_t& s) {
    json out;
    out["server"] = server_description(s);
    out["reached"] = s.reached;
    out["advice"] = s.reached ? "" : no_server_advice(s);
    out["protocol"] = s.protocol;
    out["settingsPath"] = s.settings_path;
    out["settingsFound"] = s.settings_found;
    out["settingsState"] = settings_description(s);
    out["brightness"] = s.settings.brightness;
    json locations = json::array();
    for (uint8_t bit = 0; bit < orgb::kLocations; ++bit) locations.push_back(location_name(bit));
    out["locations"] = locations;
    const orgb::assignment_table_t table(s.settings.assignments);
    json devices = json::array();
    for (const auto& d : s.devices) {
        const orgb::controller_t& c = d.controller;
        json zones = json::array();
        // Where the current zone starts in the device's places; it must grow by every zone's LED
        // count, in order.
        uint32_t first = 0;
        for (const auto& z : c.zones) {
            json zone;
            zone["name"] = z.name;
            zone["key"] = c.name + " / " + z.name;
            zone["leds"] = z.leds_count;
            zone["rows"] = z.rows;
            zone["columns"] = z.columns;
            json cells = json::array();
            // Cells are unsigned, so they are widened to a signed 64-bit number, which holds both
            // -1 for an empty cell and any LED number.
            for (uint32_t cell : z.cells) cells.push_back(cell == orgb::kEmptyCell ? -1 : static_cast<int64_t>(cell));
            zone["cells"] = cells;
            zone["places"] = places_json(d.by_settings, first, z.leds_count);
            zone["defaults"] = places_json(d.by_default, first, z.leds_count);
            zone["assigned"] = assigned_json(table, c.name + " / " + z.name);
            zone["brightness"] = brightness_json(s.settings, c.name + " / " + z.name);
            zones.push_back(zone);
            first += z.leds_count;
        }
        devices.push_back({{"name", c.name},
                           {"leds", c.leds},
                           {"zones", zones},
                           {"assigned", assigned_json(table, c.name)},
                           {"brightness", brightness_json(s.settings, c.name)}});
    }
    out["devices"] = devices;
    json verdicts = json::array();
    // Checked against the same survey, so the verdicts on names fit the devices listed above them.
    for (const auto& v : check_settings(s.settings_text, s))
        if (v.use != orgb::line_use_t::blank)
            verdicts.push_back({{"line", v.line}, {"used", v.use == orgb::line_use_t::used}, {"why", verdict_text(v)}});
    out["verdicts"] = verdicts;
    return out;
}

http_response_t json_response(const json& body, int status = 200) {
    return {status, "application/json", body.dump(), {}};
}

http_response_t refusal(int status, const std::string& why) {
    return {status, "text/plain; charset=utf-8", why + "\n", {}};
}

// Always returns false, so a failed check can set its message and leave in one statement.
bool refuse_edit(std::string& error, const std::string& why) {
    error = why;
    return false;
}

// A name the settings can hold on a line of its own.
bool writable_key(const std::string& key) {
    // A line break would split the entry over two lines, and the other characters could be read as
    // the file's own syntax instead of as part of the name.
    return !key.empty() && key.find_first_of("\r\n=[]\"#;") == std::string::npos;
}

bool read_percent(const json& value, std::string& out) {
    // The type is tested before the value is read, because get<int> throws on text. 40 becomes
    // "40%"; 0, 101 and 40.5 are refused.
    if (!value.is_number_integer() || value.get<int>() < 1 || value.get<int>() > 100) return false;
    out = std::to_string(value.get<int>()) + "%";
    return true;
}

// The player's changes, as the page sends them:
//   {"assignments": [{"key": K, "locations": [bits] | "none" | "default"}],
//    "brightness": N | null, "brightnessOf": [{"key": K, "percent": N | "default"}]}
bool read_edits(const json& body, std::vector<setting_edit_t>& edits, std::string& error) {
    // An absent or null brightness makes no edit, so the value in the file stays as it is.
    if (body.contains("brightness") && !body["brightness"].is_null()) {
        setting_edit_t e{"", "brightness", false, {}};
        if (!read_percent(body["brightness"], e.value))
            return refuse_edit(error, "brightness is a whole number from 1 to 100");
        edits.push_back(e);
    }
    // Both lists have the same shape and differ only in the field read and the edit made. Edits
    // are appended as they are read, so after a false return `edits` may hold some of them and
    // must not be used.
    for (const char* list : {"assignments", "brightnessOf"}) {
        if (!body.contains(list)) continue;
        if (!body[list].is_array()) return refuse_edit(error, std::string(list) + " must be a list");
        const bool placement = std::string(list) == "assignments";
        for (const auto& a : body[list]) {
            const char* field = placement ? "locations" : "percent";
            if (!a.is_object() || !a.contains("key") || !a["key"].is_string() || !a.contains(field))
                return refuse_edit(error, std::string("each change has a key and ") + field);
            setting_edit_t e{placement ? "placement" : "brightness", a["key"].get<std::string>(), false, {}};
            if (!writable_key(e.key)) return refuse_edit(error, "'" + e.key + "' cannot be a name in the settings");
            const json& value = a[field];
            // "default" takes the player's entry out of the file, unlike "none", which writes an
            // entry.
            if (value == "default") {
                e.remove = true;
            } else if (!placement) {
                if (!read_percent(value, e.value))
                    return refuse_edit(error, "a brightness is a whole number from 1 to 100");
            } else if (value == "none") {
                e.value = "none";
            } else if (value.is_array() && !value.empty() && value.size() <= orgb::kLocations) {
                for (const auto& bit : value) {
                    // The range is tested before the narrowing below: 256 would otherwise turn
                    // into location 0.
                    if (!bit.is_number_integer() || bit.get<int>() < 0 || bit.get<int>() >= orgb::kLocations)
                        return refuse_edit(error, "a location is a number from 0 to 26");
                    // Builds one line's value: [0, 13] becomes the names of locations 0 and 13
                    // with ", " between them.
                    e.value += (e.value.empty() ? "" : ", ") + location_name(static_cast<uint8_t>(bit.get<int>()));
                }
            } else {
                return refuse_edit(error, "locations are a list of 1 to 27 locations, \"none\" or \"default\"");
            }
            edits.push_back(e);
        }
    }
    return true;
}

// Saves the edited settings beside the runtime, the previous file kept as
// FILE.bak; where that folder cannot be written, in the player's own folder,
// and says so.
json save(page_state_t& p, const std::vector<setting_edit_t>& edits) {
    const survey_t& s = p.survey;
    // The edits apply to the text of the survey just taken, so that lines they don't touch come
    // from the file as it stands.
    const std::string text = edit_settings(s.settings_text, edits, tool_os::line_end());
    std::string error;
    bool denied = false;
    const std::string backup = s.settings_path + ".bak";
    // The backup is written first, from the file's raw bytes. If it fails for a reason other than
    // denied access, the save stops while the settings are still untouched. Without a settings
    // file there is nothing to keep.
    if (s.settings_found && !tool_os::replace_file(backup, s.settings_bytes, error, denied)) {
        if (!denied)
            return {{"ok", false},
                    {"message",
                     "could not keep the previous settings as " + backup + ": " + error + "; nothing was changed"}};
    }
    // Skipped when the backup was already denied, since the settings lie in the same folder;
    // control then falls through to the player's own folder.
    if (!denied && tool_os::replace_file(s.settings_path, text, error, denied))
        return {{"ok", true},
                {"message", "saved " + s.settings_path +
                                (s.settings_found ? " (the previous file is " + backup + ")" : "") +
                                "; a game started from now on uses it"}};
    // Past this line the only case left is denied access.
    if (!denied) return {{"ok", false}, {"message", "could not save " + s.settings_path + ": " + error}};
    const std::string elsewhere = orgb::files::join(tool_os::player_folder(), orgb::kSettingsFileName);
    std::string other_error;
    bool other_denied = false;
    const bool saved = tool_os::replace_file(elsewhere, text, other_error, other_denied);
    std::string message = "you may not write in " + s.folder + " (a folder such as Program Files is read-only " +
                          "without an administrator's consent): nothing was changed there. ";
    message += saved ? "The settings were saved as " + elsewhere + " instead: copy that file into " + s.folder +
                           " (Windows asks for an administrator's consent), or put the runtime and this tool in a "
                           "folder you can write."
                     : "Saving them as " + elsewhere + " failed too (" + other_error + ").";
    // "ok" stays false even when the copy was written, because the settings beside the runtime
    // have not changed. The page can tell the two cases apart by savedTo, which is empty if the
    // copy failed too.
    return {{"ok", false}, {"message", message}, {"savedTo", saved ? elsewhere : ""}};
}

http_response_t light(page_state_t& p, const std::string& request) {
    // With exceptions turned off, bad JSON gives a discarded value. It is not an object, so it
    // gets the 400 below.
    const json body = json::parse(request, nullptr, false);
    target_t target;
    std::string error;
    // A location number is taken before a typed target. The number's type and range are tested
    // before it is narrowed to 8 bits.
    if (body.is_object() && body.contains("location") && body["location"].is_number_integer() &&
        body["location"].get<int>() >= 0 && body["location"].get<int>() < orgb::kLocations) {
        const uint8_t bit = static_cast<uint8_t>(body["location"].get<int>());
        target = {target_t::at_location, bit, {}, {}, location_name(bit)};
    } else if (!body.is_object() || !body.contains("target") || !body["target"].is_string() ||
               !parse_target(body["target"].get<std::string>(), p.survey, target, error)) {
        // `error` is filled only if parse_target ran and failed; a body with no usable target
        // leaves it empty and gets the general message.
        return json_response({{"ok", false}, {"message", error.empty() ? "nothing to light" : error}}, 400);
    }
    if (!light_target(target, p.survey, error)) return json_response({{"ok", false}, {"message", error}}, 503);
    return json_response({{"ok", true}, {"message", "lit white: " + target.label}});
}

http_response_t save_request(page_state_t& p, const std::string& request) {
    const json body = json::parse(request, nullptr, false);
    std::vector<setting_edit_t> edits;
    std::string error;
    // Nothing is surveyed or written until the whole request has been read, so one bad change
    // rejects them all.
    if (!body.is_object() || !read_edits(body, edits, error))
        return json_response({{"ok", false}, {"message", error.empty() ? "not a list of changes" : error}}, 400);
    p.survey = take_survey(false);  // the file as it is now, whoever changed it since
    const json result = save(p, edits);
    // What is lit was placed by the old settings: the next light starts anew.
    give_back();
    // Taken again so that later lights and targets work from the settings now on disk and the
    // devices now present.
    p.survey = take_survey(true);
    return json_response(result, result["ok"].get<bool>() ? 200 : 500);
}

// The page's files and its calls, under /TOKEN/.
http_response_t route(page_state_t& p, const http_request_t& r, const std::string& path) {
    const bool get = r.method == "GET" || r.method == "HEAD";
    if (get) {
        // The files are constant data and need no lock. index.html answers to the empty path only;
        // asked for by its own name it is not found.
        for (const auto& file : page_files())
            if (path == (std::string(file.name) == "index.html" ? "" : file.name))
                return {200, file.type, std::string(file.data, file.size), {}};
    }
    // Held for the rest of the call, so a survey, a save and a light cannot overlap.
    std::lock_guard<std::mutex> guard(p.lock);
    if (get && path == "api/state") {
        // Kept in the shared state, so a light that follows uses the devices the page was just
        // shown.
        p.survey = take_survey(true);
        return json_response(state_json(p.survey));
    }
    if (r.method != "POST") return refusal(404, "no such page");
    if (path == "api/light") return light(p, r.body);
    if (path == "api/dark") {
        give_back();
        return json_response({{"ok", true}, {"message", "every device given back to OpenRGB"}});
    }
    if (path == "api/save") return save_request(p, r.body);
    if (path == "api/quit") {
        // Only raises the flag. Stopping here would make the serving thread wait for itself; the
        // loop in run_page sees the flag within about 100 ms and does the stopping.
        p.quit = true;
        return json_response({{"ok", true}, {"message", "the tool stops; every device is given back"}});
    }
    return refusal(404, "no such call");
}

// Only this run's page, under the address given, may ask anything: another
// Host (a name that a foreign site resolved to 127.0.0.1) or a write from
// another Origin is refused, as is any path without the token.
http_response_t answer(page_state_t& p, const http_request_t& r) {
    // Comes first because the fields compared below are still being written until `ready` is true.
    if (!p.ready) return refusal(503, "starting");
    if (r.host != p.host) return refusal(403, "refused: this page answers at " + p.host + " only");
    const std::string base = "/" + p.token + "/";
    // The base ends in a slash, so what remains for route is a bare name such as "api/state", or
    // nothing for the page itself.
    if (r.path.compare(0, base.size(), base) != 0)
        return refusal(404, "refused: the address lacks this run's token; open the address lightfx-openrgb printed");
    // Origin is required for writes only, because browsers commonly leave it out of a page's own
    // GET requests.
    if (r.method != "GET" && r.method != "HEAD" && r.origin != p.origin)
        return refusal(403, "refused: changes come from this run's page only");
    http_response_t out = route(p, r, r.path.substr(base.size()));
    // The token is in the address: no other page may frame this one or hear of it.
    out.headers = {{"Cache-Control", "no-store"},
                   {"Referrer-Policy", "no-referrer"},
                   {"X-Frame-Options", "DENY"},
                   {"X-Content-Type-Options", "nosniff"},
                   {"Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'"}};
    return out;
}

}  // namespace

// Returns 1 if there is no token or no port to listen on, and 0 after a normal stop. `open` also
// decides how much is printed: without it stdout carries the bare address alone, which a script
// can read.
int run_page(bool open) {
    page_state_t p;
    p.token = hex_token();
    if (p.token.empty()) {
        std::fprintf(stderr, "lightfx-openrgb: the system gave no random numbers for the page's token\n");
        return 1;
    }
    // Taken before the server starts, so the first request already finds a filled survey.
    p.survey = take_survey(true);
    unsigned short port = 0;
    // The handler keeps a reference to `p`, a local variable, so the server has to be stopped
    // before this function returns.
    http_server_t* server = start_http_server([&p](const http_request_t& r) { return answer(p, r); }, kMaxBody, port);
    if (server == nullptr) {
        std::fprintf(stderr, "lightfx-openrgb: could not listen on 127.0.0.1 (no free port)\n");
        return 1;
    }
    // Includes the port because the Host header carries it and answer compares the two exactly.
    p.host = "127.0.0.1:" + std::to_string(port);
    p.origin = "http://" + p.host;
    // Set last: it releases the handlers to read the fields above.
    p.ready = true;
    const std::string address = p.origin + "/" + p.token + "/";
    tool_os::catch_stop_requests();
    if (!open) {
        std::printf("%s\n", address.c_str());
    } else {
        std::printf("The settings page: %s\n", address.c_str());
        if (!tool_os::open_browser(address)) std::printf("(no browser could be started: open that address in one)\n");
        std::printf("Press Enter here, or Quit on the page, to give the lights back and stop.\n");
    }
    // A script reading the address through a pipe would otherwise wait for it until the tool ends.
    std::fflush(stdout);
    bool input = true;
    while (!p.quit && !tool_os::stop_requested()) {
        // Once input has ended Enter can no longer come, but the page must stay up, so the loop
        // sleeps between looks at Quit and Ctrl+C.
        if (!input) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
            continue;
        }
        const int line = tool_os::wait_for_line(kPollMs);
        if (line > 0) break;
        input = line == 0;
    }
    // Waits for the serving thread to end, so no request can light a device again after the
    // give_back below.
    stop_http_server(server);
    {
        std::lock_guard<std::mutex> guard(p.lock);
        give_back();
    }
    if (open) std::printf("every device given back\n");
    return 0;
}
