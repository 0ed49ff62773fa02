// One host run that logs two lines: the bridge that finds no runtime loaded,
// initialised once and unloaded again.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "binding_support.h"

namespace binding {

inline void run_host_once() {
    host::library bridge(host::join(host::variant_dir("no_runtime"), host::bridge_file_name()));
    ASSERT_TRUE(bridge.loaded());
    const exports kv(bridge);
    ASSERT_TRUE(kv.complete());
    EXPECT_EQ(kv.initialize(), -1.0);
}

// What that run appends.
inline std::string two_lines() {
    const std::string end = host::text_line_end();
    return std::string(kTryLocal) + end + kLoadFailed + end;
}

}  // namespace binding
