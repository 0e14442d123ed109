// The desktop client's answer to one notification of the channel, handed to
// the notification's completion by shared reference.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace DerAdud {
namespace CirrolaIPC {

class IPCRspInterface {
 public:
  virtual ~IPCRspInterface() = default;
  // Name of the notification that was answered ("clientClosed", ...).
  virtual const std::string& GetName() const = 0;
  // The client's result code (0 when it accepted the notification).
  virtual int GetResult() const = 0;
};

// Runs on the channel's thread once the client has answered; an empty
// function asks for no answer handling.
using IPCRspCallback = std::function<void(std::shared_ptr<IPCRspInterface>)>;

}  // namespace CirrolaIPC
}  // namespace DerAdud
