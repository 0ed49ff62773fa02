// lightfx-openrgb: the player's view of the OpenRGB runtime beside it. With
// no arguments (a double-click on Windows) it opens the settings page.
#include <cstdio>
#include <string>
#include <vector>

#include "commands.h"
#include "page_server.h"

namespace {

// Printed to stdout for help and to stderr after a usage error. The commands and options named
// here have to match the tests in main.
const char* const kUsage =
    "usage: lightfx-openrgb [COMMAND]\n"
    "  status                  the server used and why, its devices and zones as the settings name them,\n"
    "                          and the LEDs each location gets, by default and by the settings\n"
    "  check [FILE]            every line of the settings (lightfx-openrgb.ini beside the runtime, or\n"
    "                          FILE): used, or ignored and why; exit status 1 when a line is ignored\n"
    "  identify [WHAT [SECONDS]]\n"
    "                          lights WHAT white and the rest dark until Enter, or for SECONDS:\n"
    "                          a location (\"front lower left\"), a device, or \"device / zone\";\n"
    "                          alone, every location in turn; then every device is given back\n"
    "  page [--no-browser]     the settings page in the default browser (the default command);\n"
    "                          --no-browser prints its address instead\n"
    "  help                    this text\n";

// Returns 2, so that a script can tell a mistyped command from status 1, which check gives when a
// line is ignored.
int usage_error(const std::string& what) {
    std::fprintf(stderr, "lightfx-openrgb: %s\n%s", what.c_str(), kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const std::string command = args.empty() ? "page" : args[0];
    // Everything after the command's name. With no arguments at all both ends are args.end(),
    // which gives an empty list instead of stepping past the end.
    const std::vector<std::string> rest(args.empty() ? args.end() : args.begin() + 1, args.end());
    if (command == "help" || command == "--help" || command == "-h") {
        std::printf("%s", kUsage);
        return 0;
    }
    if (command == "status") return rest.empty() ? run_status() : usage_error("status takes no arguments");
    if (command == "check")
        return rest.size() <= 1 ? run_check(rest.empty() ? "" : rest[0]) : usage_error("check takes one FILE at most");
    // The arguments go on unchecked because run_identify counts and parses them itself, also
    // returning 2 for bad ones.
    if (command == "identify") return run_identify(rest);
    if (command == "page" || command == "--no-browser") {
        // The option also works as the command itself, so "--no-browser" means the same as "page
        // --no-browser". run_page takes the opposite sense, whether to open a browser, hence the
        // negation.
        const bool no_browser = command == "--no-browser" || (rest.size() == 1 && rest[0] == "--no-browser");
        if (rest.size() > 1 || (rest.size() == 1 && !no_browser)) return usage_error("page takes --no-browser alone");
        return run_page(!no_browser);
    }
    return usage_error("unknown command '" + command + "'");
}
