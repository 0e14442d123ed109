// The configuration center is not part of this build yet: every answer is
// "no center", which the callers handle as the center being absent.
#include "corekit/exec/center_link.h"

namespace Kore {
namespace internal {

int CenterNotifyDelay(int* /*delayMs*/) { return 0; }
int CenterErrCodeInfo(int /*code*/, COVStringW& /*text*/) { return 0; }
int CenterGetLimits(CenterLimits* /*limits*/) { return 0; }

}  // namespace internal
}  // namespace Kore
