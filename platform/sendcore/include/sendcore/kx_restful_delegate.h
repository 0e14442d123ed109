// kxRESTfulDelegate: how the upload engine talks back to its host. The engine
// calls it from its own threads, several at once; the host must not block.
//
// Events of the engine:
//   notifyFirst(task, code, detail)   a task ended: code 0 with the service's
//                                     answer, an HTTP status of the service,
//                                     or one of RESTful::uploadError with a text.
//   notifySecond(task)                a task was stopped by stopTask or fini.
//   notifyThird(task, total, done, speed, sentThisRun, startOffset, speedMode)
//                                     progress of a task, in order; done grows.
//   notifyFifth(path, done, total)    progress of startCalcSHA.
//   notifySixth(path, digests, code, size)
//                                     result of startCalcSHA: SHA-1 then MD5.
//   queryZero(task, offset)           asked before each slice: milliseconds to
//                                     wait before sending it (0: go on).
//   log(...)                          one log line of the engine.
#ifndef SENDCORE_KX_RESTFUL_DELEGATE_H_
#define SENDCORE_KX_RESTFUL_DELEGATE_H_

#include <cstdint>
#include <string>
#include <vector>

#include "sendcore/kx_restful_file.h"
#include "sendcore/sendcore_export.h"

class SENDCORE_EXPORT kxRESTfulDelegate {
 public:
  virtual kxRESTfulFile* createFile(const std::string& description) = 0;
  virtual bool releaseFile(kxRESTfulFile* file) = 0;
  virtual void notifyFirst(const std::string& taskId, int32_t code, const std::string& detail) = 0;
  virtual void notifySecond(const std::string& taskId) = 0;
  virtual void notifyThird(const std::string& taskId, int64_t total, int64_t done, int64_t speed,
                           int64_t sentThisRun, int64_t startOffset, uint32_t speedMode) = 0;
  virtual void log(int level, const char* levelTag, const char* sourceFile, const char* function,
                   int line, const char* thread, const char* format, ...)
      __attribute__((format(printf, 8, 9))) = 0;
  virtual int32_t queryZero(const std::string& taskId, int64_t offset) = 0;
  virtual void notifyFifth(const std::string& path, int64_t done, int64_t total) = 0;
  virtual void notifySixth(const std::string& path, const std::vector<std::string>& digests,
                           int32_t code, uint64_t size) = 0;

 protected:
  // Hosts own their delegates through shared pointers of their own type.
  ~kxRESTfulDelegate() = default;
};

#endif  // SENDCORE_KX_RESTFUL_DELEGATE_H_
