// Threads on Windows: each pins this DLL with its own module reference,
// given back by the call that ends the thread.
#include <windows.h>

#include <new>

#include "platform/system.h"

namespace orgb::threads {

// Shared by the thread and its joiner; the last to let go frees it.
struct thread_t {
    void (*body)(void*) = nullptr;
    void* argument = nullptr;
    HMODULE module = nullptr;  // our reference, given back by the thread's last call
    HANDLE handle = nullptr;   // signalled when the thread has ended, or was ended
    HANDLE done = nullptr;     // set when the body has returned
    LONG shares = 2;
};

namespace {

const char own_address_anchor = 0;

void drop_share(thread_t* t) {
    if (InterlockedDecrement(&t->shares) != 0) return;
    CloseHandle(t->done);
    delete t;
}

DWORD WINAPI thread_main(LPVOID opaque) {
    thread_t* t = static_cast<thread_t*>(opaque);
    const HMODULE module = t->module;
    try {
        t->body(t->argument);
    } catch (...) {
        // Nothing may end the process from here; the thread just ends.
    }
    SetEvent(t->done);
    drop_share(t);
    // Gives the reference back and ends the thread without returning into
    // this DLL, which may be unmapped by then.
    FreeLibraryAndExitThread(module, 0);
}

}  // namespace

thread_t* start_thread(void (*body)(void*), void* argument) {
    thread_t* t = new (std::nothrow) thread_t;
    if (t == nullptr) return nullptr;
    t->body = body;
    t->argument = argument;
    t->done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const bool pinned = GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                           reinterpret_cast<LPCWSTR>(&own_address_anchor), &t->module) != 0;
    if (t->done != nullptr && pinned) t->handle = CreateThread(nullptr, 0, thread_main, t, 0, nullptr);
    if (t->handle == nullptr) {
        if (pinned) FreeLibrary(t->module);
        if (t->done != nullptr) CloseHandle(t->done);
        delete t;
        return nullptr;
    }
    return t;
}

bool join_thread(thread_t* thread, int timeout_ms) {
    if (thread == nullptr) return true;
    // The body's end, not the thread's: ending a thread takes the loader lock.
    // A thread the system ended (the process is ending) counts as done.
    HANDLE ends[2] = {thread->done, thread->handle};
    const DWORD rc = WaitForMultipleObjects(2, ends, FALSE, static_cast<DWORD>(timeout_ms < 0 ? 0 : timeout_ms));
    CloseHandle(thread->handle);
    drop_share(thread);
    return rc == WAIT_OBJECT_0 || rc == WAIT_OBJECT_0 + 1;
}

void give_way() { SwitchToThread(); }

uint64_t thread_tag() { return GetCurrentThreadId(); }

void on_fork(void (*)(), void (*)(), void (*)()) {}

}  // namespace orgb::threads
