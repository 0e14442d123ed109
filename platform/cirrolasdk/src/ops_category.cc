// Category file lists and the recent share list.
#include <memory>
#include <utility>

#include "cirrolasdk/kx_cirrola_sdk.h"
#include "ops_passthrough.h"
#include "sdk_core.h"
