// Note methods: notes, note groups and the note recycle bin.
#include "drive_method.h"

namespace cirrola {
namespace drive {

std::vector<DriveMethod> NoteMethods() {
  return {};
}

}  // namespace drive
}  // namespace cirrola
