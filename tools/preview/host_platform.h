// What the preview needs from the operating system, as a game runtime has it:
// libraries loaded by path with exports found by name, the terminal, Ctrl-C.
// Paths are UTF-8 on every platform.
#pragma once

#include <string>

namespace host_platform {

// Loads a library by full path; null on failure, with the system's reason.
void* load_library(const std::string& path, std::string& error);
void* find_symbol(void* module, const char* name);
void free_library(void* module);
// The lighting runtime that the bridge in `bridge_dir` has loaded, if it is
// loaded: never loads a copy of its own.
void* find_loaded_runtime(const std::string& bridge_dir);

// Sets a variable in this process's environment, where a runtime it loads reads it.
void set_environment(const char* name, const std::string& value);

// Folder of the running program.
std::string program_dir();
std::string bridge_file_name();  // lightfx_bridge.dll / liblightfx_bridge.so

// True when standard output is a terminal (a console on Windows).
bool output_is_terminal();
// Its width in columns; 0 when it cannot be told.
int terminal_columns();
// True when standard output is a terminal that takes colour escape sequences
// (turned on where the system needs it); terminal_end undoes what it changed.
bool terminal_begin();
void terminal_end();
// Writes UTF-8 text with escape sequences to that terminal.
void terminal_write(const std::string& text);

// From the first call on, Ctrl-C (and a termination request) only raises a
// flag, so that the program can restore the terminal and stop in order.
void catch_interrupt();
bool interrupted();

}  // namespace host_platform
