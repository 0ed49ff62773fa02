// The tool's terminal commands. Each returns the process's exit status.
#pragma once

#include <string>
#include <vector>

int run_status();
int run_check(const std::string& file);  // empty: the settings beside the runtime
int run_identify(const std::vector<std::string>& arguments);
