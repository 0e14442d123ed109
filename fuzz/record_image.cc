// Corekit's record images of file entries, as the desktop client and the
// store hand them over: the base image (the front of a longer image read)
// and the extended image (wanted exactly), then written again and read
// back. The input is the image.
#include <cstdint>

#include "corekit/records/file_entry.h"
#include "mainstay/OVData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IOVBuffer* buffer = nullptr;
  if (FAILED(Util::Data::CreateOVBuffer(&buffer))) abort();
  buffer->SetData(data, static_cast<UINT>(size));
  _FileEntry base, extended;
  const int base_ok = base.DecodeFromBSTR(buffer);
  const int ext_ok = extended.DecodeFromBSTREx(buffer);
  IOVBuffer* again = nullptr;
  if (FAILED(Util::Data::CreateOVBuffer(&again))) abort();
  if (base_ok && base.EncodeToOVBuffer(again)) {
    _FileEntry back;
    if (!back.DecodeFromBSTR(again)) __builtin_trap();
  }
  if (ext_ok && extended.EncodeToOVBufferEx(again)) {
    _FileEntry back;
    if (!back.DecodeFromBSTREx(again)) __builtin_trap();
  }
  again->Release();
  buffer->Release();
  return 0;
}
