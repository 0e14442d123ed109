// Safe box operations: access, content, disk password and verification codes.
#include <memory>
#include <utility>

#include "cirrolasdk/kx_cirrola_sdk.h"
#include "ops_passthrough.h"
#include "sdk_core.h"
