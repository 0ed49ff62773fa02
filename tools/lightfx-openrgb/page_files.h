// The page's files, built into the program (page_files.cpp is made from
// page/ at build time).
#pragma once

#include <cstddef>
#include <vector>

struct page_file_t {
    const char* name;  // "index.html", "page.js", ...
    const char* type;  // its content type
    const char* data;
    size_t size;
};

const std::vector<page_file_t>& page_files();
