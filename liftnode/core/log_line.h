// liftnode's engine log lines: the shared rule of the add-ons (bridge/log_line.h).
#ifndef LIFTNODE_CORE_LOG_LINE_H_
#define LIFTNODE_CORE_LOG_LINE_H_

#include "log_line_format.h"

namespace liftnode {

using cirrola::FormatLogLine;
using cirrola::kLogBufferSize;

}  // namespace liftnode

#endif  // LIFTNODE_CORE_LOG_LINE_H_
