#include "runtime.h"

#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "game.h"
#include "sender.h"
#include "settings.h"

namespace orgb {

namespace {

constexpr int kInitializeBudgetMs = 400;  // LFX_Initialize answers within 500 ms
constexpr int kReleaseBudgetMs = 900;     // LFX_Release answers within 1 s

// A started session: what LFX_Release takes down.
struct session_t {
    std::unique_ptr<handover_t> handover;
    std::unique_ptr<sender_t> sender;
    net::thread_t* thread = nullptr;  // holds this library loaded while it runs
};

// The session's home. Never destroyed: a host that unloads the runtime
// without LFX_Release leaves the sender running (it holds the library
// loaded) until the process ends, so no unload or exit path waits for it,
// and what it uses stays where it is.
struct lifecycle_t {
    std::mutex lock;  // LFX_Initialize and LFX_Release, one at a time
    session_t* session = nullptr;
    std::vector<assignment_t> leading;  // set_leading_assignments
};

lifecycle_t& lifecycle() {
    alignas(lifecycle_t) static unsigned char storage[sizeof(lifecycle_t)];
    static lifecycle_t* l = new (storage) lifecycle_t;
    return *l;
}

void sender_main(void* session) { run_sender(*static_cast<session_t*>(session)->sender); }

void stop_sender(session_t& s) {
    s.handover->stop_by_us = static_cast<int64_t>(now_us()) + int64_t{kReleaseBudgetMs} * 1000;
    s.handover->stop = true;
    net::wake(s.handover->waker);
}

void free_session(session_t* s) {
    if (s->handover) {
        net::free_waker(s->handover->waker);
        s->handover->waker = nullptr;
    }
    delete s;
    net::stop();
}

}  // namespace

void set_leading_assignments(std::vector<assignment_t> assignments) {
    lifecycle_t& l = lifecycle();
    std::lock_guard<std::mutex> guard(l.lock);
    l.leading = std::move(assignments);
}

uint32_t initialize() {
    lifecycle_t& l = lifecycle();
    std::lock_guard<std::mutex> guard(l.lock);
    if (l.session != nullptr) return kSuccess;
    // One deadline for the whole call: settings, connection, reads and writes.
    const deadline_t deadline = after_ms(kInitializeBudgetMs);
    if (!net::start()) return kFailure;
    auto* s = new session_t;
    try {
        s->handover = std::make_unique<handover_t>();
        s->handover->models = &game().models;
        s->handover->waker = net::make_waker();
        s->sender = std::make_unique<sender_t>();
        if (s->handover->waker == nullptr) throw std::bad_alloc();
        sender_t& sender = *s->sender;
        sender.handover = s->handover.get();
        const std::string folder = net::own_folder();
        const settings_t file = parse_settings(settings_text(
            folder.empty() ? std::string{} : net::read_file(net::join(folder, kSettingsFileName), kMaxSettingsBytes)));
        sender.endpoint = choose_endpoint(net::environment("LFX_OPENRGB_SERVER"), file);
        std::vector<assignment_t> assignments = l.leading;
        assignments.insert(assignments.end(), file.assignments.begin(), file.assignments.end());
        sender.assignments = std::move(assignments);
        sender.brightness = brightness_table_t(file.brightness_by_name, file.brightness);
        model_t* model = nullptr;
        // A name is looked up by the sender, never here: the call answers at
        // once, and so waits whatever the settings say. Without a server yet
        // the game starts with no devices, and they appear when one answers;
        // unless the player said not to wait.
        const bool answered = !sender.endpoint.is_name && first_connection(sender, deadline, model);
        if (!answered && !file.wait_for_server && !sender.endpoint.is_name) {
            free_session(s);
            return kFailure;
        }
        if (!answered) model = wait_for_server(sender);
        const bool any = !answered || !model->devices.empty();
        open_game(*s->handover, model);
        s->thread = net::start_thread(sender_main, s);
        if (s->thread == nullptr) throw std::bad_alloc();
        l.session = s;
        return any ? kSuccess : kNoDevices;
    } catch (...) {
        delete close_game();
        free_session(s);
        return kFailure;
    }
}

uint32_t release() {
    lifecycle_t& l = lifecycle();
    std::lock_guard<std::mutex> guard(l.lock);
    session_t* s = l.session;
    if (s == nullptr) return kNotInitialized;
    l.session = nullptr;
    model_t* model = close_game();
    stop_sender(*s);
    net::join_thread(s->thread);
    delete model;
    free_session(s);
    return kSuccess;
}

}  // namespace orgb
