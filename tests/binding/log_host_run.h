// One host run that logs two lines: the bridge that finds no runtime loaded,
// initialised once and unloaded again.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "binding_support.h"

namespace lfxb_test {

inline void run_host_once() {
    lfxb_test::library bridge(lfxb_test::join(lfxb_test::variant_dir("no_runtime"), lfxb_test::bridge_file_name()));
    ASSERT_TRUE(bridge.loaded());
    const exports kv(bridge);
    ASSERT_TRUE(kv.complete());
    EXPECT_EQ(kv.initialize(), -1.0);
}

// What that run appends.
inline std::string two_lines() {
    const std::string end = lfxb_test::text_line_end();
    return std::string(kTryLocal) + end + kLoadFailed + end;
}

}  // namespace lfxb_test
