/*
 * Runs the lighting runtime inside this process to show one target in white. A location is lit by
 * its bit under the player's own placement. For a device or zone the runtime is started with
 * leading assignments that put the wanted LEDs at one marked location and the rest of the device
 * at another, and then only lights described by the marked location are coloured. Two file-level
 * variables remember whether the runtime runs and for which placement, so lights that share a
 * placement reuse it and others restart it.
 */
#include "lighting.h"

#include <chrono>
#include <thread>
#include <vector>

#include "client/placement.h"
#include "client/settings.h"
#include "lightfx_runtime.h"  // the runtime's entry points, linked into this program
#include "runtime.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;  // full brightness, red, green and blue
// While one device or zone is lit, its LEDs sit at kMark and the rest of its
// device at kRest, whatever the settings say.
constexpr uint8_t kMark = 13;  // middle middle centre
constexpr uint8_t kRest = 0;

constexpr int kDevicesWaitMs = 3000;
constexpr int kPollMs = 20;

// These two change together and have no lock of their own, so callers must not light or give back
// from two threads at once.
bool running = false;
std::string running_with;  // the device or zone the running runtime was placed for, empty for the settings'

std::string text_of(uint32_t device) {
    char name[512] = {};
    uint8_t type = 0;
    return LFX_GetDeviceDescription(device, name, sizeof name, &type) == 0 ? name : std::string();
}

bool start(const target_t& target, const survey_t& survey, std::string& error) {
    // Every location target shares the empty key, so walking the locations needs one start only. A
    // device key contains the line break even when its zone is empty, so it can never equal the
    // empty one.
    const std::string wanted =
        target.kind == target_t::at_location ? std::string() : target.device + "\n" + target.zone;
    if (running && running_with == wanted) return true;
    // A placement is handed over only around LFX_Initialize, so a runtime placed for another
    // target has to be released first. This also leaves `running` false if the start below fails.
    give_back();
    std::vector<orgb::assignment_t> leading;
    if (target.kind != target_t::at_location) {
        for (const auto& d : survey.devices) {
            if (orgb::normalised_name(d.controller.name) != orgb::normalised_name(target.device)) continue;
            for (const auto& z : d.controller.zones) {
                const bool lit = target.kind == target_t::whole_device || z.name == target.zone;
                // For zone A of a device "Strip" with zones A and B, this gives "Strip / A" 13 and
                // "Strip / B" 0, and the entry after the loop gives "Strip" itself 0.
                leading.push_back({d.controller.name + " / " + z.name, {lit ? kMark : kRest}});
            }
            leading.push_back({d.controller.name, {target.kind == target_t::whole_device ? kMark : kRest}});
            break;
        }
    }
    orgb::set_leading_assignments(leading);
    const uint32_t status = LFX_Initialize();
    // Cleared whether or not the start succeeded, so that this placement does not carry over to a
    // later start.
    orgb::set_leading_assignments({});
    if (status != 0 && status != 3) {
        error = no_server_advice(survey);
        return false;
    }
    running = true;
    running_with = wanted;
    // A server given by name is looked up by the runtime's sender: its
    // devices come a moment after LFX_Initialize.
    uint32_t devices = 0;
    // Asks up to 150 times, 20 ms apart, until a device is counted. Running out of time is not a
    // failure: the function still returns true.
    for (int waited = 0; waited < kDevicesWaitMs && (LFX_GetNumDevices(&devices) != 0 || devices == 0);
         waited += kPollMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    return true;
}

}  // namespace

bool parse_target(const std::string& text, const survey_t& survey, target_t& target, std::string& error) {
    uint8_t bit = 0;
    // Locations are tried first, so three location words mean the location even if a device has
    // that name.
    if (orgb::parse_location(text, bit)) {
        target = {target_t::at_location, bit, {}, {}, orgb::location_words(bit)};
        return true;
    }
    // Without a slash, find gives npos, substr takes the whole text as the device, and the zone
    // stays empty.
    const size_t slash = text.find('/');
    const std::string device = orgb::normalised_name(text.substr(0, slash));
    const std::string zone = slash == std::string::npos ? std::string() : orgb::normalised_name(text.substr(slash + 1));
    std::vector<std::string> names;
    for (uint8_t b = 0; b < orgb::kLocations; ++b) names.push_back(orgb::location_words(b));
    for (const auto& d : survey.devices) {
        const std::string& name = d.controller.name;
        // Names are gathered during the search itself; they are used only for the suggestions when
        // nothing matches.
        names.push_back(name);
        if (orgb::normalised_name(name) != device) {
            for (const auto& z : d.controller.zones) names.push_back(name + " / " + z.name);
            continue;
        }
        if (slash == std::string::npos) {
            target = {target_t::whole_device, 0, name, {}, name};
            return true;
        }
        for (const auto& z : d.controller.zones) {
            names.push_back(name + " / " + z.name);
            if (orgb::normalised_name(z.name) == zone) {
                target = {target_t::one_zone, 0, name, z.name, name + " / " + z.name};
                return true;
            }
        }
    }
    const std::vector<std::string> near = orgb::nearest_names(text, names);
    error = "'" + text + "' is no location (three words: front, middle or rear; lower, middle or upper; left, " +
            "centre or right), nor a device or \"device / zone\" of the server";
    if (!near.empty()) {
        error += "; did you mean ";
        for (size_t i = 0; i < near.size(); ++i) error += (i > 0 ? ", '" : "'") + near[i] + "'";
        error += "?";
    }
    return false;
}

bool light_target(const target_t& target, const survey_t& survey, std::string& error) {
    if (!start(target, survey, error)) return false;
    // Clears the colours set for the previous target, so that whatever is not coloured below goes
    // dark.
    LFX_Reset();
    if (target.kind == target_t::at_location) {
        // Bits run from 0 to 26, so the shift stays inside the 32-bit mask.
        LFX_Light(1u << target.bit, kWhite);
    } else {
        const lfx_color_t white{255, 255, 255, 255};
        const std::string mark = orgb::location_words(kMark);
        uint32_t devices = 0;
        LFX_GetNumDevices(&devices);
        for (uint32_t d = 0; d < devices; ++d) {
            if (orgb::normalised_name(text_of(d)) != orgb::normalised_name(target.device)) continue;
            uint32_t lights = 0;
            LFX_GetNumLights(d, &lights);
            for (uint32_t l = 0; l < lights; ++l) {
                char words[64] = {};
                // Lights are picked by their description: those of the target device that sit at
                // kMark are the wanted LEDs, since start placed the device's other LEDs at kRest.
                if (LFX_GetLightDescription(d, l, words, sizeof words) == 0 && mark == words)
                    LFX_SetLightColor(d, l, &white);
            }
        }
    }
    // The calls above only set colours; this one sends them to the devices.
    LFX_Update();
    return true;
}

void give_back() {
    if (!running) return;
    LFX_Release();
    running = false;
    running_with.clear();
}
