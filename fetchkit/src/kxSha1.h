#pragma once

#include <string>

namespace fetchkit {

// True when the text is a SHA-1 in hexadecimal (40 digits, either case).
bool isSha1Text(const std::string& text);
// Lower-case hexadecimal SHA-1 of a file's content; "" when it cannot be read.
std::string sha1OfFile(const std::string& path);

}  // namespace fetchkit
