// Timings of a benchmark run: a steady clock and a sorted sample's fractions.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

using clock_type = std::chrono::steady_clock;

inline double micros(clock_type::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// The value at `fraction` (0.5: the median, 1: the largest) of the sample.
inline double at_fraction(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(index, values.size() - 1)];
}

// The lowest and highest of a figure over a benchmark's rounds.
struct range {
    double low = 1e300, high = -1e300;
    void add(double v) {
        low = std::min(low, v);
        high = std::max(high, v);
    }
    bool empty() const { return low > high; }
    // "low-high" in `format` (one number when both print the same).
    std::string text(const char* format) const {
        char a[48], b[48];
        std::snprintf(a, sizeof a, format, low);
        std::snprintf(b, sizeof b, format, high);
        return std::string(a) == b ? a : std::string(a) + "-" + b;
    }
};

}  // namespace bench
