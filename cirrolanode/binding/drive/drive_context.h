// The values the drive methods store into a registered context (account
// number, team number, business type, cache path). The script context class
// implements this beside kxCirrolaSDKContext; a registered context that does
// not counts as no context for the setters.
//
// Thread ownership: written on the script thread (or the team-switch worker),
// read by the SDK on its threads; implementations lock.
#ifndef CIRROLANODE_BINDING_DRIVE_DRIVE_CONTEXT_H_
#define CIRROLANODE_BINDING_DRIVE_DRIVE_CONTEXT_H_

#include <cstdint>
#include <memory>
#include <string>

#include "cirrolasdk/kx_cirrola_sdk.h"

namespace cirrola {

class CirrolaContextValues {
 public:
  virtual ~CirrolaContextValues() = default;
  virtual int64_t accountNumber() = 0;
  virtual void setAccountNumber(int64_t uin) = 0;
  virtual void setTeamNumber(int64_t team) = 0;
  virtual void setBusinessType(int32_t type) = 0;
  virtual void setCachePathValue(const std::string& path) = 0;
};

// The registered context of |sdk| when it carries the values, else null.
inline std::shared_ptr<CirrolaContextValues> ContextValuesOf(kxCirrolaSDK* sdk) {
  return std::dynamic_pointer_cast<CirrolaContextValues>(sdk->getContext());
}

}  // namespace cirrola

#endif  // CIRROLANODE_BINDING_DRIVE_DRIVE_CONTEXT_H_
