// Shared album methods: the albums, their files and their feeds.
#include "drive_method.h"

namespace cirrola {
namespace drive {

std::vector<DriveMethod> AlbumMethods() {
  return {};
}

}  // namespace drive
}  // namespace cirrola
