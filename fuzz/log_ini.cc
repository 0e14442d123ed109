// The logger's settings file (log.ini in the product folder), read with the
// profile rules: the three integer keys of section "LogConfig". The input is
// the file.
#include <cstdint>
#include <string>

#include "corekit/log/log_files.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::PrivateFolder() + "/log.ini";
  if (!fuzz::WriteWholeFile(path, data, size)) return 0;
  for (const char* key : {"LogLevel", "LogFileSize", "LogFileNum"})
    Kore::internal::ReadProfileInt(path, "LogConfig", key, -7);
  // A missing key gives the fallback.
  if (Kore::internal::ReadProfileInt(path, "LogConfig\n", "LogLevel", -7) != -7) __builtin_trap();
  return 0;
}
