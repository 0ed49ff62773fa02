// Head's rescans and profiles, with the unasked packets they send.
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "head.h"
#include "packet_ids.h"

namespace orgb_server {

namespace {

using std::chrono::milliseconds;

// The leading size counts itself: 4 for the size, 4 for the percentage, 2 for the string's length,
// the text and its closing zero. An empty detector gives 11, "HYTE Mousemat" with its 13
// characters 24.
Bytes progress(uint32_t percent, const std::string& detector) {
    Writer w;
    w.u32(static_cast<uint32_t>(4 + 4 + 2 + detector.size() + 1));
    w.u32(percent);
    w.str(detector);
    return w.out;
}

void tell_protocol6(uint32_t id, const Bytes& payload) { send_to_protocol6(0, id, payload); }

// As measured, in 26-36 ms: 101, 100 for the emptied list, the ACK, progress
// reports (head sent 925, all at 0 % but the last), a 100 per device, 103.
// Every device comes back as the file has it, under a new ID.
void rescan(const std::weak_ptr<Connection>& requester, uint32_t device_field) {
    // Held for the whole run, so a second rescan waits for the first to finish and their
    // announcements never mix.
    std::lock_guard<std::mutex> serial(g.rescan_mutex);
    tell_protocol6(kDetectionStarted, {});
    {
        std::lock_guard<std::mutex> lock(g.devices_mutex);
        // The devices stay in the vector; only the count hides them, so the loop below can
        // overwrite each slot in place.
        g.visible = 0;
    }
    send_to_all(kDeviceListUpdated, {});
    if (const auto c = requester.lock()) send_ack(*c, device_field, kRescanDevices, kOk);
    tell_protocol6(kDetectionProgress, progress(0, ""));
    for (size_t i = 0; i < g.initial.size(); ++i) {
        std::this_thread::sleep_for(milliseconds(4));
        {
            std::lock_guard<std::mutex> lock(g.devices_mutex);
            g.devices[i] = g.initial[i];
            // Set after the copy, which would overwrite it. With next_id at 5, three devices come
            // back as 5, 6 and 7.
            g.devices[i].id = g.next_id++;
            // Raised only once the slot is complete, and before the announcement: a client that
            // reads the list on the second 100 of this loop finds two devices.
            g.visible = i + 1;
        }
        send_to_all(kDeviceListUpdated, {});
    }
    // The detector that head's build happened to run last.
    tell_protocol6(kDetectionProgress, progress(100, "HYTE Mousemat"));
    tell_protocol6(kDetectionComplete, {});
}

Bytes profile_json(const Profile& p) {
    nlohmann::json devices = nlohmann::json::array();
    for (const Device& d : p.devices) devices.push_back({{"name", d.name}, {"active_mode", d.active_mode}});
    return text_payload(nlohmann::json{{"name", p.name}, {"controllers", devices}}.dump());
}

// Restores the saved state of each device still in its place; the
// updates to send. Head sent 32 SIGNALUPDATEs for the five devices, so
// here: the mode and the colours of each device, then each zone twice.
std::vector<std::pair<uint32_t, Bytes>> restore(const Profile& p) {
    // The packets are only collected here, so that load sends them after devices_mutex is
    // released.
    std::vector<std::pair<uint32_t, Bytes>> updates;
    std::lock_guard<std::mutex> lock(g.devices_mutex);
    for (size_t i = 0; i < g.visible && i < p.devices.size(); ++i) {
        Device& d = g.devices[i];
        const Device& saved = p.devices[i];
        // Devices are matched by position and name together; one that has moved to another slot is
        // left as it is.
        if (d.name != saved.name) continue;
        // The modes and the active index go together, since the index is only meaningful in the
        // list it was saved with.
        if (d.modes.size() == saved.modes.size()) {
            d.modes = saved.modes;
            d.active_mode = saved.active_mode;
        }
        if (d.colors.size() == saved.colors.size()) d.colors = saved.colors;
        updates.emplace_back(d.id, signal_update(d, kModeUpdated));
        updates.emplace_back(d.id, signal_update(d, kColorsUpdated));
        // A device with 3 zones adds 6 of these, 8 updates with the two above. All are built after
        // the restore and so carry the new state.
        for (size_t z = 0; z < 2 * d.zones.size(); ++z) updates.emplace_back(d.id, signal_update(d, kZoneConfigured));
    }
    return updates;
}

void load(const std::weak_ptr<Connection>& requester, uint32_t device_field, const std::string& name) {
    Profile profile;
    {
        std::lock_guard<std::mutex> lock(g.profiles_mutex);
        for (const Profile& p : g.profiles)
            if (p.name == name) profile = p;
    }
    // The copy above keeps its empty name when no profile matched, so an empty name stands for
    // "not found".
    if (profile.name.empty()) {
        if (const auto c = requester.lock()) send_ack(*c, device_field, kLoadProfile, kInvalidData);
        return;
    }
    // The profile managers are told first and answer 159; head waits for
    // every answer, 1 s at most, and for the device threads.
    std::vector<std::shared_ptr<Connection>> managers;
    for (const auto& c : connections_at(0)) {
        if (!is_profile_manager(*c)) continue;
        managers.push_back(c);
        // Raised before the packet leaves, so that a quick answer cannot come first and have its
        // clearing undone here.
        c->awaiting_159 = true;
        send_packet(*c, 0, kProfileAboutToLoad, {});
    }
    {
        std::unique_lock<std::mutex> lock(g.connections_mutex);
        // Ends once no manager is still awaited, or early when the server stops. The result is
        // ignored: after a timeout the load goes on without the missing answers.
        g.answers_159.wait_for(lock, std::chrono::seconds(1), [&] {
            for (const auto& c : managers)
                if (c->awaiting_159) return g.stopping.load();
            return true;
        });
    }
    // Must come before restore, or a write queued earlier would land on top of the restored state.
    wait_for_device_writes();
    for (const auto& [id, update] : restore(profile)) send_to_protocol6(id, kSignalUpdate, update);
    {
        std::lock_guard<std::mutex> lock(g.profiles_mutex);
        g.active_profile = name;
    }
    for (const auto& c : managers)
        if (c->local) send_packet(*c, 0, kProfileLoaded, profile_json(profile));
    for (int i = 0; i < 3; ++i)
        for (const auto& c : managers) send_packet(*c, 0, kActiveProfileChanged, text_payload(name));
    if (const auto c = requester.lock()) send_ack(*c, device_field, kLoadProfile, kOk);
}

}  // namespace

void start_head_rescan(const std::shared_ptr<Connection>& requester, uint32_t device_field) {
    // Only a weak reference goes to the background, so a running rescan does not keep a closed
    // connection alive.
    std::weak_ptr<Connection> who = requester;
    in_background([who, device_field] { rescan(who, device_field); });
}

void start_profile_load(const std::shared_ptr<Connection>& requester, uint32_t device_field, const std::string& name) {
    std::weak_ptr<Connection> who = requester;
    in_background([who, device_field, name] { load(who, device_field, name); });
}

void save_profile(const std::string& name) {
    Profile p{name, {}};
    {
        std::lock_guard<std::mutex> lock(g.devices_mutex);
        // Takes the visible devices only: a save in the middle of a rescan holds just those
        // already back.
        p.devices.assign(g.devices.begin(), g.devices.begin() + static_cast<std::ptrdiff_t>(g.visible));
    }
    std::lock_guard<std::mutex> lock(g.profiles_mutex);
    for (Profile& old : g.profiles) {
        if (old.name != name) continue;
        // Replaced in place, so a profile saved again keeps its position in profile_list.
        old = std::move(p);
        return;
    }
    g.profiles.push_back(std::move(p));
}

bool delete_profile(const std::string& name) {
    std::lock_guard<std::mutex> lock(g.profiles_mutex);
    for (auto it = g.profiles.begin(); it != g.profiles.end(); ++it) {
        if (it->name != name) continue;
        g.profiles.erase(it);
        return true;
    }
    return false;
}

Bytes profile_list() {
    Writer w;
    // Room for the size, filled in at the end once the length is known. It counts itself, so an
    // empty list says 6: four bytes of size and two of count.
    w.u32(0);
    std::lock_guard<std::mutex> lock(g.profiles_mutex);
    w.u16(static_cast<uint32_t>(g.profiles.size()));
    for (const Profile& p : g.profiles) w.str(p.name);
    const Bytes size = u32_payload(static_cast<uint32_t>(w.out.size()));
    std::copy(size.begin(), size.end(), w.out.begin());
    return w.out;
}

}  // namespace orgb_server
