// Photo library methods: photos, faces, places and image search.
#include "drive_method.h"

namespace cirrola {
namespace drive {

std::vector<DriveMethod> PhotoMethods() {
  return {};
}

}  // namespace drive
}  // namespace cirrola
