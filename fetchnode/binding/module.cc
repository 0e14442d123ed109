// Entry of the fetchnode add-on: registers the module record with the Node
// host while the library loads (after the add-on's event queue is made), then
// builds FetchKitV8 and DownloadDelegateV8 when a script first loads it.
#include <nan.h>
#include <node.h>

#include "addon_module.h"
#include "download_delegate_v8.h"
#include "download_queue.h"
#include "fetch_kit_v8.h"

namespace fetchnode {
namespace {

void InitFetchNode(v8::Local<v8::Object> exports) {
  FetchKitV8::Setup(exports);
  DownloadDelegateV8::Setup(exports);
}

// The queue is made while the library loads, before any engine thread exists.
const bool kQueueMadeAtLoad = (DownloadQueue::Get(), true);

}  // namespace
}  // namespace fetchnode

CIRROLA_ADDON_MODULE(fetchnode, fetchnode::InitFetchNode)
