// The tool's local page: the 27 locations and every device's zones, placed
// as the runtime places them, served on 127.0.0.1 to the browser that has the
// address with this run's token, and to nothing else.
#pragma once

// Serves until Enter, Ctrl+C or the page's Quit; `open` opens the default
// browser at the address, else the address is printed alone. Exit status.
int run_page(bool open);
