#include "runtime.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "client/settings.h"
#include "game/game.h"
#include "sender/sender.h"

namespace orgb {

namespace {

constexpr int kInitializeBudgetMs = 400;  // LFX_Initialize answers within 500 ms
constexpr int kReleaseBudgetMs = 900;     // LFX_Release answers within 1 s
constexpr int kJoinMarginMs = 50;         // past the sender's own deadline, for it to return

// A started session: what LFX_Release takes down. Held by LFX_Release and by
// the sender thread; the last to let go frees it. A thread that could not
// end within the release's bound (it could not even begin while the caller
// held the loader lock, or the caller is that thread) frees it itself.
struct session_t {
    std::unique_ptr<handover_t> handover;
    std::unique_ptr<sender_t> sender;
    threads::thread_t* thread = nullptr;  // holds this library loaded while it runs
    std::unique_ptr<model_t> closed;      // the game's last model, once the game side is closed
    std::atomic<int> holders{2};
};

// The session's home. Never destroyed: a host that unloads the runtime
// without LFX_Release leaves the sender running (it holds the library
// loaded) until the process ends, so no unload or exit path waits for it,
// and what it uses stays where it is.
struct lifecycle_t {
    std::mutex lock;  // LFX_Initialize and LFX_Release, one at a time
    session_t* session = nullptr;
    // Released while its sender still ran: a new session waits for it to be
    // freed, since both would use the game's model exchange.
    std::atomic<session_t*> lingering{nullptr};
    // In a forked child, what the parent had open: its threads are not here,
    // and what they were doing at the fork may be half done, so it stays as
    // it is, never used or freed.
    struct {
        session_t* session = nullptr;
        session_t* lingering = nullptr;
        model_t* model = nullptr;
    } left_by_parent;
    std::vector<assignment_t> leading;  // set_leading_assignments
};

lifecycle_t& lifecycle() {
    alignas(lifecycle_t) static unsigned char storage[sizeof(lifecycle_t)];
    static lifecycle_t* l = new (storage) lifecycle_t;
    return *l;
}

void stop_sender(session_t& s) {
    s.handover->stop_by_us = static_cast<int64_t>(now_us()) + int64_t{kReleaseBudgetMs} * 1000;
    s.handover->stop = true;
    net::wake(s.handover->waker);
}

void free_session(session_t* s) {
    // A game thread may still be waking this session's sender, the length
    // of one system call: its game side is closed, so no new one begins.
    while (game().wakes_in_flight.load(std::memory_order_acquire) != 0) std::this_thread::yield();
    if (s->handover) {
        net::free_waker(s->handover->waker);
        s->handover->waker = nullptr;
    }
    delete s;
    net::stop();
}

// True when this was the last hold on the session, which is then freed.
bool let_go(session_t* s) {
    if (s->holders.fetch_sub(1, std::memory_order_acq_rel) != 1) return false;
    free_session(s);
    return true;
}

void sender_main(void* opaque) {
    session_t* s = static_cast<session_t*>(opaque);
    become_sender(*s->handover);
    run_sender(*s->sender);
    if (let_go(s)) {
        session_t* expected = s;  // compared, never read: no session is made while it lingers
        lifecycle().lingering.compare_exchange_strong(expected, nullptr);
    }
}

// Waits within `deadline` until no session released before still lingers.
bool none_lingering(deadline_t deadline) {
    lifecycle_t& l = lifecycle();
    while (l.lingering.load() != nullptr) {
        if (ms_left(deadline) <= 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A forked child has none of its parent's threads: the parent's session is
// the parent's, and the child starts with none (its calls say "not
// initialised" until it starts its own). No call in the child waits on a
// lock held by a thread of the parent: both locks are held across the fork.
void before_fork() {
    lifecycle().lock.lock();
    game().lock.lock();
}

void after_fork_in_parent() {
    game().lock.unlock();
    lifecycle().lock.unlock();
}

void after_fork_in_child() {
    lifecycle_t& l = lifecycle();
    game_t& g = game();
    l.left_by_parent = {l.session, l.lingering.load(), g.model};
    g.handover = nullptr;
    g.model = nullptr;
    g.lock.forget_holders();
    g.wakes_in_flight.store(0, std::memory_order_relaxed);  // the parent's threads' wakes
    l.session = nullptr;
    l.lingering = nullptr;
    l.lock.unlock();
}

[[maybe_unused]] const bool fork_watched =
    (threads::on_fork(before_fork, after_fork_in_parent, after_fork_in_child), true);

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
    if (!none_lingering(deadline) || !net::start()) return kFailure;
    auto* s = new session_t;
    try {
        s->handover = std::make_unique<handover_t>();
        s->handover->models = &game().models;
        s->handover->waker = net::make_waker();
        s->sender = std::make_unique<sender_t>();
        if (s->handover->waker == nullptr) throw std::bad_alloc();
        sender_t& sender = *s->sender;
        sender.handover = s->handover.get();
        const std::string folder = files::own_folder();
        const settings_t file = parse_settings(settings_text(
            folder.empty() ? std::string{}
                           : files::read_file(files::join(folder, kSettingsFileName), kMaxSettingsBytes)));
        sender.endpoint = choose_endpoint(files::environment("LFX_OPENRGB_SERVER"), file);
        std::vector<assignment_t> assignments = l.leading;
        assignments.insert(assignments.end(), file.assignments.begin(), file.assignments.end());
        sender.assignments = std::move(assignments);
        sender.brightness = brightness_table_t(file.brightness_by_name, file.brightness);
        // The sender's first connect and bind steps are taken here, within
        // the call's bound. A name is looked up by the sender, never here: the
        // call answers at once, and so waits whatever the settings say.
        // Without a server yet the game starts with no devices, and they
        // appear when one answers; unless the player said not to wait.
        connect_at_once(sender);
        bool answered = false;
        if (!sender.endpoint.is_name) {
            run_step(sender, clock_type::now(), deadline);
            answered = sender.step == step_t::bind;
            if (answered) run_step(sender, clock_type::now(), deadline);
        }
        if (!answered && !file.wait_for_server && !sender.endpoint.is_name) {
            free_session(s);
            return kFailure;
        }
        if (!answered) connect_at_once(sender);
        // What was bound, if anything: the game adopts it at its start.
        model_t* model = take_offered_model(game().models);
        if (model == nullptr) model = new model_t;
        const bool any = !answered || !model->devices.empty();
        open_game(*s->handover, model);
        s->thread = threads::start_thread(sender_main, s);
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
    s->closed.reset(close_game());
    stop_sender(*s);
    // Its sender may not end in time: then it frees the session itself.
    if (!threads::join_thread(s->thread, kReleaseBudgetMs + kJoinMarginMs)) l.lingering = s;
    if (let_go(s)) l.lingering = nullptr;
    return kSuccess;
}

}  // namespace orgb
