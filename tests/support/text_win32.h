// UTF-8 and UTF-16 conversions for the tests' Windows code: the tests keep
// paths in UTF-8, the Windows API takes them wide.
#pragma once

#include <string>

namespace lfxb_test {

std::wstring wide(const std::string& utf8);
std::string utf8(const std::wstring& text);

}  // namespace lfxb_test
