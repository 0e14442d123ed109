// UTF-8 to wide text (UTF-32 here) for libmediainfo, which takes wchar_t.
// Malformed bytes become U+FFFD.
#ifndef LIFTNODE_CORE_UTF8_H_
#define LIFTNODE_CORE_UTF8_H_

#include <string>

namespace liftnode {

std::wstring WideFromUtf8(const std::string& text);

}  // namespace liftnode

#endif  // LIFTNODE_CORE_UTF8_H_
