#include <fstream>
#include <sstream>

#include "host.h"

namespace lfxb_test {

// An empty folder gives the bare name, not "/name". A folder ending in either kind of slash gets
// no second one.
std::string join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    const char last = folder.back();
    return (last == '/' || last == '\\') ? folder + name : folder + "/" + name;
}

std::string bridge_path() { return join(join(build_dir(), "lib"), bridge_file_name()); }
std::string standin_runtime_path() { return join(join(build_dir(), "lib"), runtime_file_name()); }

std::string variant_dir(const std::string& entry_point_or_no_runtime) {
    // "LFX_Light" becomes "no_LFX_Light", while "no_runtime" already is the folder's name.
    const std::string name =
        entry_point_or_no_runtime == "no_runtime" ? entry_point_or_no_runtime : "no_" + entry_point_or_no_runtime;
    return join(join(build_dir(), "variants"), name);
}

// Exports that cannot be resolved stay null; complete() tells whether calling them is possible.
sim_api::sim_api(const library& runtime)
    : reset(runtime.get<sim_reset_fn>("sim_reset")),
      call_count(runtime.get<sim_call_count_fn>("sim_call_count")),
      call(runtime.get<sim_call_fn>("sim_call")),
      set_status(runtime.get<sim_set_status_fn>("sim_set_status")),
      set_fill(runtime.get<sim_set_fill_fn>("sim_set_fill")),
      set_device_type(runtime.get<sim_set_device_type_fn>("sim_set_device_type")),
      shown(runtime.get<sim_light_fn>("sim_shown")),
      pending(runtime.get<sim_light_fn>("sim_pending")),
      initialized(runtime.get<sim_initialized_fn>("sim_initialized")),
      set_hook(runtime.get<sim_set_hook_fn>("sim_set_hook")),
      set_record_bytes(runtime.get<sim_set_record_bytes_fn>("sim_set_record_bytes")) {}

bool sim_api::complete() const {
    return reset && call_count && call && set_status && set_fill && set_device_type && shown && pending &&
           initialized && set_hook && set_record_bytes;
}

// Reads the record from its start each time and moves no cursor, unlike
// effect_session::new_calls().
std::vector<std::string> sim_api::calls() const {
    std::vector<std::string> all;
    const uint32_t count = call_count();
    for (uint32_t i = 0; i < count; ++i) all.emplace_back(call(i));
    return all;
}

// The old value is saved in the initialiser list, before set() overwrites it.
env_var::env_var(const char* name, const std::optional<std::string>& value) : name_(name), previous_(env_value(name)) {
    set(value);
}
// An empty previous_ removes the variable again instead of leaving it set to "".
env_var::~env_var() { set_env_value(name_.c_str(), previous_); }
bool env_var::set(const std::optional<std::string>& value) { return set_env_value(name_.c_str(), value); }

}  // namespace lfxb_test
