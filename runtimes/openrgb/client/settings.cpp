/*
 * Turns the text of a settings file into a settings_t and picks the server address to connect to.
 * settings_text first makes UTF-8 of the file's bytes. One reader, read_settings, then goes
 * through the lines for both parse_settings, which keeps the values, and check_settings, which
 * keeps a verdict per line, so the two follow the same rules. A line that cannot be used is passed
 * over and the rest still count. choose_server takes the environment's address, then the file's,
 * then the built-in default, checking each with parse_endpoint.
 */
#include "client/settings.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <sstream>
#include <utility>

namespace orgb {

namespace {

// Strips white space at both ends; text of nothing but spaces gives an empty string. The casts
// matter because std::isspace is undefined for the negative values a plain char can hold.
std::string trimmed(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    return text.substr(begin, end - begin);
}

// Writes port only on success, so the caller's default survives a refusal. Signs and spaces are
// refused, leading zeros are not: "00080" gives 80.
bool parse_port(const std::string& text, uint16_t& port) {
    // Five digits at most keep value at or below 99999, so the sum below cannot overflow before
    // the range check.
    if (text.empty() || text.size() > 5) return false;
    uint32_t value = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
        value = value * 10 + static_cast<uint32_t>(ch - '0');
    }
    if (value == 0 || value > 65535) return false;
    port = static_cast<uint16_t>(value);
    return true;
}

// A message quotes at most this much of what it was given.
constexpr size_t kQuotedBytes = 64;

std::string clipped(const std::string& text) {
    return text.size() <= kQuotedBytes ? text : text.substr(0, kQuotedBytes) + "...";
}

std::string quoted(const std::string& text) { return "'" + clipped(text) + "'"; }

// Returns false after storing the reason, so that a check in parse_endpoint can fail in a single
// return statement.
bool refuse(std::string& problem, const std::string& why) {
    problem = why;
    return false;
}

// The form in which device and zone names are compared here. Unlike folded, it keeps '_', '-' and
// inner runs of spaces, so "Fan-1" and "Fan 1" stay different names.
std::string lower_name(const std::string& name) {
    std::string out = trimmed(name);
    for (auto& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
}

// Labels of letters, digits and '-' (not at either end), joined by dots, a
// last dot allowed; 253 characters at most.
bool is_host_name(const std::string& text) {
    if (text.empty() || text.size() > 253) return false;
    size_t label = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch == '.') {
            // An empty label is refused here, which covers a leading dot, two dots in a row and
            // "." alone.
            if (label == 0 || text[i - 1] == '-') return false;
            label = 0;
        } else if (std::isalnum(static_cast<unsigned char>(ch)) || (ch == '-' && label > 0)) {
            if (++label > 63) return false;
        } else {
            return false;
        }
    }
    // label is 0 here only after a closing dot, whose label the loop has already checked;
    // otherwise the last label still needs its check for a final '-'.
    return label == 0 || text.back() != '-';
}

bool is_hex_digit(char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'); }

// Reads a comma-separated list of locations, keeping their order and any repeats. On failure out
// may hold the pieces read so far, so the caller must not use it then.
bool parse_locations(const std::string& text, std::vector<uint8_t>& out) {
    out.clear();
    std::string lower = trimmed(text);
    for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // Success with an empty list is how "none" is told from an error. It counts only as the whole
    // value; among other pieces it is read as a location and refused.
    if (lower == "none") return true;
    size_t at = 0;
    // With <= a comma at the very end yields one more, empty piece, which is no location and so
    // refuses the list.
    while (at <= text.size()) {
        size_t end = text.find(',', at);
        if (end == std::string::npos) end = text.size();
        uint8_t bit = 0;
        if (!parse_location(text.substr(at, end - at), bit) || out.size() >= kLocations) return false;
        out.push_back(bit);
        at = end + 1;
    }
    return !out.empty();
}

}  // namespace

bool is_numeric_ipv4(const std::string& text) {
    int numbers = 0;
    int value = -1;  // of the number being read; -1 before its first digit
    for (char ch : text) {
        if (ch >= '0' && ch <= '9') {
            // A number that is 0 so far may not take another digit: "0" passes, "01" does not.
            if (value == 0) return false;  // a leading zero
            if (value < 0 && ++numbers > 4) return false;
            value = (value < 0 ? 0 : value * 10) + (ch - '0');
            if (value > 255) return false;
        } else if (ch == '.' && value >= 0 && numbers < 4) {
            // Reached only after a digit and before the fourth number, so "1..2" and "1.2.3.4."
            // both fall through to the refusal.
            value = -1;
        } else {
            return false;
        }
    }
    return numbers == 4 && value >= 0;
}

bool is_numeric_ipv6(const std::string& text) {
    // Counted in 16-bit groups: eight in all, a dotted quad at the end being
    // two, and "::" standing for one or more of zero.
    size_t at = 0;
    if (text.empty()) return false;
    if (text[0] == ':' && (text.size() < 2 || text[1] != ':')) return false;
    // Skips the first of two leading colons. The loop then meets the second with no digits before
    // it and counts it as the gap, the same way as a "::" further in.
    if (text[0] == ':') at = 1;
    int groups = 0, digits = 0;
    bool gap = false;
    size_t token = at;
    while (at < text.size()) {
        const char ch = text[at++];
        if (is_hex_digit(ch)) {
            if (++digits > 4) return false;
        } else if (ch == ':') {
            // Remembers where the current group starts, since the first number of a dotted quad is
            // counted as hex digits until its '.' turns up and has to be read again from here.
            token = at;
            if (digits == 0) {
                // A second "::" would leave the number of zero groups in each undecided, and ":::"
                // ends up here too.
                if (gap) return false;
                gap = true;
            } else {
                // A single colon may not end the address. "1::" gets through because its last
                // colon follows another and takes the branch above.
                if (at == text.size() || ++groups > 8) return false;
                digits = 0;
            }
        } else if (ch == '.' && groups <= 6 && is_numeric_ipv4(text.substr(token))) {
            groups += 2;
            digits = 0;
            break;
        } else {
            return false;
        }
    }
    if (digits > 0 && ++groups > 8) return false;
    // A "::" stands for at least one group, so at most seven may be written out beside it; without
    // it there must be exactly eight.
    return gap ? groups < 8 : groups == 8;
}

// Takes "host", "host:port", "[v6]" or "[v6]:port". endpoint is written only at the end, after all
// checks, so a refused text leaves it as it was. problem may be null, and is not cleared on
// success.
bool parse_endpoint(const std::string& text, endpoint_t& endpoint, std::string* problem) {
    std::string ignored;
    std::string& why = problem != nullptr ? *problem : ignored;
    const std::string t = trimmed(text);
    std::string host, port;
    bool has_port = true;
    if (t.empty()) return refuse(why, "empty");
    if (t[0] == '[') {
        const size_t close = t.find(']');
        if (close == std::string::npos) return refuse(why, "no ']' after the IPv6 address");
        host = t.substr(1, close - 1);
        if (!is_numeric_ipv6(host)) return refuse(why, quoted(host) + " is not an IPv6 address");
        if (close + 1 < t.size() && t[close + 1] != ':') return refuse(why, "expected ':' and the port after ']'");
        has_port = close + 1 < t.size();
        // For "[::1]" close is 4 and the size 5, so the start is held to 5 and port comes out
        // empty; substr from 6 would throw.
        port = t.substr(std::min(close + 2, t.size()));
    } else {
        // Searching from the back leaves any other colon in host. "::1" splits into ":" and "1",
        // and the next check then asks for brackets instead of reading 1 as a port.
        const size_t colon = t.rfind(':');
        has_port = colon != std::string::npos;
        host = t.substr(0, has_port ? colon : t.size());
        port = has_port ? t.substr(colon + 1) : std::string();
        if (host.find(':') != std::string::npos)
            return refuse(why, "an IPv6 address goes in brackets, as in [::1]:6742");
        // Replaced before the address test, so localhost counts as numeric, leaves is_name false
        // and needs no lookup.
        if (lower_name(host) == "localhost") host = "127.0.0.1";
        if (host.empty()) return refuse(why, "the host is missing");
        if (!is_numeric_ipv4(host)) {
            if (host.find_first_not_of("0123456789.") == std::string::npos)
                return refuse(
                    why, quoted(host) + " is not a numeric IPv4 address (four numbers 0 to 255, no leading zeros)");
            if (!is_host_name(host))
                return refuse(why,
                              quoted(host) + " is neither an address nor a host name (letters, digits, '-' and '.')");
        }
    }
    if (has_port && port.empty())
        return refuse(why, "nothing after the ':': give the port, or leave the ':' out for 6742");
    uint16_t number = kDefaultPort;
    if (has_port && !parse_port(port, number)) return refuse(why, "the port " + quoted(port) + " is not 1 to 65535");
    endpoint.host = host;
    endpoint.port = number;
    endpoint.is_name = !is_numeric_ipv4(host) && !is_numeric_ipv6(host);
    return true;
}

// Puts the brackets back around an IPv6 host, so that the text can be read again by
// parse_endpoint, as in "[::1]:6742".
std::string endpoint_text(const endpoint_t& endpoint) {
    const bool v6 = endpoint.host.find(':') != std::string::npos;
    return (v6 ? "[" + endpoint.host + "]" : endpoint.host) + ":" + std::to_string(endpoint.port);
}

namespace {

// A key or section name as compared: lower case, '_' and '-' as spaces, runs
// of spaces as one.
std::string folded(const std::string& text) {
    std::string out;
    for (char ch : text) {
        const char c = ch == '_' || ch == '-' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        // Drops a space at the start or after another one, so "Wait_for--server" becomes "wait for
        // server". At most one space can remain at the end, which is removed after the loop.
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out += c;
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Removes one pair of matching quotes and the spaces inside them; a quote at one end only is kept
// as part of the text.
std::string unquoted(const std::string& text) {
    if (text.size() >= 2 && (text[0] == '"' || text[0] == '\'') && text.back() == text[0])
        return trimmed(text.substr(1, text.size() - 2));
    return text;
}

// Where a comment after a value starts: '#' or ';' after a space, past the
// key's '=' (device names may hold either).
size_t comment_start(const std::string& line, size_t equals) {
    // Starting after the '=' makes line[at - 1] valid and leaves a '#' in the name alone, as in
    // "Fan #2 = none".
    for (size_t at = equals + 1; at < line.size(); ++at)
        if ((line[at] == '#' || line[at] == ';') && std::isspace(static_cast<unsigned char>(line[at - 1]))) return at;
    return std::string::npos;
}

constexpr size_t kNearest = 3;
constexpr size_t kComparedBytes = 32;  // of each name: the edit distance costs their product

// Edit distance, case-blind, of the first kComparedBytes of each, for the nearest names.
size_t distance(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), kComparedBytes), m = std::min(b.size(), kComparedBytes);
    // One row of the usual edit distance table is enough: row[j] holds the cost of turning the
    // part of a read so far into the first j bytes of b. The array has one place more than
    // kComparedBytes for the empty prefix.
    size_t row[kComparedBytes + 1];
    for (size_t j = 0; j <= m; ++j) row[j] = j;
    for (size_t i = 1; i <= n; ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= m; ++j) {
            // Saved before it is overwritten, because the next column needs this old value as its
            // diagonal. From "font" to "front" the result is 1, one letter inserted.
            const size_t above = row[j];
            const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                              std::tolower(static_cast<unsigned char>(b[j - 1]));
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[m];
}
constexpr size_t kNamesCompared = 4096;  // a bound on the work for a hostile device list

}  // namespace

// Gives up to kNearest different names, closest first, however far away they are. It is empty only
// when names is empty.
std::vector<std::string> nearest_names(const std::string& wanted, const std::vector<std::string>& names) {
    std::vector<std::pair<size_t, size_t>> ranked;  // distance, index
    // Each comparison takes at most 32 * 32 = 1024 steps, so this loop is bounded whatever the
    // length of the list or of its names.
    for (size_t i = 0; i < names.size() && i < kNamesCompared; ++i) ranked.emplace_back(distance(wanted, names[i]), i);
    std::sort(ranked.begin(), ranked.end());  // ties in the names' order
    std::vector<std::string> out;
    // A name that occurs twice, as with two devices of the same model, is offered once and does
    // not use up a second place.
    for (size_t i = 0; i < ranked.size() && out.size() < kNearest; ++i)
        if (std::find(out.begin(), out.end(), names[ranked[i].second]) == out.end())
            out.push_back(names[ranked[i].second]);
    return out;
}

namespace {

// The valid location nearest to `text`, word by word: its first three
// words for the nearest depth, height and column (a missing word counts as
// empty); a lone word near "none" is taken for it.
std::string nearest_location(const std::string& text) {
    static const std::vector<std::string> words[] = {
        {"front", "middle", "rear"}, {"lower", "middle", "upper"}, {"left", "centre", "right"}};
    std::istringstream in(text);
    std::string word[3];
    in >> word[0] >> word[1] >> word[2];
    if (word[1].empty() && distance(word[0], "none") <= 2) return "none";
    std::string out;
    // front() is valid because none of the word lists is empty. A missing word is nearest to the
    // shortest one, ties going to the earlier, so an empty text gives "rear lower left".
    for (int i = 0; i < 3; ++i) out += (i > 0 ? " " : "") + nearest_names(word[i], words[i]).front();
    return out;
}

// The result says whether the text was understood, on what it said. Other text leaves on
// unchanged.
bool parse_switch(const std::string& text, bool& on) {
    const std::string t = folded(text);
    if (t == "yes" || t == "true" || t == "on" || t == "1") return on = true;
    // The assignment yields false, which is negated so that a recognised "no" still reports
    // success.
    if (t == "no" || t == "false" || t == "off" || t == "0") return !(on = false);
    return false;
}

// "N%" or "N", 0 to 100.
bool parse_percent(const std::string& text, uint8_t& percent) {
    std::string t = trimmed(text);
    if (!t.empty() && t.back() == '%') t = trimmed(t.substr(0, t.size() - 1));
    // Three digits at most, and nothing but digits, so std::stoi can neither throw nor overflow. A
    // minus sign or a decimal point is refused here.
    if (t.empty() || t.size() > 3 || t.find_first_not_of("0123456789") != std::string::npos) return false;
    const int value = std::stoi(t);
    if (value > 100) return false;
    percent = static_cast<uint8_t>(value);
    return true;
}

// Used for suggestions only; read_settings compares with its own literals, so a new key must be
// added in both places. The entries are written as folded returns them.
const char* const kTopKeys[] = {"server", "wait for server", "brightness"};
// Decides which headings are known as well as what is suggested. read_settings treats a known
// section other than "placement" as brightness, so another entry here needs a branch there.
const char* const kSections[] = {"placement", "brightness"};

// Whether `key` names one of the devices or its zones; if not, why and the nearest names.
bool known_key(const std::string& key, const std::vector<known_device_t>& devices, line_verdict_t& v) {
    const std::string wanted = lower_name(key);
    std::vector<std::string> device_names;
    const known_device_t* owner = nullptr;
    size_t owner_length = 0;
    for (const auto& d : devices) {
        const std::string name = lower_name(d.name);
        if (name == wanted) return true;
        for (const auto& z : d.zones)
            if (name + " / " + lower_name(z) == wanted) return true;
        device_names.push_back(d.name);
        // Looks for the device the key starts with, the 3 being the length of " / ". The longest
        // name wins, since names may contain " / " themselves: with "Hub" and "Hub / A" present,
        // "Hub / A / Ring" belongs to the second.
        if (wanted.size() > name.size() + 3 && wanted.compare(0, name.size() + 3, name + " / ") == 0 &&
            name.size() >= owner_length) {
            owner = &d;
            owner_length = name.size();
        }
    }
    if (owner != nullptr) {
        // Cuts the zone out of key rather than wanted to keep the player's capitals. For "Fan /
        // Ring" that is the last 10 - 3 - 3 = 4 bytes. The count fits only because the caller
        // passes a key already trimmed.
        const std::string zone = trimmed(key.substr(key.size() - (wanted.size() - owner_length - 3)));
        v.why = "'" + clipped(owner->name) + "' has no zone named " + quoted(zone);
        v.nearest = nearest_names(zone, owner->zones);
    } else {
        // Without a " / " slash is npos and substr takes the whole key.
        const size_t slash = key.find(" / ");
        v.why = "no device is named " + quoted(trimmed(key.substr(0, slash)));
        v.nearest = nearest_names(trimmed(key.substr(0, slash)), device_names);
    }
    return false;
}

// Reads `text` once: the settings and, when asked for, a verdict per line.
void read_settings(const std::string& text, settings_t& settings, std::vector<line_verdict_t>* verdicts,
                   const std::vector<known_device_t>* devices) {
    const std::string whole = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? text.substr(3) : text;
    std::string section;
    bool known_section = true;
    size_t server_line = 0;                                          // the verdict of the `server =` in use, + 1
    std::vector<std::pair<std::string, size_t>> placed, brightened;  // normalised key, its verdict
    size_t at = 0, number = 0;
    while (at < whole.size()) {
        size_t end = whole.find_first_of("\r\n", at);
        if (end == std::string::npos) end = whole.size();
        // Judged by where the line ends, so a line that crosses the limit is dropped whole and no
        // half of it is taken for a setting.
        const bool beyond = end > kMaxSettingsBytes;
        // With nobody to report to there is no use in going on; with verdicts the remaining lines
        // are still listed as ignored.
        if (beyond && verdicts == nullptr) break;
        line_verdict_t v;
        v.line = ++number;
        v.text = whole.substr(at, end - at);
        // "\r\n" counts as one line end, a lone '\r' or '\n' as one each, which keeps the line
        // numbers right for all three. At the end of the text this steps past it and stops the
        // loop.
        at = end + (whole.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        const std::string line = trimmed(v.text);
        v.section = section;
        // Stores a copy of v, so key, value, section and nearest must be filled in before the
        // call. Each line gets exactly one verdict, blank ones included.
        const auto verdict = [&](line_use_t use, const std::string& why) {
            v.use = use;
            v.why = why;
            if (verdicts != nullptr) verdicts->push_back(v);
        };
        if (line.empty() || line[0] == '#' || line[0] == ';') {
            verdict(line_use_t::blank, "");
            continue;
        }
        if (beyond) {
            verdict(line_use_t::ignored, "past the first 64 KiB, which is all the runtime reads");
            continue;
        }
        if (line[0] == '[') {
            const size_t close = line.find(']');
            // A heading without its ']' gives an empty section name. That is not in kSections, so
            // the lines below it are ignored instead of joining the previous section or the top of
            // the file.
            section = folded(line.substr(1, close == std::string::npos ? 0 : close - 1));
            v.section = section;
            known_section = std::find(std::begin(kSections), std::end(kSections), section) != std::end(kSections);
            if (close == std::string::npos) {
                verdict(line_use_t::ignored, "a section heading ends with ']'");
            } else if (!known_section) {
                // Suggestions are worked out only when there is a verdict to carry them, as the
                // edit distances are wasted work for parse_settings.
                if (verdicts != nullptr)
                    v.nearest = nearest_names(section, {std::begin(kSections), std::end(kSections)});
                verdict(line_use_t::ignored, "no section is named [" + clipped(section) + "]: its lines are ignored");
            } else {
                verdict(line_use_t::used, "section [" + section + "]");
            }
            continue;
        }
        const size_t first_equals = line.find('=');
        if (first_equals == std::string::npos) {
            verdict(line_use_t::ignored, "no '=': a setting is written 'name = value'");
            continue;
        }
        const std::string body = trimmed(line.substr(0, comment_start(line, first_equals)));
        // The comment is cut off first, then the last '=' splits the line, so a device name may
        // contain one: "A=B = none # x=y" gives the key "A=B" and the value "none".
        const size_t equals = body.rfind('=');
        v.key = unquoted(trimmed(body.substr(0, equals)));
        v.value = unquoted(trimmed(body.substr(equals + 1)));
        if (v.key.empty()) {
            verdict(line_use_t::ignored, "nothing before the '='");
            continue;
        }
        // Must precede the test for an empty section: "[]" and an unclosed heading leave section
        // empty too, and only known_section tells them from the lines above the first heading.
        if (!known_section) {
            verdict(line_use_t::ignored, "in the unknown section [" + clipped(section) + "]");
            continue;
        }
        if (section.empty()) {
            const std::string key = folded(v.key);
            if (key == "server") {
                endpoint_t endpoint;
                std::string problem;
                if (!parse_endpoint(v.value, endpoint, &problem)) {
                    verdict(line_use_t::ignored, "not a server address: " + problem);
                    continue;
                }
                // The last valid server line wins, so the verdict of the earlier one, already
                // stored as used, is changed to ignored. An invalid line does not get this far and
                // leaves the earlier server in force.
                if (server_line != 0 && verdicts != nullptr) {
                    line_verdict_t& before = (*verdicts)[server_line - 1];
                    before.use = line_use_t::ignored;
                    before.why = "line " + std::to_string(v.line) + " gives the server again";
                }
                // Kept as text, not as the parsed endpoint; choose_server parses it again when the
                // environment gives no usable address.
                settings.server = v.value;
                verdict(line_use_t::used,
                        "server " + endpoint_text(endpoint) +
                            (endpoint.is_name ? " (a name, looked up by the runtime's own thread)" : ""));
                // The size just after the push is the index plus one, which leaves 0 free to mean
                // that no server line has been accepted.
                if (verdicts != nullptr) server_line = verdicts->size();
            } else if (key == "wait for server") {
                bool on = true;
                if (!parse_switch(v.value, on)) {
                    verdict(line_use_t::ignored, quoted(v.value) + " is neither yes nor no");
                    continue;
                }
                settings.wait_for_server = on;
                verdict(line_use_t::used, on ? "wait for a server that is not there yet"
                                             : "LFX_Initialize fails while no server answers");
            } else if (key == "brightness") {
                uint8_t percent = 100;
                if (!parse_percent(v.value, percent)) {
                    verdict(line_use_t::ignored, quoted(v.value) + " is not a brightness from 0% to 100%");
                    continue;
                }
                settings.brightness = percent;
                verdict(line_use_t::used, "brightness " + std::to_string(percent) + "% for every device");
            } else {
                if (verdicts != nullptr) v.nearest = nearest_names(v.key, {std::begin(kTopKeys), std::end(kTopKeys)});
                verdict(line_use_t::ignored,
                        "no setting is named " + quoted(v.key) +
                            " (placement and brightness lines go under [placement] and [brightness])");
            }
            continue;
        }
        const bool placement = section == "placement";
        // Repeats are tracked for each section apart, so one name may have both a placement and a
        // brightness line.
        auto& seen = placement ? placed : brightened;
        // Counts accepted lines, not those refused, and so also bounds the search through seen
        // further down.
        if ((placement ? settings.assignments.size() : settings.brightness_by_name.size()) >= kMaxAssignments) {
            verdict(line_use_t::ignored,
                    "past the first " + std::to_string(kMaxAssignments) + " lines of [" + section + "]");
            continue;
        }
        assignment_t a{v.key, {}};
        uint8_t percent = 100;
        if (placement && !parse_locations(v.value, a.locations)) {
            std::string bad;
            for (size_t from = 0; from <= v.value.size() && bad.empty();) {
                size_t comma = v.value.find(',', from);
                if (comma == std::string::npos) comma = v.value.size();
                uint8_t bit = 0;
                if (!parse_location(v.value.substr(from, comma - from), bit))
                    bad = trimmed(v.value.substr(from, comma - from));
                from = comma + 1;
            }
            if (bad.empty()) {
                verdict(line_use_t::ignored, "more than 27 locations");
            } else {
                if (verdicts != nullptr) v.nearest = {nearest_location(bad)};
                verdict(line_use_t::ignored, quoted(bad) +
                                                 " is not a location (depth, height and column, "
                                                 "as in 'front lower left'), nor 'none'");
            }
            continue;
        }
        if (!placement && !parse_percent(v.value, percent)) {
            verdict(line_use_t::ignored, quoted(v.value) + " is not a brightness from 0% to 100%");
            continue;
        }
        // Without a device list names are not checked, so parse_settings keeps lines for devices
        // it knows nothing of. This comes before the name is noted in seen, so a refused key does
        // not count as given.
        if (devices != nullptr && !known_key(v.key, *devices, v)) {
            verdict(line_use_t::ignored, v.why);
            continue;
        }
        const std::string normal = lower_name(v.key);
        const auto earlier = std::find_if(seen.begin(), seen.end(), [&](const auto& p) { return p.first == normal; });
        // Here the first line wins, the opposite of the server setting, and the later one is
        // reported with the number of the line that came before it.
        if (earlier != seen.end()) {
            verdict(line_use_t::ignored, "line " + std::to_string(earlier->second) + " gives " + quoted(v.key) +
                                             " its " + (placement ? "locations" : "brightness") + " already");
            continue;
        }
        seen.emplace_back(normal, v.line);
        std::string what;
        if (placement) {
            settings.assignments.push_back(a);
            for (uint8_t bit : a.locations) what += (what.empty() ? "" : ", ") + location_words(bit);
            if (what.empty()) what = "none: left to OpenRGB, or kept as it was where the rest of the device is lit";
        } else {
            settings.brightness_by_name.push_back({v.key, percent});
            what = "brightness " + std::to_string(percent) + "%";
        }
        verdict(line_use_t::used, clipped(v.key) + ": " + what);
    }
}

}  // namespace

// Does not fail: text with no usable line returns settings_t with its defaults.
settings_t parse_settings(const std::string& text) {
    settings_t settings;
    read_settings(text, settings, nullptr, nullptr);
    return settings;
}

// The settings read along the way are thrown away. devices may be null, and then keys are not
// compared with any names.
std::vector<line_verdict_t> check_settings(const std::string& text, const std::vector<known_device_t>* devices) {
    settings_t settings;
    std::vector<line_verdict_t> verdicts;
    read_settings(text, settings, &verdicts, devices);
    return verdicts;
}

// Copies the names in the controllers' order, repeats included; known_key and nearest_names do the
// folding of case themselves.
std::vector<known_device_t> known_devices(const std::vector<controller_t>& controllers) {
    std::vector<known_device_t> out;
    for (const auto& c : controllers) {
        known_device_t d{c.name, {}};
        for (const auto& z : c.zones) d.zones.push_back(z.name);
        out.push_back(std::move(d));
    }
    return out;
}

// Converts UTF-16 of either byte order, recognised by its mark, to UTF-8. Other input is returned
// as it is, less a UTF-8 mark, without checking that it is valid.
std::string settings_text(const std::string& bytes) {
    const bool little = bytes.compare(0, 2, "\xFF\xFE") == 0, big = bytes.compare(0, 2, "\xFE\xFF") == 0;
    if (!little && !big) return bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? bytes.substr(3) : bytes;
    std::string out;
    const auto unit = [&](size_t at) {
        // The casts to uint8_t keep a byte of 0x80 or more from being sign-extended and filling
        // the upper bits of the unit.
        const auto a = static_cast<uint8_t>(bytes[at]), b = static_cast<uint8_t>(bytes[at + 1]);
        return little ? static_cast<uint32_t>(a | b << 8) : static_cast<uint32_t>(b | a << 8);
    };
    // Starts past the two mark bytes; the condition leaves out an odd byte at the end, which is
    // half a unit.
    for (size_t at = 2; at + 1 < bytes.size(); at += 2) {
        uint32_t code = unit(at);
        if (code >= 0xD800 && code < 0xDC00 && at + 3 < bytes.size() && unit(at + 2) >= 0xDC00 &&
            unit(at + 2) < 0xE000) {
            // Joins a surrogate pair: 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600. The extra step over the second half keeps it from being read again as a
            // lone one.
            code = 0x10000 + ((code - 0xD800) << 10) + (unit(at + 2) - 0xDC00);
            at += 2;
        } else if (code >= 0xD800 && code < 0xE000) {
            code = 0xFFFD;  // half a pair
        }
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            out += static_cast<char>(0xC0 | code >> 6);
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            // Four bits go in the first byte and six in each of the next two, so 0x20AC becomes E2
            // 82 AC. The shifts bind tighter than & and |, which is why some carry no parentheses.
            out += static_cast<char>(0xE0 | code >> 12);
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | code >> 18);
            out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return out;
}

// Tries the sources in order of rank. Since parse_endpoint leaves choice.endpoint alone on
// failure, nothing of a refused address carries over to the next try; the address and its reason
// are added to skipped instead.
endpoint_choice_t choose_server(const std::string& from_environment, const settings_t& file) {
    endpoint_choice_t choice;
    std::string problem;
    if (!from_environment.empty()) {
        // Set before the parse so that success can return at once; after a refusal a later step
        // overwrites it.
        choice.source = server_source_t::environment;
        if (parse_endpoint(from_environment, choice.endpoint, &problem)) return choice;
        choice.skipped.push_back(std::string(kServerVariable) + "=" + clipped(from_environment) + ": " + problem);
    }
    if (!file.server.empty()) {
        choice.source = server_source_t::file;
        if (parse_endpoint(file.server, choice.endpoint, &problem)) return choice;
        choice.skipped.push_back(std::string(kSettingsFileName) + " server = " + clipped(file.server) + ": " + problem);
    }
    choice.source = server_source_t::fallback;
    // The result is not looked at, so kDefaultServer must be a text that parse_endpoint accepts.
    parse_endpoint(kDefaultServer, choice.endpoint);
    return choice;
}

endpoint_t choose_endpoint(const std::string& from_environment, const settings_t& file) {
    return choose_server(from_environment, file).endpoint;
}

}  // namespace orgb
