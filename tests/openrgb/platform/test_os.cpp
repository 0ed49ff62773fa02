/*
 * Gives the platform tests one set of system calls with two implementations, Win32 and POSIX,
 * picked by _WIN32. Each side also defines raw_socket, kBadRaw, set_non_blocking and close_raw,
 * and the loopback TCP helpers after the split are written once on top of those. Among these,
 * socket_pair uses the rest: it listens, connects through the runtime's own connect_to, accepts,
 * then drops the listener. Nothing here starts Winsock, so on Windows the caller must have done
 * that before using a socket helper.
 */
#include "test_os.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
// after winsock2.h
#include <windows.h>

#include "text_win32.h"
#else
#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#endif

namespace lfxb_test {

using orgb::net::kNoSocket;
using orgb::net::socket_t;

#ifdef _WIN32

namespace {

std::string narrow(const std::wstring& text) { return lfxb_test::utf8(text); }

bool set_non_blocking(SOCKET s) {
    u_long on = 1;
    return ioctlsocket(s, FIONBIO, &on) == 0;
}

void close_raw(SOCKET s) { closesocket(s); }
using raw_socket = SOCKET;
constexpr raw_socket kBadRaw = INVALID_SOCKET;

}  // namespace

void* load(const std::string& path) { return LoadLibraryW(wide(path).c_str()); }
void* symbol(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}
void unload(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }
// GetModuleHandleW adds no reference, so asking does not keep the library in the process.
bool loaded(const std::string& path) { return GetModuleHandleW(wide(path).c_str()) != nullptr; }

bool change_dir(const std::string& path) { return SetCurrentDirectoryW(wide(path).c_str()) != 0; }
std::string current_dir() {
    std::wstring dir(32768, L'\0');
    const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(dir.size()), &dir[0]);
    // On success n leaves out the terminating NUL; when the buffer is too small it is the size
    // needed, and on failure 0. A result of 40000 therefore fails the test against 32768 and gives
    // an empty string, as an error does.
    dir.resize(n < dir.size() ? n : 0);
    return narrow(dir);
}

// Under Wine, by the host system's own mkfifo on the file's Unix name.
bool make_fifo(const std::string& path) {
    using unix_name_fn = char* (*)(const wchar_t*);
    // Only Wine's kernel32 exports this name. Elsewhere the lookup gives null and the function
    // reports that no FIFO can be made.
    const auto unix_name = reinterpret_cast<unix_name_fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unix_name == nullptr) return false;
    // The file does not exist yet: name its folder, then add the file's name.
    const auto slash = path.find_last_of("\\/");
    char* folder = unix_name(wide(path.substr(0, slash)).c_str());
    if (folder == nullptr) return false;
    std::string command = "/usr/bin/mkfifo \"" + std::string(folder) + "/" + path.substr(slash + 1) + "\"";
    // Wine allocates the name on the process heap, so it goes back there, and only after the
    // command string has copied it.
    HeapFree(GetProcessHeap(), 0, folder);

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    // The handle of a Unix process is signalled at once: look for its work.
    // Wine gives a FIFO no attributes; opened, it is a pipe.
    HANDLE fifo = INVALID_HANDLE_VALUE;
    // At most 3000 tries with 10 ms between them, so about 30 seconds before giving up on mkfifo.
    for (int tries = 0; tries < 3000 && fifo == INVALID_HANDLE_VALUE; ++tries) {
        fifo = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (fifo == INVALID_HANDLE_VALUE) Sleep(10);
    }
    if (fifo == INVALID_HANDLE_VALUE) return false;
    // Opening is not proof enough: an ordinary file at this path would open too, and must not pass
    // for a FIFO.
    const bool is_pipe = GetFileType(fifo) == FILE_TYPE_PIPE;

    CloseHandle(fifo);
    return is_pipe;
}

namespace {

struct stack_run_t {
    void (*body)(void*);
    void* argument;
};

DWORD WINAPI stack_run_main(LPVOID p) {
    const stack_run_t* r = static_cast<stack_run_t*>(p);
    r->body(r->argument);
    return 0;
}

}  // namespace

// The flag makes `bytes` the reserved size of the stack. Without it the value would only set what
// is committed at the start, and the reservation would come from the executable's default. `run`
// lives in this frame, so the unbounded wait is also what keeps it valid for the thread.
bool run_on_stack(size_t bytes, void (*body)(void*), void* argument) {
    stack_run_t run{body, argument};
    const HANDLE thread =
        CreateThread(nullptr, bytes, stack_run_main, &run, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) return false;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return true;
}

#else

namespace {

// Reads the flags first and adds to them, so those already set on the descriptor stay.
bool set_non_blocking(int fd) { return fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK) == 0; }
void close_raw(int fd) { close(fd); }
using raw_socket = int;
constexpr raw_socket kBadRaw = -1;

}  // namespace

// RTLD_NOW resolves every symbol here, so a library with a missing one fails at load and not at a
// later call.
void* load(const std::string& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
void* symbol(void* module, const char* name) { return dlsym(module, name); }
void unload(void* module) { dlclose(module); }
bool loaded(const std::string& path) {
    // RTLD_NOLOAD finds a library only if it is already resident, but a hit still takes a
    // reference. The dlclose below gives it back; otherwise the question itself would keep the
    // library loaded.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module != nullptr) dlclose(module);
    return module != nullptr;
}

bool change_dir(const std::string& path) { return chdir(path.c_str()) == 0; }
std::string current_dir() {
    // With a null buffer and size 0 the C library allocates as much as the path needs, hence the
    // free. Freeing null after a failure does nothing.
    char* dir = getcwd(nullptr, 0);
    const std::string out = dir != nullptr ? dir : "";
    std::free(dir);
    return out;
}

bool make_fifo(const std::string& path) { return mkfifo(path.c_str(), 0600) == 0; }

bool run_on_stack(size_t bytes, void (*body)(void*), void* argument) {
    struct run_t {
        void (*body)(void*);
        void* argument;
    } run{body, argument};
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return false;
    pthread_t thread;
    // A size the system refuses (below its minimum, for one) stops here, before a thread is made.
    const bool ok = pthread_attr_setstacksize(&attributes, bytes) == 0 && pthread_create(
                                                                              &thread, &attributes,
                                                                              [](void* p) -> void* {
                                                                                  const run_t* r =
                                                                                      static_cast<run_t*>(p);
                                                                                  r->body(r->argument);
                                                                                  return nullptr;
                                                                              },
                                                                              &run) == 0;
    pthread_attr_destroy(&attributes);
    // `thread` has a value only when pthread_create succeeded, so `ok` must be tested first. The
    // join also keeps `run` alive until the body is done.
    return ok && pthread_join(thread, nullptr) == 0;
}

#endif

bool listen_loopback(socket_t& listener, uint16_t& port) {
    const raw_socket s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == kBadRaw) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The address was left with port 0, so bind picks a free port and getsockname writes the
    // chosen one back into `address`; it has to come after bind.
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(s, 8) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0 || !set_non_blocking(s)) {
        close_raw(s);
        return false;
    }
    listener = static_cast<socket_t>(s);
    port = ntohs(address.sin_port);
    return true;
}

socket_t accept_within(socket_t listener, int timeout_ms) {
    // A listener is readable when a connection waits.
    if (!(orgb::net::wait(listener, false, nullptr, timeout_ms) & orgb::net::kReadable)) return kNoSocket;
    const raw_socket s = accept(static_cast<raw_socket>(listener), nullptr, nullptr);
    if (s == kBadRaw) return kNoSocket;
    // An accepted socket does not take over the listener's non-blocking mode on every system, so
    // it is set again here.
    if (!set_non_blocking(s)) {
        close_raw(s);
        return kNoSocket;
    }
    return static_cast<socket_t>(s);
}

bool socket_pair(socket_t& a, socket_t& b) {
    socket_t listener = kNoSocket;
    uint16_t port = 0;
    if (!listen_loopback(listener, port)) return false;
    // The system completes the connection from the listener's backlog before anyone accepts it, so
    // one thread can connect first and accept afterwards.
    a = orgb::net::connect_to("127.0.0.1", port, 5000);
    b = a == kNoSocket ? kNoSocket : accept_within(listener, 5000);
    orgb::net::close_socket(listener);
    // `b` is kNoSocket both when the connect failed and when the accept did, so one test serves
    // both.
    if (b == kNoSocket) {
        orgb::net::close_socket(a);
        return false;
    }
    return true;
}

}  // namespace lfxb_test
