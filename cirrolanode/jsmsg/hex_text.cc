#include "hex_text.h"

#include "cirrolasdk/kx_toolkit.h"

namespace czv8 {
namespace jsmsg {

// The same conversion the drive methods use for keys and tokens.
std::string HexOf(const std::string& bytes) { return kxToolkit::hex(bytes); }
std::string BinaryOf(const std::string& text) { return kxToolkit::binary(text); }

}  // namespace jsmsg
}  // namespace czv8
