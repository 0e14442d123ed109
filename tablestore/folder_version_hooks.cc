/*
 * Holds the single registered hooks pointer in an atomic slot, where null means that no manager is
 * registered.
 */
#include "tablestore/folder_version_hooks.h"

#include <atomic>

namespace Kore {

namespace {
std::atomic<IFolderVersionHooks*> g_hooks{nullptr};
}

void SetFolderVersionHooks(IFolderVersionHooks* hooks) { g_hooks.store(hooks); }
IFolderVersionHooks* GetFolderVersionHooks() { return g_hooks.load(); }

}  // namespace Kore
