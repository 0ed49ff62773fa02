/*
 * Ranks candidate names by edit distance to a mistyped one and returns the few close enough to
 * suggest, spelt as the caller gave them. It also lists the names of all locations in bit order.
 */
#include "nearest.h"

#include <algorithm>

#include "placement.h"

namespace {

// Levenshtein distance of the normalised names.
size_t distance(const std::string& a, const std::string& b) {
    // One row of the table is kept: row[j] is the cost of turning the part of `a` read so far into
    // the first j characters of `b`. `diagonal` saves the value that row[j - 1] had before it was
    // overwritten. For "ab" and "b" the row goes from 0 1 to 1 1 to 2 1, so the distance is 1.
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

}  // namespace

std::vector<std::string> nearest_names(const std::string& wanted, const std::vector<std::string>& candidates,
                                       size_t most) {
    const std::string w = orgb::normalised_name(wanted);
    std::vector<std::pair<size_t, std::string>> scored;
    for (const auto& c : candidates) {
        const std::string n = orgb::normalised_name(c);
        const size_t d = distance(w, n);
        // At most half of the longer name may differ: against four letters, distance 2 passes and
        // 3 does not.
        if (d * 2 <= std::max(w.size(), n.size())) scored.emplace_back(d, c);
    }
    // The stable sort leaves equally close names in the candidates' order.
    std::stable_sort(scored.begin(), scored.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<std::string> out;
    for (const auto& s : scored) {
        if (out.size() >= most) break;
        if (std::find(out.begin(), out.end(), s.second) == out.end()) out.push_back(s.second);
    }
    return out;
}

std::vector<std::string> all_location_names() {
    std::vector<std::string> out;
    for (uint8_t bit = 0; bit < orgb::kLocations; ++bit) out.push_back(orgb::location_words(bit));
    return out;
}
