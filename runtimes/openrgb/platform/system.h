// The few system services the OpenRGB runtime needs, by job: the network
// (TCP sockets whose every wait is bounded, and the waker that ends the
// sender's wait), threads that hold the runtime loaded while they run, and
// the files, environment and folder its settings come from. Each job has one
// source file per system (net_posix.cpp, thread_win32.cpp, files_posix.cpp,
// ...), so that each system's subtle parts sit apart. The game side's clock
// is ticks.h: inline, since a game thread reads it without a call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The network: sockets, the waker, and the waits on both.
namespace orgb::net {

using socket_t = std::intptr_t;
constexpr socket_t kNoSocket = -1;

// Socket library start and stop (balanced; only Windows does anything).
bool start();
void stop();

// Connects to a numeric IPv4 or IPv6 address within `timeout_ms`; kNoSocket
// on failure. The socket has Nagle's delay off (our writes are small and get
// no reply that would carry an acknowledgement).
socket_t connect_to(const std::string& host, uint16_t port, int timeout_ms);
// The first address a host name has, as numeric text ("10.0.0.2", "fe80::1");
// empty when it has none. It blocks for as long as the system's lookup takes:
// the sender's thread calls it, never a game's.
std::string look_up(const std::string& name);
// Sends every byte within `timeout_ms`; false on error or timeout.
bool send_all(socket_t socket, const uint8_t* data, size_t size, int timeout_ms);
// Waits up to `timeout_ms` (0: not at all) for bytes: their number, 0 when
// none came in time, -1 when the peer closed or the connection failed.
long receive(socket_t socket, uint8_t* data, size_t size, int timeout_ms);
void close_socket(socket_t socket);

// Waits up to `timeout_ms` (-1: no limit) until the socket is readable (or,
// with `want_write`, writable; then readability is not looked at), the waker
// is woken, or the time is up. The sender blocks here, so that nothing wakes
// it while nothing happens. A socket that closed or failed counts as ready:
// the next send or receive says so. kNoSocket waits on the waker alone, a
// null waker on the socket alone. The result is kTimedOut or one or more of
// the other bits (Windows reports a wake alone); after any result the caller
// looks at its socket and its shared state again.
struct waker_t;
waker_t* make_waker();  // null on failure
void free_waker(waker_t* waker);
// One system call that takes no lock, since a game thread makes it (when:
// handover/handover.h). Wakes are not counted: many wakes before a wait make
// one. A wake while the sender is not waiting makes its next wait return at
// once.
void wake(waker_t* waker);
enum wait_result_t : unsigned { kTimedOut = 0, kReadable = 1, kWritable = 2, kWoken = 4 };
unsigned wait(socket_t socket, bool want_write, waker_t* waker, int timeout_ms);
// The same with the time in microseconds, for the sender's looks between a
// game's frames (Windows rounds it up to whole milliseconds).
unsigned wait_us(socket_t socket, bool want_write, waker_t* waker, int64_t timeout_us);
// Asks that the calling thread's timed waits end as close to their time as
// the system allows (Linux lets a thread's timers run 50 us late to save
// wake-ups; the sender's looks are worth the precision). Nothing elsewhere.
void keep_exact_time();

}  // namespace orgb::net

// Threads: the sender's, which holds the runtime loaded, and the scheduler.
namespace orgb::threads {

// A thread that holds a reference to this runtime's module for as long as it
// runs and gives it back as its very last act, so that a host that unloads
// the runtime while the thread runs unmaps nothing under it: the unload then
// returns at once and the module stays until the thread ends. An exception
// that leaves the body ends the thread, never the process.
struct thread_t;
thread_t* start_thread(void (*body)(void*), void* argument);  // null on failure
// Waits up to `timeout_ms` until the body of the thread, which must have been
// told to stop, has returned; true when it has. Either way the caller's hold
// on the thread ends (the thread frees itself when it ends later). It does
// not wait for the thread's end (the module reference may still be on its
// way back), and it is bounded: a thread that cannot begin while the caller
// holds the loader lock, or that the caller is, makes it wait `timeout_ms`
// at most. A thread the system has ended (at process exit) counts as done.
bool join_thread(thread_t* thread, int timeout_ms);

// Lets another thread that is ready on this processor run, whatever its
// priority; returns at once when there is none.
void give_way();
// The calling thread's identity, never 0: what the debug build's checks of
// who runs what compare. No system call, nothing allocated.
uint64_t thread_tag();
// The calling thread's identity, never 0: what the debug build's checks of
// who runs what compare. No system call, nothing allocated.
uint64_t thread_tag();

// Calls `prepare` in the thread that forks the process, before it forks,
// then `parent` in the parent and `child` in the child, where no other thread
// runs. Nothing forks on Windows.
void on_fork(void (*prepare)(), void (*parent)(), void (*child)());

}  // namespace orgb::threads

// Files, the environment and the runtime's own folder: where its settings
// come from. Paths and values are UTF-8.
namespace orgb::files {

// Folder of this runtime library, with no trailing separator; empty if
// unknown. Fixed when the library is loaded, so that a host that changes
// its working folder afterwards changes nothing.
std::string own_folder();
// Joins a folder and a file name with the platform's separator.
std::string join(const std::string& folder, const std::string& name);
// An environment variable's value, empty when unset.
std::string environment(const char* name);
// Up to `limit` bytes of a regular file, read without blocking; empty when it
// cannot be read or is not a regular file (a FIFO, a device).
std::string read_file(const std::string& path, size_t limit);

}  // namespace orgb::files
