// Response header map of the cwire client: names compared without letter case.
#pragma once

#include <map>
#include <string>

namespace cwire {

struct CaseInsensitiveCompare {
  bool operator()(const std::string& a, const std::string& b) const;
};

using HeaderMap = std::map<std::string, std::string, CaseInsensitiveCompare>;

// Headers of the last response in raw header text (after redirects and
// interim answers); a later header of the same name replaces an earlier one.
HeaderMap parseHeaders(const std::string& text);

}  // namespace cwire
