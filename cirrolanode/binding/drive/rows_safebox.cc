// Safe box methods: access, content, the disk password and verification codes.
#include "drive_method.h"

namespace cirrola {
namespace drive {

std::vector<DriveMethod> SafeBoxMethods() {
  return {};
}

}  // namespace drive
}  // namespace cirrola
