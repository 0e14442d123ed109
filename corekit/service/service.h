// IService: the interface every service object of the service manager
// offers. After IUnknown's three methods: Initialize (called once right
// after the object is created from its library) and Uninitialize (called by
// CServiceMgr::UnloadService).
#pragma once

#include "win/unknown.h"

// {529118BA-E7B4-400F-A49B-3A0F5BE54A2D}
inline constexpr IID IID_IService = {0x529118BA, 0xE7B4, 0x400F, {0xA4, 0x9B, 0x3A, 0x0F, 0x5B, 0xE5, 0x4A, 0x2D}};

struct IService : IUnknown {
  virtual HRESULT Initialize() = 0;
  virtual void Uninitialize() = 0;

 protected:
  ~IService() = default;
};
