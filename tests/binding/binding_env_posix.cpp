#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "binding_support.h"

namespace lfxb_test {

bool set_current_dir(const std::string& folder) { return chdir(folder.c_str()) == 0; }

std::optional<std::string> program_path_with(const std::string&) { return env_value("PATH"); }

bool make_read_only(const std::string& path) { return chmod(path.c_str(), 0444) == 0; }

std::string system_runtime_path() { return "/usr/lib/libLightFx.so"; }

bool module_loaded(const std::string& path) {
    // RTLD_NOLOAD finds only a library already loaded, and a hit adds a reference that dlclose
    // must give back.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}

}  // namespace lfxb_test
