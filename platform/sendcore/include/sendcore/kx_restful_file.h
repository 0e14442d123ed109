// kxRESTfulFile: the source of one upload, supplied by the host through its
// delegate's createFile. The engine owns the object until it hands it back to
// the delegate's releaseFile.
//
// Thread ownership: used by one engine thread at a time; read() may be called
// from several engine threads at once.
#ifndef SENDCORE_KX_RESTFUL_FILE_H_
#define SENDCORE_KX_RESTFUL_FILE_H_

#include <cstdint>

#include "sendcore/sendcore_export.h"

class SENDCORE_EXPORT kxRESTfulFile {
 public:
  // 0 when the file is open (also when it was open already), else an error number.
  virtual int32_t open() = 0;
  // Closes the file when it is open; closing twice is harmless.
  virtual bool close() = 0;
  // Reads up to |count| bytes at |offset| into |buffer|; |count| comes back as
  // the number of bytes read (fewer at the end of the file). 0 on success.
  virtual int32_t read(void* buffer, uint32_t& count, int64_t offset) = 0;
  // The file's size, 0 when it cannot be read.
  virtual uint64_t size() = 0;
  virtual ~kxRESTfulFile() = default;
};

#endif  // SENDCORE_KX_RESTFUL_FILE_H_
