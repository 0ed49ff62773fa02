// Every real parameter of every export given every bad value, with the
// stand-in loaded and not: what reaches the runtime, what comes back, and
// that the host gets its status and goes on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bad_values.h"
#include "host.h"

namespace {

using lfxb_test::bad_value;
using lfxb_test::kBadValues;
using strings = std::vector<std::string>;

// Formats into a fixed buffer. vsnprintf cuts anything beyond 255 characters, so a longer expected
// line would lose its end and no longer match the record. The longest call built here, three
// numbers and two colours, stays well within that.
std::string format(const char* pattern, ...) {
    char text[256];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

// Filled into result slots before a call, so that a slot nobody wrote can be told from one that
// was given 0. No row expects this value as a result, and a new row must not either.
constexpr double kGuard = 12345.0;
// Larger than the four results the widest row expects, so the slots behind a row's own results can
// show a write that goes too far.
constexpr int kOutSize = 8;
constexpr int kTextSize = 256;

// What one pass-through call left behind for the table to check.
struct outcome {
    double status;
    double out[kOutSize];
};

// How a real parameter converts: a 32-bit word or a colour byte.
enum class kind { word, byte };

// One pass-through with its real parameters (colour elements included) in the
// order the host passes them, and what the stand-in must see for them.
struct passthrough_row {
    const char* name;
    // Values that work, in host order. The tests copy them and spoil one at a time, so a
    // difference in the outcome belongs to that one parameter.
    std::vector<double> defaults;
    // Must be as long as `defaults`, because both are read with the same index.
    std::vector<kind> kinds;
    // Spreads the flat array of reals over the export's own signature, adding the result array or
    // text buffer where the signature wants one.
    std::function<double(void* fn, const double* reals, double* out, char* text)> call;
    // This and the two functions below take the converted words, not the reals: they describe what
    // the runtime sees after the conversion.
    std::function<std::string(const std::vector<uint32_t>& c)> record;
    std::function<double(const std::vector<uint32_t>& c)> status;
    // The results expected from out[0] on. Slots beyond the end of the list must still hold
    // kGuard, so an empty list says that the export writes no numbers.
    std::function<std::vector<double>(const std::vector<uint32_t>& c)> written;
};

// GoogleTest finds this by argument lookup and prints the row's name in place of its raw bytes.
void PrintTo(const passthrough_row& row, std::ostream* out) { *out << row.name; }

bool valid(uint32_t device, uint32_t light) { return device == 0 && light < 27; }
double index_status(bool ok) { return ok ? 0.0 : 1.0; }

// The cast is unchecked: Fn must match the export's parameters and return type exactly, or the
// call itself is undefined.
template <typename Fn>
Fn as(void* fn) {
    return reinterpret_cast<Fn>(fn);
}

// Reads four neighbouring elements, so `c` must hold at least first + 4 of them.
std::string colors(const std::vector<uint32_t>& c, std::size_t first) {
    return format("{%u, %u, %u, %u}", c[first], c[first + 1], c[first + 2], c[first + 3]);
}

const std::vector<kind> kWord1 = {kind::word};
const std::vector<kind> kWord2 = {kind::word, kind::word};
const std::vector<kind> kWord3 = {kind::word, kind::word, kind::word};
const std::vector<kind> kWord4 = {kind::word, kind::word, kind::word, kind::word};
// Two index words, then the four elements of one colour, each converted as a byte of its own.
const std::vector<kind> kWord2Color = {kind::word, kind::word, kind::byte, kind::byte, kind::byte, kind::byte};
const std::vector<kind> kWord3Color = {kind::word, kind::word, kind::word, kind::byte,
                                       kind::byte, kind::byte, kind::byte};
// Three words and two colours, eleven in all: the first colour starts at index 3 and the second at
// index 7.
const std::vector<kind> kWord3Colors = {kind::word, kind::word, kind::word, kind::byte, kind::byte, kind::byte,
                                        kind::byte, kind::byte, kind::byte, kind::byte, kind::byte};

const std::vector<passthrough_row>& passthrough_rows() {
    // Built on the first call and shared by both suites. The kind lists it copies are defined
    // above it in this file, so they are initialised before it.
    static const std::vector<passthrough_row> rows = {
        {"KV_LFX_GetDeviceDescription",
         {0, 64},
         kWord2,
         [](void* fn, const double* r, double* out, char* text) {
             // The reals are numbered without the buffers: r[1] is the text size although it is
             // the third argument of the export.
             return as<double (*)(double, char*, double, double*)>(fn)(r[0], text, r[1], out);
         },
         [](const auto& c) { return format("LFX_GetDeviceDescription(%u, %u)", c[0], c[1]); },
         [](const auto& c) { return index_status(c[0] == 0); },
         [](const auto& c) { return std::vector<double>{c[0] == 0 ? 3.0 : 0.0}; }},
        {"KV_LFX_GetNumLights",
         {0},
         kWord1,
         [](void* fn, const double* r, double* out, char*) { return as<double (*)(double, double*)>(fn)(r[0], out); },
         [](const auto& c) { return format("LFX_GetNumLights(%u)", c[0]); },
         [](const auto& c) { return index_status(c[0] == 0); },
         [](const auto& c) { return std::vector<double>{c[0] == 0 ? 27.0 : 0.0}; }},
        {"KV_LFX_GetLightDescription",
         {0, 5, 64},
         kWord3,
         [](void* fn, const double* r, double*, char* text) {
             return as<double (*)(double, double, char*, double)>(fn)(r[0], r[1], text, r[2]);
         },
         [](const auto& c) { return format("LFX_GetLightDescription(%u, %u, %u)", c[0], c[1], c[2]); },
         [](const auto& c) { return index_status(valid(c[0], c[1])); },
         [](const auto&) { return std::vector<double>{}; }},
        {"KV_LFX_GetLightLocation",
         {0, 5},
         kWord2,
         [](void* fn, const double* r, double* out, char*) {
             return as<double (*)(double, double, double*)>(fn)(r[0], r[1], out);
         },
         [](const auto& c) { return format("LFX_GetLightLocation(%u, %u)", c[0], c[1]); },
         [](const auto& c) { return index_status(valid(c[0], c[1])); },
         [](const auto& c) {
             // A bad index still expects three results, all 0, rather than untouched slots.
             if (!valid(c[0], c[1])) return std::vector<double>{0, 0, 0};
             // The index counts through a 3 by 3 by 3 grid, x fastest. Light 5 gives 5 % 3 = 2, 5
             // / 3 % 3 = 1 and 5 / 9 = 0; light 26 gives 2, 2, 2.
             return std::vector<double>{double(c[1] % 3), double(c[1] / 3 % 3), double(c[1] / 9)};
         }},
        {"KV_LFX_GetLightColor",
         {0, 5},
         kWord2,
         [](void* fn, const double* r, double* out, char*) {
             return as<double (*)(double, double, double*)>(fn)(r[0], r[1], out);
         },
         [](const auto& c) { return format("LFX_GetLightColor(%u, %u)", c[0], c[1]); },
         [](const auto& c) { return index_status(valid(c[0], c[1])); },
         [](const auto&) {
             // Four zeros are expected for a good index and a bad one alike; only the status tells
             // the two apart.
             return std::vector<double>{0, 0, 0, 0};
         }},
        {"KV_LFX_SetLightColor",
         {0, 5, 10, 20, 30, 40},
         kWord2Color,
         [](void* fn, const double* r, double*, char*) {
             // The colour goes in as a pointer into the same array, so the export reads r[2] to
             // r[5] and a spoiled colour element needs no special handling.
             return as<double (*)(double, double, const double*)>(fn)(r[0], r[1], r + 2);
         },
         [](const auto& c) { return format("LFX_SetLightColor(%u, %u, ", c[0], c[1]) + colors(c, 2) + ")"; },
         [](const auto& c) { return index_status(valid(c[0], c[1])); },
         [](const auto&) { return std::vector<double>{}; }},
        {"KV_LFX_Light",
         {0x07FFFFFF, 0xFF00FF00},
         kWord2,
         [](void* fn, const double* r, double*, char*) { return as<double (*)(double, double)>(fn)(r[0], r[1]); },
         [](const auto& c) { return format("LFX_Light(0x%08X, 0x%08X)", c[0], c[1]); },
         [](const auto&) { return 0.0; },
         [](const auto&) { return std::vector<double>{}; }},
        {"KV_LFX_SetLightActionColor",
         {0, 5, 1, 10, 20, 30, 40},
         kWord3Color,
         [](void* fn, const double* r, double*, char*) {
             return as<double (*)(double, double, double, const double*)>(fn)(r[0], r[1], r[2], r + 3);
         },
         [](const auto& c) {
             // The action word must arrive as converted, whatever it is. The expected status looks
             // at device and light alone, so a bad action still expects 0.
             return format("LFX_SetLightActionColor(%u, %u, %u, ", c[0], c[1], c[2]) + colors(c, 3) + ")";
         },
         [](const auto& c) { return index_status(valid(c[0], c[1])); },
         [](const auto&) { return std::vector<double>{}; }},
        {"KV_LFX_SetLightActionColorEx",
         {0, 5, 2, 10, 20, 30, 40, 50, 60, 70, 80},
         kWord3Colors,
         [](void* fn, const double* r, double*, char*) {
             // One pointer covers both colours: r[3] to r[6] is the first and r[7] to r[10] the
             // second.
             return as<double (*)(double, double, double, const double*)>(fn)(r[0], r[1], r[2], r + 3);
         },
         [](const auto& c) {
             return format("LFX_SetLightActionColorEx(%u, %u, %u, ", c[0], c[1], c[2]) + colors(c, 3) + ", " +
                    colors(c, 7) + ")";
         },
         [](const auto& c) { return index_status(valid(c[0], c[1])); },
         [](const auto&) { return std::vector<double>{}; }},
        {"KV_LFX_ActionColorEx",
         {0x07FFFFFF, 1, 0xFF0000FF, 0xFF00FF00},
         kWord4,
         [](void* fn, const double* r, double*, char*) {
             return as<double (*)(double, double, double, double)>(fn)(r[0], r[1], r[2], r[3]);
         },
         [](const auto& c) { return format("LFX_ActionColorEx(0x%08X, %u, 0x%08X, 0x%08X)", c[0], c[1], c[2], c[3]); },
         [](const auto&) { return 0.0; },
         [](const auto&) { return std::vector<double>{}; }},
        {"KV_LFX_SetTiming",
         {200},
         kWord1,
         [](void* fn, const double* r, double*, char*) { return as<double (*)(double)>(fn)(r[0]); },
         [](const auto& c) { return format("LFX_SetTiming(%u)", c[0]); },
         [](const auto&) { return 0.0; },
         [](const auto&) { return std::vector<double>{}; }},
    };
    return rows;
}

// The converted value of every parameter when parameter `bad` carries `value`.
std::vector<uint32_t> converted(const passthrough_row& row, std::size_t bad, const bad_value& value) {
    // The spoiled parameter takes its expected word or byte from the table of bad values, so the
    // test does not redo the conversion it checks. With -1 in KV_LFX_SetLightColor, parameter 1
    // gives {0, 4294967295, 10, 20, 30, 40} and parameter 2 gives {0, 5, 255, 20, 30, 40}. The
    // defaults are whole numbers within 32 bits, so their plain cast loses nothing.
    std::vector<uint32_t> c;
    for (std::size_t i = 0; i < row.defaults.size(); ++i) {
        if (i == bad)
            c.push_back(row.kinds[i] == kind::word ? value.word : value.byte);
        else
            c.push_back(static_cast<uint32_t>(row.defaults[i]));
    }
    return c;
}

// The stand-in as the bridge will load it (the same instance), and the bridge.
class BadInput : public ::testing::Test {
   protected:
    // The order of these members matters: the desktop is redirected before the bridge is loaded,
    // and destruction runs backwards, so the bridge is gone before the redirection ends and the
    // folder is removed.
    lfxb_test::temp_dir desktop;
    lfxb_test::desktop_override redirect{desktop.path()};
    lfxb_test::library bridge{lfxb_test::bridge_path()};
    // A pointer, because the moment of loading is part of the test: a derived fixture puts it off
    // until a bridge has failed to find a runtime.
    std::unique_ptr<lfxb_test::library> runtime;
    // Built on *runtime and declared after it, so that it is destroyed first.
    std::unique_ptr<lfxb_test::sim_api> record;

    void SetUp() override {
        ASSERT_TRUE(bridge.loaded());
        load_runtime();
    }

    // Loaded once the test wants to see the record; while the test holds it,
    // the dynamic linker hands this copy to any search for its name.
    void load_runtime() {
        runtime = std::make_unique<lfxb_test::library>(lfxb_test::standin_runtime_path());
        record = std::make_unique<lfxb_test::sim_api>(*runtime);
        ASSERT_TRUE(record->complete());
        record->reset();
    }
    // Valid only after load_runtime; before that `record` is null.
    lfxb_test::sim_api& sim() { return *record; }

    void* symbol(const char* name) {
        void* fn = bridge.symbol(name);
        EXPECT_NE(fn, nullptr) << name;
        return fn;
    }
    double call0(const char* name) { return as<double (*)()>(symbol(name))(); }

    // Each call gets a fresh guarded array and an empty text buffer, so what an earlier call wrote
    // cannot pass for a result of this one.
    outcome call_row(const passthrough_row& row, const std::vector<double>& reals) {
        outcome result = {};
        for (double& slot : result.out) slot = kGuard;
        char text[kTextSize] = {};
        result.status = row.call(symbol(row.name), reals.data(), result.out, text);
        return result;
    }
};

class PassthroughBadInput : public BadInput, public ::testing::WithParamInterface<passthrough_row> {};

// Spoils one parameter at a time and compares the call with the row's three predictions: what the
// runtime records, what status returns and which slots change.
TEST_P(PassthroughBadInput, EveryParameterConvertsAndTheStatusComesBack) {
    const passthrough_row& row = GetParam();
    ASSERT_EQ(call0("KV_LFX_Initialize"), 0.0);
    for (std::size_t bad = 0; bad < row.defaults.size(); ++bad) {
        for (const bad_value& value : kBadValues) {
            SCOPED_TRACE(std::string(row.name) + " parameter " + std::to_string(bad) + " = " + value.label);
            std::vector<double> reals = row.defaults;
            reals[bad] = value.real;
            const std::vector<uint32_t> c = converted(row, bad, value);
            // Clears the earlier calls, so that the comparison below demands exactly one runtime
            // call for one export call.
            sim().reset();
            const outcome result = call_row(row, reals);
            EXPECT_EQ(sim().calls(), strings{row.record(c)});
            EXPECT_EQ(result.status, row.status(c));
            const std::vector<double> written = row.written(c);
            // Goes through the whole array, not just the expected part. For
            // KV_LFX_GetDeviceDescription with device -1, out[0] must be 0 and out[1] to out[7]
            // must still be 12345.
            for (std::size_t i = 0; i < kOutSize; ++i)
                EXPECT_EQ(result.out[i], i < written.size() ? written[i] : kGuard) << "result element " << i;
        }
    }
}

class PassthroughWithoutRuntime : public PassthroughBadInput {
   protected:
    void SetUp() override { ASSERT_TRUE(bridge.loaded()); }
};

TEST_P(PassthroughWithoutRuntime, NothingIsReachedOrWritten) {
    const passthrough_row& row = GetParam();
    // One copy has tried and failed to load a runtime; the other never tried.
    lfxb_test::library lone(lfxb_test::join(lfxb_test::variant_dir("no_runtime"), lfxb_test::bridge_file_name()));
    ASSERT_TRUE(lone.loaded());
    ASSERT_EQ(as<double (*)()>(lone.symbol("KV_LFX_Initialize"))(), -1.0);
    // Loaded now only to have a record to look at. Neither bridge is initialised afterwards, so
    // both must go on answering without it.
    load_runtime();
    for (lfxb_test::library* copy : {&bridge, &lone}) {
        void* fn = copy->symbol(row.name);
        ASSERT_NE(fn, nullptr);
        for (std::size_t bad = 0; bad < row.defaults.size(); ++bad) {
            for (const bad_value& value : kBadValues) {
                SCOPED_TRACE(std::string(row.name) + " parameter " + std::to_string(bad) + " = " + value.label);
                std::vector<double> reals = row.defaults;
                reals[bad] = value.real;
                double out[kOutSize];
                for (double& slot : out) slot = kGuard;
                char text[kTextSize] = {};
                // The status is -1 for every parameter and value, since without a runtime the
                // values have nowhere to go.
                EXPECT_EQ(row.call(fn, reals.data(), out, text), -1.0);
                for (const double slot : out) EXPECT_EQ(slot, kGuard);
                EXPECT_EQ(text[0], '\0');
            }
        }
    }
    EXPECT_EQ(sim().calls(), strings{});
}

INSTANTIATE_TEST_SUITE_P(EachPassthrough, PassthroughBadInput, ::testing::ValuesIn(passthrough_rows()),
                         [](const auto& row) { return std::string(row.param.name); });
INSTANTIATE_TEST_SUITE_P(EachPassthrough, PassthroughWithoutRuntime, ::testing::ValuesIn(passthrough_rows()),
                         [](const auto& row) { return std::string(row.param.name); });

// The calls that start a step: dark mask, lit mask in its colour word, update.
strings start(uint32_t off_mask, uint32_t on_mask, uint32_t word) {
    return {format("LFX_Light(0x%08X, 0x00000000)", off_mask), format("LFX_Light(0x%08X, 0x%08X)", on_mask, word),
            "LFX_Update()"};
}
const strings kDark = start(0, 0x07FFFFFF, 0);
// The two masks share no bit and together make 0x07FFFFFF, so each of the 27 lights is set exactly
// once. The same holds for kProgressLeft.
const strings kHurtPulse = start(0x036DB6D9, 0x04924926, 0xFFFF0000);
const strings kProgressLeft = start(0x06DB6DB6, 0x01249249, 0xFF00FF00);
// The whole-device steps light all 27 bits, which leaves 0 for the dark mask; that call is still
// expected, with an empty mask.
const strings kFlash = start(0, 0x07FFFFFF, 0xFFFFFF00);
const strings kDeathRed = start(0, 0x07FFFFFF, 0xFFFF0000);

// An event export with its real parameters, and the first step that the next
// update must start when parameter `bad` carries `value`.
struct event_row {
    const char* name;
    std::vector<double> defaults;
    std::function<double(void* fn, const double* reals)> call;
    // Takes the real itself, not a converted word, because the expectation depends on comparisons
    // such as value > 0, where 0.5 and NaN matter.
    std::function<strings(std::size_t bad, double value)> first_step;
};

void PrintTo(const event_row& row, std::ostream* out) { *out << row.name; }

// `count` must be 1, 2 or 3, and `r` must hold that many reals; any other count ends in the
// three-parameter call.
double call_reals(void* fn, const double* r, std::size_t count) {
    switch (count) {
        case 1:
            return as<double (*)(double)>(fn)(r[0]);
        case 2:
            return as<double (*)(double, double)>(fn)(r[0], r[1]);
        default:
            return as<double (*)(double, double, double)>(fn)(r[0], r[1], r[2]);
    }
}

// A repeat count (parameter 0) gives repetitions only when above 0; NaN never.
std::function<strings(std::size_t, double)> repeated(const strings& first) {
    // Written as !(value > 0) and not value <= 0, because every ordered comparison with NaN is
    // false: NaN must give kDark, as 0 and -1 do. A count of 0.5 is above 0 and gives the effect.
    // A bad value in another parameter leaves the first step as it is.
    return [first](std::size_t bad, double value) { return bad == 0 && !(value > 0) ? kDark : first; };
}

const std::vector<event_row>& event_rows() {
    static const std::vector<event_row> rows = {
        {"alienfx_player_hurt_ex",
         {2, 0.3},
         [](void* fn, const double* r) { return call_reals(fn, r, 2); },
         repeated(kHurtPulse)},
        {"alienfx_progress_ex",
         {2, 1.0},
         [](void* fn, const double* r) { return call_reals(fn, r, 2); },
         repeated(kProgressLeft)},
        {"alienfx_bonus_chosen_ex",
         {0.5},
         [](void* fn, const double* r) { return call_reals(fn, r, 1); },
         [](std::size_t, double) { return kFlash; }},
        {"alienfx_muzzle_flash_ex",
         {0.2},
         [](void* fn, const double* r) { return call_reals(fn, r, 1); },
         [](std::size_t, double) { return kFlash; }},
        {"alienfx_player_death_ex",
         {1, 1.2},
         [](void* fn, const double* r) { return call_reals(fn, r, 2); },
         repeated(kDeathRed)},
        // The colour count only counts on the first call (its own test below);
        // the section of a bonus step is random, so only its shape is known.
        {"alienfx_bonus_ex",
         {3, 1.0, 30},
         [](void* fn, const double* r) { return call_reals(fn, r, 3); },
         repeated(strings{"bonus"})},
    };
    return rows;
}

bool is_section(uint32_t mask) {
    // Each mask holds nine lights, one face of the grid that KV_LFX_GetLightLocation describes.
    // 0x000001FF is lights 0 to 8, where index / 9 is 0; 0x01249249 is every third light from 0,
    // where index % 3 is 0.
    for (const uint32_t section : {0x04924924u, 0x01249249u, 0x070381C0u, 0x001C0E07u, 0x000001FFu, 0x07FC0000u})
        if (mask == section) return true;
    return false;
}

// A bonus step's start: no dark mask, one section lit in a colour at full brightness.
bool is_bonus_start(const strings& calls) {
    unsigned mask = 0, word = 0;
    // The size is tested first, so a shorter list is never indexed. For "LFX_Light(0x000001FF,
    // 0xFFFF0000)" the scan yields mask 0x1FF, a known section, and word >> 24 is 0xFF.
    return calls.size() == 3 && calls[0] == "LFX_Light(0x00000000, 0x00000000)" &&
           std::sscanf(calls[1].c_str(), "LFX_Light(0x%X, 0x%X)", &mask, &word) == 2 && is_section(mask) &&
           (word >> 24) == 0xFF && calls[2] == "LFX_Update()";
}

class EventBadInput : public BadInput, public ::testing::WithParamInterface<event_row> {};

TEST_P(EventBadInput, EveryParameterQueuesAPlayableEffect) {
    const event_row& row = GetParam();
    void* fn = symbol(row.name);
    ASSERT_NE(fn, nullptr);
    ASSERT_EQ(call0("alienfx_init"), 0.0);
    for (std::size_t bad = 0; bad < row.defaults.size(); ++bad) {
        for (const bad_value& value : kBadValues) {
            SCOPED_TRACE(std::string(row.name) + " parameter " + std::to_string(bad) + " = " + value.label);
            std::vector<double> reals = row.defaults;
            reals[bad] = value.real;
            // Drops what the previous value queued, so that the next update starts the effect
            // queued here and not a leftover.
            call0("alienfx_set_all_lights_off");
            EXPECT_EQ(row.call(fn, reals.data()), 0.0);
            // Comes after the event call, so the record holds only what the update sends.
            sim().reset();
            // Frame times are in microseconds, so 16666 is about a sixtieth of a second. The
            // temporary vector lives until the whole call has returned, which keeps its data
            // pointer valid.
            EXPECT_EQ(call_reals(symbol("alienfx_update"), std::vector<double>{16666}.data(), 1), 0.0);
            const strings expected = row.first_step(bad, value.real);
            // "bonus" is a marker from the row, not a runtime call: the section is random, so the
            // shape is checked instead of the exact lines.
            if (expected == strings{"bonus"})
                EXPECT_TRUE(is_bonus_start(sim().calls())) << ::testing::PrintToString(sim().calls());
            else
                EXPECT_EQ(sim().calls(), expected);
        }
    }
}

TEST_P(EventBadInput, WithoutARuntimeEffectsQueueButReachNothing) {
    const event_row& row = GetParam();
    void* fn = symbol(row.name);
    ASSERT_NE(fn, nullptr);
    for (std::size_t bad = 0; bad < row.defaults.size(); ++bad) {
        for (const bad_value& value : kBadValues) {
            SCOPED_TRACE(std::string(row.name) + " parameter " + std::to_string(bad) + " = " + value.label);
            std::vector<double> reals = row.defaults;
            reals[bad] = value.real;
            EXPECT_EQ(row.call(fn, reals.data()), 0.0);
            EXPECT_EQ(call_reals(symbol("alienfx_update"), std::vector<double>{16666}.data(), 1), 0.0);
            EXPECT_EQ(call0("alienfx_set_all_lights_off"), 0.0);
        }
    }
    EXPECT_EQ(sim().calls(), strings{});
    EXPECT_FALSE(lfxb_test::file_exists(lfxb_test::join(desktop.path(), "LFX2_Test_Dummy_Log.txt")));
}

INSTANTIATE_TEST_SUITE_P(EachEvent, EventBadInput, ::testing::ValuesIn(event_rows()),
                         [](const auto& row) { return std::string(row.param.name); });

// The first bonus call sizes the rainbow table for good, so each count needs
// a fresh library: ctest runs every case in a process of its own.
class BonusColorCount : public BadInput, public ::testing::WithParamInterface<bad_value> {};

TEST_P(BonusColorCount, FirstCallSizesTheTableOrLeavesItEmpty) {
    // Static, so it outlives the test object: when several cases share one process, the first runs
    // and the rest are skipped, since the table has its size by then.
    static bool bonus_called = false;
    if (bonus_called) GTEST_SKIP() << "needs a process of its own (run under ctest)";
    bonus_called = true;
    const bad_value& value = GetParam();
    ASSERT_EQ(call0("alienfx_init"), 0.0);
    // Only the colour count is bad; three repetitions of one second would play normally.
    const double reals[] = {3, 1.0, value.real};
    EXPECT_EQ(call_reals(symbol("alienfx_bonus_ex"), reals, 3), 0.0);
    sim().reset();
    EXPECT_EQ(call_reals(symbol("alienfx_update"), std::vector<double>{16666}.data(), 1), 0.0);
    // NaN fails this comparison and goes with -inf, -1, 0 and 0.5 to the dark case: fewer than one
    // colour leaves the table empty. Huge counts and +inf must still start with a proper bonus
    // step.
    if (value.real >= 1) {
        // Hue 0 / count is red whatever the count.
        ASSERT_TRUE(is_bonus_start(sim().calls())) << ::testing::PrintToString(sim().calls());
        EXPECT_NE(sim().calls()[1].find("0xFFFF0000"), std::string::npos) << sim().calls()[1];
    } else {
        EXPECT_EQ(sim().calls(), kDark);
    }
}

// Cases are named by index because labels such as "+inf" or "2^31" hold characters that GoogleTest
// does not allow in test names.
INSTANTIATE_TEST_SUITE_P(EachValue, BonusColorCount, ::testing::ValuesIn(kBadValues),
                         [](const auto& value) { return "value" + std::to_string(value.index); });

TEST_F(BadInput, FrameTimesCountDownOnlyByWhatTheyMean) {
    ASSERT_EQ(call0("alienfx_init"), 0.0);
    void* update = symbol("alienfx_update");
    for (const bad_value& value : kBadValues) {
        SCOPED_TRACE(value.label);
        // Ends whatever the previous value left playing, so each frame time meets a flash that has
        // just started.
        call0("alienfx_set_all_lights_off");
        call_reals(symbol("alienfx_bonus_chosen_ex"), std::vector<double>{0.5}.data(), 1);
        call_reals(update, std::vector<double>{16666}.data(), 1);  // starts the 0.5 s flash
        sim().reset();
        EXPECT_EQ(call_reals(update, &value.real, 1), 0.0);
        // Even a frame time long enough to use up the flash sends nothing in that same update; the
        // change shows in the next one.
        EXPECT_EQ(sim().calls(), strings{});
        // Only a frame time of 0.5 s or more retires the flash; then its dark step starts.
        call_reals(update, std::vector<double>{0}.data(), 1);
        // With 2^31 microseconds the 500000 of the flash are used up, so the zero-length frame
        // starts the dark step. With 0.5, -1 or NaN the flash is still running and the record
        // stays empty.
        EXPECT_EQ(sim().calls(), value.real >= 500000 ? kDark : strings{});
    }
}

// The exports without reals, in both states.
struct plain_row {
    const char* name;
    double loaded;
    double not_loaded;
};

TEST_F(BadInput, ExportsWithoutRealsReturnTheirStatusInBothStates) {
    // The two groups differ before initialisation: the direct KV_LFX calls report the missing
    // runtime with -1, while the alienfx events return 0 in both states.
    const plain_row rows[] = {
        {"KV_LFX_Reset", 0, -1},         {"KV_LFX_Update", 0, -1},
        {"KV_LFX_UpdateDefault", 0, -1}, {"alienfx_set_all_lights_off", 0, 0},
        {"alienfx_player_hurt", 0, 0},   {"alienfx_progress", 0, 0},
        {"alienfx_bonus_chosen", 0, 0},  {"alienfx_muzzle_flash", 0, 0},
        {"alienfx_default_state", 0, 0}, {"alienfx_player_death", 0, 0},
        {"alienfx_bonus", 0, 0},
    };
    double devices = kGuard;
    auto get_num_devices = as<double (*)(double*)>(symbol("KV_LFX_GetNumDevices"));
    // This pass must run before alienfx_init below, as it needs the bridge with no runtime
    // attached.
    for (const plain_row& row : rows) EXPECT_EQ(call0(row.name), row.not_loaded) << row.name;
    EXPECT_EQ(get_num_devices(&devices), -1.0);
    // A failed call must leave the host's variable alone, so the guard is still there.
    EXPECT_EQ(devices, kGuard);
    EXPECT_EQ(call0("alienfx_release"), 0.0);
    EXPECT_EQ(call0("KV_LFX_Release"), -1.0);
    EXPECT_EQ(sim().calls(), strings{});

    EXPECT_EQ(call0("alienfx_init"), 0.0);
    for (const plain_row& row : rows) EXPECT_EQ(call0(row.name), row.loaded) << row.name;
    EXPECT_EQ(get_num_devices(&devices), 0.0);
    EXPECT_EQ(devices, 1.0);
    EXPECT_EQ(call0("alienfx_release"), 0.0);
    // alienfx_release must have shut the runtime down as well, not just have returned 0.
    EXPECT_EQ(sim().initialized(), 0);
}

}  // namespace
