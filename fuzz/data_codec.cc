// The typed-data codec: a compiled bag (".ovd", as files and the desktop
// client hand them over) read back into a bag, then written again and read
// once more. The input is the compiled bag.
#include <cstdint>
#include <cstring>

#include "mainstay/OVData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IOVBuffer* buffer = nullptr;
  IOVData* bag = nullptr;
  if (FAILED(Util::Data::CreateOVBuffer(&buffer)) || FAILED(Util::Data::CreateOVData(&bag))) abort();
  buffer->SetData(data, static_cast<UINT>(size));
  if (SUCCEEDED(Util::Data::RestoreFromBuffer(buffer, bag))) {
    // What was read writes out and reads back.
    IOVBuffer* again = nullptr;
    IOVData* copy = nullptr;
    if (FAILED(Util::Data::CreateOVBuffer(&again)) || FAILED(Util::Data::CreateOVData(&copy))) abort();
    if (FAILED(Util::Data::SaveToBuffer(bag, again)) || FAILED(Util::Data::RestoreFromBuffer(again, copy)))
      __builtin_trap();
    again->Release();
    copy->Release();
  }
  bag->Release();
  buffer->Release();
  return 0;
}
