// The platform's text table, read the way Mainstay's OVLoadString reads it:
// "<folder>/<section>.txt" with UTF-8 lines "key=value" ("\n", "\t" and "\\"
// escapes; lines starting with '#' are comments), the folder being
// $CIRROLA_TEXTS_DIR, else "texts" beside the running program. Kept private
// to the library until Mainstay's text table is available to it.
#pragma once

#include <string>

namespace netsense {

// The text of a key in a section, or "" (UTF-8). Read anew on every call.
std::string LoadPlatformText(const std::string& key, const std::string& section);

}  // namespace netsense
