// Sample files of a known pattern and their digests.
#pragma once

#include <cstdint>
#include <string>

namespace fetchtest {

// Byte i of every sample file.
uint8_t patternByte(uint64_t i);
// Writes a sample file of the given size.
void makePatternFile(const std::string& path, uint64_t size);
std::string patternBytes(uint64_t offset, uint64_t length);
// Lower-case hexadecimal digests; "" when the file cannot be read.
std::string sha256OfFile(const std::string& path);
std::string sha256OfPattern(uint64_t size);
std::string sha1OfPattern(uint64_t size);
// A fresh directory under the test temp area; removed by removeTree.
std::string makeTempDir(const std::string& tag);
void removeTree(const std::string& path);
bool fileExists(const std::string& path);
int64_t fileSize(const std::string& path);

}  // namespace fetchtest
