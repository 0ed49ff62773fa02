// Windows side of the preview's host services: LoadLibraryW, the console's
// virtual-terminal mode, the console control handler.
#include <windows.h>

#include <atomic>
#include <vector>

#include "host_platform.h"

namespace host_platform {

namespace {

// Windows runs the console handler on a thread of its own, so the flag must be atomic.
std::atomic<bool> interrupt_flag{false};
// Set by terminal_begin along with the two values below; terminal_write sends to this handle, and
// terminal_end uses all three to restore the console.
HANDLE console_out = INVALID_HANDLE_VALUE;
DWORD original_mode = 0;
bool mode_changed = false;

// TRUE ends the handling, so the default handler does not stop the process on Ctrl-C. FALSE passes
// other events on to the next handler.
BOOL WINAPI on_console_event(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    interrupt_flag = true;
    return TRUE;
}

// A length of -1 means terminated text, and the size then includes the terminator. Building the
// result from the pointer drops it again: "ab" needs 3 characters and returns 2. A failed
// conversion gives an empty string.
std::wstring widen(const std::string& text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (size <= 0) return std::wstring();
    std::vector<wchar_t> wide(static_cast<size_t>(size));
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), size);
    return std::wstring(wide.data());
}

// The reverse of widen, with the same handling of the terminator and of failure.
std::string narrow(const std::wstring& text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return std::string();
    std::vector<char> bytes(static_cast<size_t>(size));
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, bytes.data(), size, nullptr, nullptr);
    return std::string(bytes.data());
}

}  // namespace

// The error text is written only on failure; after a success it keeps what it held.
void* load_library(const std::string& path, std::string& error) {
    HMODULE module = LoadLibraryW(widen(path).c_str());
    if (module == nullptr) error = "LoadLibrary failed with error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(module);
}

void* find_symbol(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void free_library(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }

// A process holds one module of a base name: whichever folder the bridge
// found the runtime in, this is that instance.
void* find_loaded_runtime(const std::string&) { return reinterpret_cast<void*>(GetModuleHandleW(L"LightFx.dll")); }

void set_environment(const char* name, const std::string& value) {
    SetEnvironmentVariableW(widen(name).c_str(), widen(value).c_str());
}

std::string program_dir() {
    // Leaves room for paths far beyond MAX_PATH; it is on the heap because 32768 wide characters
    // are a lot for the stack.
    std::vector<wchar_t> path(32768);
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // The returned length bounds the text. After a failure it is 0, which ends as ".".
    std::string exe = narrow(std::wstring(path.data(), length));
    const auto slash = exe.find_last_of("\\/");
    return slash == std::string::npos ? std::string(".") : exe.substr(0, slash);
}

std::string bridge_file_name() { return "lightfx_bridge.dll"; }

bool output_is_terminal() {
    DWORD mode = 0;
    // The call succeeds only for a console handle, so output sent to a file or pipe gives false.
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

int terminal_columns() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 0;
    // Both edges are inclusive: columns 0 to 79 make 79 - 0 + 1 = 80. The visible window is
    // measured, not the buffer, which can be wider.
    return info.srWindow.Right - info.srWindow.Left + 1;
}

// Saves the mode before adding escape sequence support to it. False means output is no console or
// the console refuses the mode; nothing is then left to undo.
bool terminal_begin() {
    console_out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (console_out == INVALID_HANDLE_VALUE || !GetConsoleMode(console_out, &original_mode)) return false;
    mode_changed = SetConsoleMode(console_out, original_mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
    return mode_changed;
}

void terminal_end() {
    if (mode_changed) SetConsoleMode(console_out, original_mode);
    // Clearing the flag makes a second call harmless, and a call without a successful
    // terminal_begin does nothing.
    mode_changed = false;
}

// The console takes UTF-16 directly, whatever its code page.
void terminal_write(const std::string& text) {
    const std::wstring wide = widen(text);
    DWORD written = 0;
    // Needs the handle from terminal_begin. The count is in UTF-16 units, so it comes from the
    // converted text and not from the UTF-8 bytes.
    WriteConsoleW(console_out, wide.c_str(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

// TRUE adds the handler; it is asked before those registered earlier and before the default one.
void catch_interrupt() { SetConsoleCtrlHandler(on_console_event, TRUE); }

bool interrupted() { return interrupt_flag; }

}  // namespace host_platform
