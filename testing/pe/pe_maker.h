// Makes PE program files for tests: a resource script compiled with
// windres and linked with ld of MinGW-w64 (x86-64 for PE32+, i686 for PE32),
// or a program without any resources (an empty object assembled with as).
#pragma once

#include <string>

namespace testing_pe {

enum class PeKind { kExe64, kExe32, kDll64 };

// Writes dir/name from the resource script rc (UTF-8; windres reads it as
// code page 65001). An empty rc gives a program without resources. True and
// *path on success; false and *error (the tool's output) otherwise.
bool MakePe(const std::string& dir, const std::string& name, const std::string& rc, PeKind kind, std::string* path,
            std::string* error);

// A version resource script: FileDescription texts per translation key
// ("040904b0" ...), and the translation table's pairs as rc numbers (empty:
// no VarFileInfo block).
std::string VersionScript(const std::string& stringTables, const std::string& translations);

}  // namespace testing_pe
