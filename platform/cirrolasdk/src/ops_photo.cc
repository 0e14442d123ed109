// Photo library operations: photos, faces, places and image search.
#include <memory>
#include <utility>

#include "cirrolasdk/kx_cirrola_sdk.h"
#include "ops_passthrough.h"
#include "sdk_core.h"
