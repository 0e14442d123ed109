// The platform's application (event) service, service id
// {77742D36-D946-4D85-BE01-B37C2DBF1630}: Post hands an event id (or an
// application command number) and a bag to the listeners of that id. The
// library callers reach it through the host's object manager
// (Kore::GetService); a host makes one with Util::Core::CreateAppService.
#pragma once

#include "mainstay/OVData.h"

extern const GUID SID_OVAppService;  // {77742D36-D946-4D85-BE01-B37C2DBF1630}
extern const IID IID_IOVAppService;

struct IOVEventListener {
  // Called on the posting thread; the bag belongs to the poster.
  virtual void OnEvent(DWORD eventId, IOVData* params) = 0;

 protected:
  ~IOVEventListener() = default;
};

struct IOVAppService : IUnknown {
  // Calls every listener of eventId, in the order they were added. S_OK when
  // one listener or more got it, S_FALSE when none listens.
  virtual HRESULT Post(DWORD eventId, IOVData* params) = 0;
  virtual HRESULT AddListener(DWORD eventId, IOVEventListener* listener) = 0;
  virtual HRESULT RemoveListener(DWORD eventId, IOVEventListener* listener) = 0;
};

namespace Util {
namespace Core {
// A new application service with one reference for the caller.
HRESULT CreateAppService(IOVAppService** out);
}  // namespace Core
}  // namespace Util
