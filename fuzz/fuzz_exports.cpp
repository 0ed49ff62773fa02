// Random call sequences over all 34 exports, with random reals and with
// pointers that are either null or buffers of the documented sizes, against
// the stand-in runtime (random failure statuses included) and its variants
// that lack an entry point, with a runtime that calls exports back from inside
// its entry points and one that overruns its query records. After every call:
// the queue within its bound, no runtime call while the binding is not ready
// and none from inside another, no other runtime touched, and no light changed
// without a runtime call.
#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "effects/effects.h"
#include "engine/engine.h"
#include "entry_point_names.h"
#include "lightfx/lightfx.h"
#include "platform/platform.h"
#include "sim_api.h"

namespace {

// Indexed from 0, both for the variant folders and for picking the entry point that a failure
// status or a hook applies to.
const char* const* const kEntryPoints = lfxb_test::entry_point_names();
constexpr int kEntryCount = lfxb_test::kEntryPointCount;
// Runtime choices: the whole stand-in, one variant per missing entry point, none.
constexpr int kRuntimeChoices = kEntryCount + 2;
constexpr int kNoRuntime = kEntryCount + 1;
constexpr int kMaxCallsPerInput = 256;

struct stand_in {
    void* handle = nullptr;
    sim_reset_fn reset = nullptr;
    sim_call_count_fn call_count = nullptr;
    sim_call_fn call = nullptr;
    sim_set_status_fn set_status = nullptr;
    sim_set_fill_fn set_fill = nullptr;
    sim_light_fn shown = nullptr;
    sim_light_fn pending = nullptr;
    sim_set_hook_fn set_hook = nullptr;
    sim_set_record_bytes_fn set_record_bytes = nullptr;
};

std::string runtime_folders[kRuntimeChoices];
stand_in stand_ins[kRuntimeChoices];
// Fixed for a whole sequence. load_chosen reads it when the binding loads its runtime, so it has
// to be set before the first export call.
int chosen = 0;

std::string folder_of(int choice) {
    if (choice == 0) return LFXB_FUZZ_LIB_DIR;
    if (choice == kNoRuntime) return std::string(LFXB_FUZZ_VARIANTS_DIR) + "/no_runtime";
    return std::string(LFXB_FUZZ_VARIANTS_DIR) + "/no_" + kEntryPoints[choice - 1];
}

// The real loader, pointed at the folder of this input's runtime, as the
// bridge's own-folder search would find it there.
platform::module_handle load_chosen(const char* name) {
    // The kNoRuntime choice takes this route as well, so a missing runtime is met through the
    // native loader and not through a faked null.
    const std::string path = runtime_folders[chosen] + "/" + name;
    return platform::native_ops.load_module_path(path.c_str());
}
// Needs static storage: platform::ops points at it from LLVMFuzzerInitialize until the process
// ends.
platform::ops_t fuzz_ops;

// What the stand-in's hook calls back: one of these exports.
double result_buffer[8];
// These wrappers fix the arguments, because the table below holds functions that take none.
double call_back_update() { return alienfx_update(16666); }
double call_back_light() { return KV_LFX_Light(kAllLightsMask, 4278190080.0); }
double call_back_devices() { return KV_LFX_GetNumDevices(result_buffer); }
double (*const kCallBacks[])() = {
    call_back_update, alienfx_set_all_lights_off, alienfx_release, KV_LFX_Release,    KV_LFX_Initialize, alienfx_init,
    call_back_light,  alienfx_player_hurt,        KV_LFX_Update,   call_back_devices, alienfx_bonus};
constexpr int kCallBackCount = sizeof kCallBacks / sizeof kCallBacks[0];
// Positions of alienfx_release and KV_LFX_Release in kCallBacks. If the table is reordered these
// must follow, or a release made inside a runtime call goes uncounted and the readiness predicted
// after the call is wrong.
constexpr int kFirstReleasing = 2, kLastReleasing = 3;
// Index into kCallBacks, set just before the hook is installed. A single value serves the hook
// wherever it is installed.
int call_back = 0;
// Only ever grows; comparing it before and after an export call shows whether the hook asked for a
// release in between.
long long releases_asked_inside = 0;

void hook() {
    // Counted before the call and whatever the release returns, since what matters to the check is
    // that it was asked for.
    if (call_back >= kFirstReleasing && call_back <= kLastReleasing) ++releases_asked_inside;
    kCallBacks[call_back]();
}

long long inputs_run = 0;
long long calls_made = 0;
long long runtime_calls_seen = 0;

void print_figures() {
    std::fprintf(stderr, "lightfx_fuzz: %lld sequences, %lld export calls, %lld runtime calls checked\n", inputs_run,
                 calls_made, runtime_calls_seen);
}

[[noreturn]] void violated(const char* what, const char* detail = "") {
    // abort raises SIGABRT, which libFuzzer reports as a crash together with the input that led to
    // it.
    std::fprintf(stderr, "lightfx_fuzz: invariant broken: %s %s\n", what, detail);
    std::abort();
}

// Reads the input as a sequence of choices; past its end every choice is 0.
class reader {
   public:
    // Keeps a pointer to the caller's bytes without copying them, so the reader must not outlive
    // the input.
    reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool more() const { return at_ < size_; }
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint32_t word() {
        // Most significant byte first: 01 02 03 04 gives 0x01020304. If the input ends early the
        // low bytes are zero, so a lone last byte AB gives 0xAB000000.
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = value << 8 | byte();
        return value;
    }
    // One tag byte picks the kind of real. The table holds edge cases for conversions and range
    // checks. An exhausted input gives tag 0, which is NaN and not 0.0.
    double real() {
        static const double kReals[] = {std::numeric_limits<double>::quiet_NaN(),
                                        std::numeric_limits<double>::infinity(),
                                        -std::numeric_limits<double>::infinity(),
                                        -0.0,
                                        0.5,
                                        -1,
                                        2147483648.0,
                                        4294967296.0,
                                        9223372036854775808.0,
                                        -9223372036854775808.0,
                                        1e300,
                                        -1e300,
                                        0,
                                        1,
                                        2,
                                        26,
                                        27,
                                        30,
                                        30.5,
                                        0x07FFFFFF,
                                        4278190080.0,
                                        0.30000001192092896,
                                        1.2000000476837158,
                                        65535,
                                        65536,
                                        16666,
                                        1e6,
                                        -16666,
                                        3.9,
                                        255.9,
                                        300};
        constexpr unsigned kCount = sizeof kReals / sizeof kReals[0];
        const uint8_t tag = byte();
        // With 31 table entries, tags 0 to 61 land here and each entry has two tags: tags 4 and 35
        // both give 0.5.
        if (tag < 2 * kCount) return kReals[tag % kCount];
        // Tags 62 to 239 give 0 to 177, which covers valid device and light numbers as well as
        // ones beyond them.
        if (tag < 240) return tag - 2.0 * kCount;  // small whole numbers
        // Tags 240 to 255 take eight more bytes as the raw bits of a double, so subnormals and
        // unusual NaNs turn up too. memcpy reinterprets them without breaking the aliasing rules.
        uint64_t bits = static_cast<uint64_t>(word()) << 32 | word();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    // A buffer size the host's 256-byte buffer honours: up to 256, or a
    // real that converts to 0.
    double buffer_size() {
        static const double kZeroes[] = {std::numeric_limits<double>::quiet_NaN(),
                                         std::numeric_limits<double>::infinity(),
                                         4294967296.0,
                                         9223372036854775808.0,
                                         -0.0,
                                         0.5,
                                         1e300};
        const uint8_t tag = byte();
        // Tags below 240 are the size itself, so the largest is 239; tag 240 gives kZeroes[2],
        // which is 4294967296.0. A value added here must not convert to more than 256, or an
        // export could write past scratch::text.
        return tag < 0xF0 ? tag : kZeroes[tag % 7];
    }

   private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// A snapshot of all 27 lights, both the shown and the pending colours, taken before and after an
// export call and compared byte by byte.
struct light_state {
    sim_color_t shown[27];
    sim_color_t pending[27];
    bool operator==(const light_state& other) const {
        return std::memcmp(shown, other.shown, sizeof shown) == 0 &&
               std::memcmp(pending, other.pending, sizeof pending) == 0;
    }
};

light_state lights_of(const stand_in& s) {
    light_state state;
    for (uint32_t i = 0; i < 27; ++i) {
        s.shown(i, &state.shown[i]);
        s.pending(i, &state.pending[i]);
    }
    return state;
}

// What one export call may do, for the invariant check.
enum class call_kind { initialize, release, other };

// The sizes are tied to the callers: eight reals for the longest colour array, 256 characters for
// the limit in buffer_size. One instance lasts a whole sequence, so what one call leaves here is
// still there for the next.
struct scratch {
    double reals[8];
    char text[256];
};

// Calls export `which` (0..33) with arguments from the input.
call_kind call_export(int which, reader& in, scratch& s, double& result) {
    // Null, or the host's buffer; a colour array holds `count` reals from the input.
    auto out = [&] { return in.byte() & 1 ? nullptr : s.reals; };
    auto text = [&] { return in.byte() & 1 ? nullptr : s.text; };
    auto colors = [&](int count) -> double* {
        // A null array takes no reals from the input, so the bytes after it are read as the next
        // choices.
        if (in.byte() & 1) return nullptr;
        for (int i = 0; i < count; ++i) s.reals[i] = in.real();
        return s.reals;
    };
    // Initialisation and release return their own kind because the check allows them different
    // runtime calls; the rest fall out to `other`. A new export needs a case here and a larger
    // modulus at the call site.
    switch (which) {
        case 0:
            result = alienfx_init();
            return call_kind::initialize;
        case 1:
            result = alienfx_release();
            return call_kind::release;
        case 2:
            result = alienfx_update(in.real());
            break;
        case 3:
            result = alienfx_set_all_lights_off();
            break;
        case 4:
            result = alienfx_player_hurt();
            break;
        case 5:
            result = alienfx_player_hurt_ex(in.real(), in.real());
            break;
        case 6:
            result = alienfx_progress();
            break;
        case 7:
            result = alienfx_progress_ex(in.real(), in.real());
            break;
        case 8:
            result = alienfx_bonus_chosen();
            break;
        case 9:
            result = alienfx_bonus_chosen_ex(in.real());
            break;
        case 10:
            result = alienfx_muzzle_flash();
            break;
        case 11:
            result = alienfx_muzzle_flash_ex(in.real());
            break;
        case 12:
            result = alienfx_default_state();
            break;
        case 13:
            result = alienfx_player_death();
            break;
        case 14:
            result = alienfx_player_death_ex(in.real(), in.real());
            break;
        case 15:
            result = alienfx_bonus();
            break;
        case 16:
            result = alienfx_bonus_ex(in.real(), in.real(), in.real());
            break;
        case 17:
            result = KV_LFX_Initialize();
            return call_kind::initialize;
        case 18:
            result = KV_LFX_Release();
            return call_kind::release;
        case 19:
            result = KV_LFX_Reset();
            break;
        case 20:
            result = KV_LFX_Update();
            break;
        case 21:
            result = KV_LFX_UpdateDefault();
            break;
        case 22:
            result = KV_LFX_GetNumDevices(out());
            break;
        case 23:
            // Pointer and size are drawn independently, so a null text with a nonzero size and a
            // real buffer with size 0 both occur.
            result = KV_LFX_GetDeviceDescription(in.real(), text(), in.buffer_size(), out());
            break;
        case 24:
            result = KV_LFX_GetNumLights(in.real(), out());
            break;
        case 25:
            result = KV_LFX_GetLightDescription(in.real(), in.real(), text(), in.buffer_size());
            break;
        case 26:
            result = KV_LFX_GetLightLocation(in.real(), in.real(), out());
            break;
        case 27:
            result = KV_LFX_GetLightColor(in.real(), in.real(), out());
            break;
        case 28:
            result = KV_LFX_SetLightColor(in.real(), in.real(), colors(4));
            break;
        case 29:
            result = KV_LFX_Light(in.real(), in.real());
            break;
        case 30:
            result = KV_LFX_SetLightActionColor(in.real(), in.real(), in.real(), colors(4));
            break;
        case 31:
            // Eight reals fill s.reals exactly; a larger count would write past it.
            result = KV_LFX_SetLightActionColorEx(in.real(), in.real(), in.real(), colors(8));
            break;
        case 32:
            result = KV_LFX_ActionColorEx(in.real(), in.real(), in.real(), in.real());
            break;
        default:
            // Reached for 33, the last export.
            result = KV_LFX_SetTiming(in.real());
            break;
    }
    return call_kind::other;
}

void check_call(call_kind kind, bool ready_before, bool loaded_before, bool reached_init, bool released_inside,
                bool ready_after, uint32_t first_new, const stand_in& s) {
    const uint32_t count = s.call_count();
    runtime_calls_seen += count - first_new;
    // `ready_after` is what the fuzzer predicts from results alone; lfx_ready is the binding's own
    // flag.
    if (ready_after != lfx_ready) violated("the binding's readiness differs from what its results said");
    if (action_queue.size() > kMaxQueuedSteps) violated("queue past its bound");
    for (uint32_t i = first_new; i < count; ++i) {
        const std::string call = s.call(i);
        // The prefix is nine characters long, including its space. This test comes before the
        // readiness shortcut below, so nesting is rejected even for a ready binding.
        if (call.compare(0, 9, "(nested) ") == 0) violated("runtime reached from inside its own call:", call.c_str());
        // An ordinary export on a ready binding may call the runtime freely. Initialisation and
        // release go on to the stricter test even when the binding was ready.
        if (ready_before && kind == call_kind::other) continue;
        const bool own_start = kind == call_kind::initialize && reached_init && call == "LFX_Initialize()";
        // Tests for a loaded module and not for readiness, so a binding that is loaded but not
        // ready may still be released.
        const bool own_stop = kind == call_kind::release && loaded_before && call == "LFX_Release()";
        // A release asked for by the hook is allowed whatever kind of export was running.
        const bool asked_stop = released_inside && call == "LFX_Release()";
        if (!own_start && !own_stop && !asked_stop)
            violated("runtime reached while the binding was not ready:", call.c_str());
    }
}

// The fuzzer's own home folder in the temporary folder, removed at exit.
std::string fuzz_home;

void remove_fuzz_home() {
    // Contents go before their folders, since rmdir removes only empty ones. Unlinking the log
    // removes the symbolic link, not /dev/null.
    const std::string desktop = fuzz_home + "/Desktop";
    unlink((desktop + "/LFX2_Test_Dummy_Log.txt").c_str());
    rmdir(desktop.c_str());
    unlink((fuzz_home + "/user-dirs.dirs").c_str());
    rmdir(fuzz_home.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The log goes to a desktop of its own, whose log file is /dev/null: the
    // writer's every system call happens, without filling a disk.
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp overwrites the six X characters in place, which is
    // why the pattern is copied into a writable, null-terminated buffer.
    std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/lightfx-fuzz.XXXXXX";
    std::vector<char> base(pattern.begin(), pattern.end());
    base.push_back('\0');
    if (mkdtemp(base.data()) == nullptr) return 1;
    fuzz_home = base.data();
    std::atexit(remove_fuzz_home);
    const std::string desktop = fuzz_home + "/Desktop";
    mkdir(desktop.c_str(), 0700);
    symlink("/dev/null", (desktop + "/LFX2_Test_Dummy_Log.txt").c_str());
    if (std::FILE* dirs = std::fopen((fuzz_home + "/user-dirs.dirs").c_str(), "w")) {
        std::fprintf(dirs, "XDG_DESKTOP_DIR=\"%s\"\n", desktop.c_str());
        std::fclose(dirs);
    }
    // Has to be set before the bridge first looks for the desktop, or the log would go to the
    // user's own.
    setenv("XDG_CONFIG_HOME", fuzz_home.c_str(), 1);

    for (int choice = 0; choice < kRuntimeChoices; ++choice) {
        runtime_folders[choice] = folder_of(choice);
        // The folder name is still needed by load_chosen, but there is nothing in it to open.
        if (choice == kNoRuntime) continue;
        const std::string path = runtime_folders[choice] + "/" + platform::runtime_file_name;
        stand_in& s = stand_ins[choice];
        // The binding later opens this same path, and dlopen then returns the library already
        // loaded, so the sim_ functions see the state the binding acts on. This handle also keeps
        // it loaded when the binding closes its own. RTLD_LOCAL keeps the like-named symbols of
        // the variants apart.
        s.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (s.handle == nullptr) {
            std::fprintf(stderr, "lightfx_fuzz: cannot load %s\n", path.c_str());
            std::exit(1);
        }
        s.reset = reinterpret_cast<sim_reset_fn>(dlsym(s.handle, "sim_reset"));
        s.call_count = reinterpret_cast<sim_call_count_fn>(dlsym(s.handle, "sim_call_count"));
        s.call = reinterpret_cast<sim_call_fn>(dlsym(s.handle, "sim_call"));
        s.set_status = reinterpret_cast<sim_set_status_fn>(dlsym(s.handle, "sim_set_status"));
        s.set_fill = reinterpret_cast<sim_set_fill_fn>(dlsym(s.handle, "sim_set_fill"));
        s.shown = reinterpret_cast<sim_light_fn>(dlsym(s.handle, "sim_shown"));
        s.pending = reinterpret_cast<sim_light_fn>(dlsym(s.handle, "sim_pending"));
        s.set_hook = reinterpret_cast<sim_set_hook_fn>(dlsym(s.handle, "sim_set_hook"));
        s.set_record_bytes = reinterpret_cast<sim_set_record_bytes_fn>(dlsym(s.handle, "sim_set_record_bytes"));
    }
    // Copied first and then overridden, so every operation but loading by name stays the
    // platform's own.
    fuzz_ops = platform::native_ops;
    fuzz_ops.load_module_name = load_chosen;
    platform::ops = &fuzz_ops;
    std::atexit(print_figures);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    reader in(data, size);
    // Each sequence starts from a released binding, an empty queue and
    // stand-ins that remember nothing.
    alienfx_release();
    clear_actions();
    for (stand_in& s : stand_ins)
        if (s.reset) s.reset();
    chosen = in.byte() % kRuntimeChoices;
    ++inputs_run;

    scratch s = {};
    // A step begun on the last byte still completes, with zeros for the choices it lacks.
    for (int calls = 0; calls < kMaxCallsPerInput && in.more(); ++calls) {
        const uint8_t op = in.byte();
        stand_in* current = chosen == kNoRuntime ? nullptr : &stand_ins[chosen];
        // Without a runtime there is nothing to configure, so these values fall through to an
        // export call: 240 % 34 is 2, alienfx_update.
        if (op >= 240 && current != nullptr) {
            // The runtime's own conduct: a failure status, queries left unfilled,
            // an export called back from inside an entry point, records overrun.
            if (op & 1) {
                // The eight odd values from 241 to 255. The status is either one byte or a full
                // 32-bit word, so small and very large codes both occur.
                current->set_status(kEntryPoints[in.byte() % kEntryCount], in.byte() & 1 ? in.word() : in.byte());
            } else if (op < 248) {
                // Values 240, 242, 244 and 246.
                current->set_fill(in.byte() & 1);
            } else if (op & 2) {
                // Values 250 and 254; 248 and 252 reach the branch below.
                const char* entry = kEntryPoints[in.byte() % kEntryCount];
                const int choice = in.byte() % (kCallBackCount + 1);
                // One choice past the table's end removes the hook and leaves call_back alone.
                if (choice < kCallBackCount) call_back = choice;
                current->set_hook(entry, choice < kCallBackCount ? hook : nullptr);
            } else {
                current->set_record_bytes(in.byte());  // within the bridge's 256 bytes of scratch space
            }
            continue;
        }
        // Everything up to the export call is a snapshot for the checks after it and must be taken
        // before the export can change it.
        const bool ready_before = lfx_ready;
        const bool loaded_before = lfx_module != nullptr;
        uint32_t others_before[kRuntimeChoices] = {};
        for (int i = 0; i < kRuntimeChoices; ++i)
            if (stand_ins[i].call_count) others_before[i] = stand_ins[i].call_count();
        // The empty state without a runtime is a placeholder that is not compared.
        const light_state lights_before = current ? lights_of(*current) : light_state{};
        const long long releases_before = releases_asked_inside;

        double result = 0;
        const call_kind kind = call_export(op % 34, in, s, result);
        ++calls_made;

        // Ready follows only from the binding's own results, and from a
        // release that the runtime asked for from inside.
        const bool reached_init = kind == call_kind::initialize && chosen == 0 && result != -1.0;
        const bool released_inside = releases_asked_inside != releases_before;
        bool ready_after = ready_before;
        // Initialisation replaces the earlier state: a ready binding whose initialisation returns
        // -1 is expected to be not ready afterwards. With a variant that lacks an entry point,
        // readiness is not expected whatever the result.
        if (kind == call_kind::initialize) ready_after = reached_init;
        // Must come after the line above: if the hook releases during a successful initialisation,
        // the release wins and the binding ends up not ready.
        if (kind == call_kind::release || released_inside) ready_after = false;
        if (current != nullptr) {
            check_call(kind, ready_before, loaded_before, reached_init, released_inside, ready_after,
                       others_before[chosen], *current);
            // An equal call count means that this export made no recorded runtime call, so both
            // sets of colours must be as they were.
            if (current->call_count() == others_before[chosen] && !(lights_of(*current) == lights_before))
                violated("lights changed without a runtime call");
        } else if (ready_after != lfx_ready || action_queue.size() > kMaxQueuedSteps) {
            violated("binding ready or queue past its bound without a runtime");
        }
        for (int i = 0; i < kRuntimeChoices; ++i)
            if (i != chosen && stand_ins[i].call_count && stand_ins[i].call_count() != others_before[i])
                violated("a runtime other than the loaded one was called");
    }
    return 0;
}
