// POSIX side of the preview's host services: dlopen, isatty, SIGINT.
#include <dlfcn.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "host_platform.h"

namespace host_platform {

namespace {

// A signal handler may safely write this type, and volatile makes interrupted() read it afresh
// each time.
volatile std::sig_atomic_t interrupt_flag = 0;

void on_signal(int) { interrupt_flag = 1; }

}  // namespace

void* load_library(const std::string& path, std::string& error) {
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        // dlerror clears its message when read, so it is called once and the result kept.
        const char* reason = dlerror();
        error = reason != nullptr ? reason : "dlopen failed";
    }
    return module;
}

void* find_symbol(void* module, const char* name) { return dlsym(module, name); }

void free_library(void* module) { dlclose(module); }

// The bridge looks beside itself first, then in the fixed system place.
void* find_loaded_runtime(const std::string& bridge_dir) {
    const std::string beside = bridge_dir + "/libLightFx.so";
    // RTLD_NOLOAD returns a handle only if the library is already in the process, so a miss here
    // loads nothing and the next place is tried.
    if (void* module = dlopen(beside.c_str(), RTLD_NOW | RTLD_NOLOAD)) return module;
    return dlopen("/usr/lib/libLightFx.so", RTLD_NOW | RTLD_NOLOAD);
}

void set_environment(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

std::string program_dir() {
    char exe[4096] = {};
    // readlink adds no terminator, so the length it returns bounds the string. If it fails, the
    // path is empty and the result is ".".
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string path(exe, length > 0 ? static_cast<size_t>(length) : 0);
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

std::string bridge_file_name() { return "liblightfx_bridge.so"; }

bool output_is_terminal() { return isatty(STDOUT_FILENO) == 1; }

int terminal_columns() {
    struct winsize size {};
    // The request fails when output is not a terminal, and that gives the 0 for unknown width.
    return ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

// No mode has to be switched on here, so terminal_end has nothing to undo.
bool terminal_begin() { return output_is_terminal(); }

void terminal_end() {}

void terminal_write(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    // Output may be buffered until a line ends; flushing shows each update at once.
    std::fflush(stdout);
}

void catch_interrupt() {
    // Zeroed flags leave SA_RESTART off, so a signal cuts a blocking sleep short and the flag can
    // be noticed promptly.
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool interrupted() { return interrupt_flag != 0; }

}  // namespace host_platform
