// RESTfulFilekxImpl: the upload engine's view of one local source file. The
// engine gets it from the delegate's createFile with a JSON text whose
// "fileID" holds the path, and owns it until releaseFile.
//
// Thread ownership: engine threads. read() is serialised by the object's lock;
// open(), size() and close() take none, so the engine calls them from one
// thread at a time.
#ifndef LIFTNODE_CORE_RESTFUL_FILE_IMPL_H_
#define LIFTNODE_CORE_RESTFUL_FILE_IMPL_H_

#include <cstdint>
#include <mutex>
#include <string>

#include "sendcore/kx_restful_file.h"

namespace liftnode {

class RESTfulFilekxImpl final : public kxRESTfulFile {
 public:
  explicit RESTfulFilekxImpl(std::string description);
  ~RESTfulFilekxImpl() override;
  RESTfulFilekxImpl(const RESTfulFilekxImpl&) = delete;
  RESTfulFilekxImpl& operator=(const RESTfulFilekxImpl&) = delete;

  // 0 when open; else the system's error number (EINVAL for a description
  // that is not JSON, EISDIR for a folder).
  int32_t open() override;
  bool close() override;
  // 0, or the failure in the HRESULT form 0x8007xxxx of the error number.
  int32_t read(void* buffer, uint32_t& count, int64_t offset) override;
  uint64_t size() override;

  // The HRESULT form of a system error number.
  static int32_t ResultFromError(int error);

 private:
  const std::string description_;
  int fd_ = -1;
  std::mutex read_lock_;
};

}  // namespace liftnode

#endif  // LIFTNODE_CORE_RESTFUL_FILE_IMPL_H_
