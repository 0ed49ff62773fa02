// What a test needs to act as a game runtime: load the built bridge by path,
// resolve its exports by name, and give it a real (temporary) desktop folder.
// Paths are UTF-8 on every platform.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim_api.h"

namespace lfxb_test {

// A library loaded by full path, freed when the object goes.
class library {
   public:
    explicit library(const std::string& path);
    ~library();
    library(const library&) = delete;
    library& operator=(const library&) = delete;

    bool loaded() const { return handle_ != nullptr; }
    void* symbol(const char* name) const;
    // Export looked up by name and cast to the given function type.
    template <typename Fn>
    Fn get(const char* name) const {
        return reinterpret_cast<Fn>(symbol(name));
    }

   private:
    void* handle_ = nullptr;
};

// Layout of the build that made the test programs.
std::string build_dir();
std::string bridge_file_name();      // lightfx_bridge.dll / liblightfx_bridge.so
std::string runtime_file_name();     // LightFx.dll / libLightFx.so
std::string bridge_path();           // the bridge beside the whole stand-in runtime
std::string standin_runtime_path();  // the whole stand-in runtime
// The bridge copy beside the stand-in variant that lacks `entry_point`, or
// "no_runtime" for the folder that holds the bridge alone.
std::string variant_dir(const std::string& entry_point_or_no_runtime);
std::string join(const std::string& folder, const std::string& name);

// A fresh folder that is removed with its content when the object goes.
class temp_dir {
   public:
    explicit temp_dir(const std::string& name_hint = "lfxb");
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    const std::string& path() const { return path_; }

   private:
    std::string path_;
};

// An environment variable of this process set (or, given no value, removed)
// for the object's life: its earlier value, or its absence, comes back when
// the object goes, also when a failed ASSERT leaves the test early.
class env_var {
   public:
    env_var(const char* name, const std::optional<std::string>& value);
    ~env_var();
    env_var(const env_var&) = delete;
    env_var& operator=(const env_var&) = delete;
    // Changes the value again; the earlier one still comes back at the end.
    bool set(const std::optional<std::string>& value);

   private:
    std::string name_;
    std::optional<std::string> previous_;
};
// The variable's value; none when it is not set.
std::optional<std::string> env_value(const char* name);
// The platform's own calls behind env_var.
bool set_env_value(const char* name, const std::optional<std::string>& value);

// Points the current user's desktop folder at `folder` for this process (on
// Windows the shell folder in the registry, elsewhere the XDG user dirs, in a
// settings file dated an hour back as a settled one is), and restores the
// previous setting when the object goes.
class desktop_override {
   public:
    explicit desktop_override(const std::string& folder);
    ~desktop_override();
    desktop_override(const desktop_override&) = delete;
    desktop_override& operator=(const desktop_override&) = delete;

   private:
    std::optional<std::string> previous_;  // Windows: the registry value
    std::string config_dir_;               // POSIX: the temporary XDG config folder
    std::optional<env_var> config_home_;   // POSIX: XDG_CONFIG_HOME naming it
};

bool make_dir(const std::string& path);
// Dates the file's last change an hour back.
bool age_file(const std::string& path);
bool file_exists(const std::string& path);
bool remove_file(const std::string& path);
bool copy_file(const std::string& from, const std::string& to);
// The whole file as bytes; empty when it cannot be read.
std::string read_file(const std::string& path);
bool write_file(const std::string& path, const std::string& bytes);

// The platform's line end in text files: "\r\n" on Windows, "\n" elsewhere.
std::string text_line_end();

// The stand-in runtime's own exports, resolved from a loaded copy of it.
struct sim_api {
    sim_reset_fn reset = nullptr;
    sim_call_count_fn call_count = nullptr;
    sim_call_fn call = nullptr;
    sim_set_status_fn set_status = nullptr;
    sim_set_fill_fn set_fill = nullptr;
    sim_set_device_type_fn set_device_type = nullptr;
    sim_light_fn shown = nullptr;
    sim_light_fn pending = nullptr;
    sim_initialized_fn initialized = nullptr;
    sim_set_hook_fn set_hook = nullptr;
    sim_set_record_bytes_fn set_record_bytes = nullptr;

    explicit sim_api(const library& runtime);
    bool complete() const;
    std::vector<std::string> calls() const;
};

}  // namespace lfxb_test
