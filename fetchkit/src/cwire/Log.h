// Log lines of the cwire client; only level 1 is written.
#pragma once

#include <functional>
#include <string>

namespace cwire {

// Installs the log function once; later calls change nothing.
void setLogFunction(std::function<void(const std::string&)> fn);
[[gnu::format(printf, 4, 5)]] void printLog(int level, const char* function, int line, const char* format, ...);

}  // namespace cwire

#define CWIRE_LOG(...) ::cwire::printLog(1, __func__, __LINE__, __VA_ARGS__)
