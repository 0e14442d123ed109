// Cached list methods: category file lists and recent shares through the list cache.
#include "drive_method.h"

namespace cirrola {
namespace drive {

std::vector<DriveMethod> CachedListMethods() {
  return {};
}

}  // namespace drive
}  // namespace cirrola
