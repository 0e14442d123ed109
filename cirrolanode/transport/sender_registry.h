// The process-wide request sender: replaced by each construction of a
// CirrolaContextV8, bound by its SetKlsSDK, read by the context's sendRequest.
// A caller keeps the shared reference for its call, so a sender replaced
// meanwhile stays valid until that call returns.
//
// Thread ownership: any thread; one process-wide lock, held only to read or
// replace the reference.
#ifndef CIRROLA_TRANSPORT_SENDER_REGISTRY_H_
#define CIRROLA_TRANSPORT_SENDER_REGISTRY_H_

#include <memory>

#include "sender_context.h"

namespace cirrola {

// The current sender; empty until the first ReplaceProcessSender.
std::shared_ptr<CSenderContext> ProcessSender();
// Installs a new sender without SDK and returns it; the old one is let go.
std::shared_ptr<CSenderContext> ReplaceProcessSender();
// Lets the sender go (the add-on is unloading).
void ReleaseProcessSender();

}  // namespace cirrola

#endif  // CIRROLA_TRANSPORT_SENDER_REGISTRY_H_
