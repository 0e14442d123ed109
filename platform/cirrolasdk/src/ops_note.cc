// Note operations: notes, note groups and the note recycle bin.
#include <memory>
#include <utility>

#include "cirrolasdk/kx_cirrola_sdk.h"
#include "ops_passthrough.h"
#include "sdk_core.h"
