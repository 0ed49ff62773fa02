// Threads on POSIX: each pins this library with its own dlopen reference,
// which the C library drops as the thread's last act.
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "platform/system.h"

namespace orgb::threads {

struct thread_t {
    void (*body)(void*) = nullptr;
    void* argument = nullptr;
    void* module = nullptr;  // our dlopen reference, null for the program itself
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    int shares = 2;  // the thread and its joiner; the last frees it
};

namespace {

const char own_address_anchor = 0;

// A thread's last act, run by the C library once the thread's own code has
// returned: dropping the reference may unmap this library, so the destructor
// is dlclose itself and nothing of ours runs after it.
pthread_key_t module_key;
const bool have_module_key =
    pthread_key_create(&module_key, reinterpret_cast<void (*)(void*)>(reinterpret_cast<void*>(&dlclose))) == 0;

// At unload no thread holds the key's value (each held a reference, and the
// library cannot unload before the last is dropped), so the key can go.
struct module_key_release_t {
    ~module_key_release_t() {
        if (have_module_key) pthread_key_delete(module_key);
    }
} module_key_release;

void drop_share(thread_t* t, std::unique_lock<std::mutex>& guard) {
    const bool last = --t->shares == 0;
    guard.unlock();
    if (last) delete t;
}

void* thread_main(void* opaque) {
    thread_t* t = static_cast<thread_t*>(opaque);
    // Handed at once to the key's destructor (dlclose), which the C library
    // runs when the thread ends, after this function has returned. If that
    // fails the reference is kept: the library then stays loaded for good.
    if (t->module != nullptr && have_module_key) pthread_setspecific(module_key, t->module);
    try {
        t->body(t->argument);
    } catch (...) {
        // Nothing may end the process from here; the thread just ends.
    }
    // After this nothing of the library is read: the joiner may go on to unload it.
    std::unique_lock<std::mutex> guard(t->lock);
    t->done = true;
    t->finished.notify_all();
    drop_share(t, guard);
    return nullptr;
}

// A reference to the library that holds this code; null when that is the
// program itself (never unloaded, nothing to hold) or on failure.
void* own_module_reference(bool& is_program) {
    Dl_info info{};
    void* own = nullptr;  // the loader's entry for the object, compared only
    is_program = false;
    if (dladdr1(&own_address_anchor, &info, &own, RTLD_DL_LINKMAP) == 0 || info.dli_fname == nullptr) return nullptr;
    void* program = dlopen(nullptr, RTLD_NOW);
    void* program_entry = nullptr;
    is_program = program != nullptr && dlinfo(program, RTLD_DI_LINKMAP, &program_entry) == 0 && program_entry == own;
    if (program != nullptr) dlclose(program);
    // By the name the loader knows it by, so that RTLD_NOLOAD finds it whatever the working folder.
    return is_program ? nullptr : dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
}

}  // namespace

thread_t* start_thread(void (*body)(void*), void* argument) {
    thread_t* t = new (std::nothrow) thread_t;
    if (t == nullptr) return nullptr;
    t->body = body;
    t->argument = argument;
    bool is_program = false;
    t->module = own_module_reference(is_program);
    pthread_t id;
    pthread_attr_t attributes;
    bool ok = (t->module != nullptr || is_program) && pthread_attr_init(&attributes) == 0;
    if (ok) {
        // Nobody joins it at the system's level: join_thread waits for its body only.
        ok = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0 &&
             pthread_create(&id, &attributes, thread_main, t) == 0;
        pthread_attr_destroy(&attributes);
    }
    if (!ok) {
        if (t->module != nullptr) dlclose(t->module);
        delete t;
        return nullptr;
    }
    return t;
}

bool join_thread(thread_t* thread, int timeout_ms) {
    if (thread == nullptr) return true;
    std::unique_lock<std::mutex> guard(thread->lock);
    const bool done =
        thread->finished.wait_for(guard, std::chrono::milliseconds(timeout_ms), [&] { return thread->done; });
    drop_share(thread, guard);
    return done;
}

void give_way() { sched_yield(); }

uint64_t thread_tag() { return static_cast<uint64_t>(pthread_self()); }

void on_fork(void (*prepare)(), void (*parent)(), void (*child)()) { pthread_atfork(prepare, parent, child); }

}  // namespace orgb::threads
