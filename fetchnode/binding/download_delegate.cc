/*
 * Carries the engine's events over to the functions the script registered. Finish, cancel,
 * progress and log calls print on the calling thread, then post a closure that owns copies of its
 * values, so nothing the engine passed in is read later. Finish and progress ask DownloadQueue
 * about the task when the closure runs, not when the event arrives. createFile and getAPN bypass
 * the queue, since they must return a value to their caller.
 */
#include "download_delegate.h"

#include <cstdarg>
#include <iostream>

#include "download_delegate_v8.h"
#include "download_file_v8_handle.h"
#include "download_queue.h"
#include "log_line_format.h"

namespace fetchnode {

DownloadDelegate::DownloadDelegate(v8::Local<v8::Object> scriptObject)
    : m_scriptObject(cirrola::MakeSafePersistent(scriptObject)) {}

void DownloadDelegate::downloadFinish(const std::string& filePath, const std::string& taskID, int errCode,
                                      const std::string& errMsg) {
  std::cout << "DownloadDelegate::downloadFinish - filePath: " << filePath << ", taskID: " << taskID
            << ", errCode: " << errCode << std::endl;
  DownloadQueue::Get().Post([errCode, errMsg, filePath, taskID] {
    // A task the script stopped (or ended with fini) meanwhile hears nothing more.
    if (!DownloadQueue::Get().TaskSettled(taskID)) return;
    DownloadDelegateV8::DeliverFinish(errCode, errMsg, filePath, taskID);
  });
}

void DownloadDelegate::downloadCancelled(const std::string& taskID) {
  std::cout << "DownloadDelegate::downloadCancelled - " << taskID << std::endl;
  DownloadQueue::Get().Post([taskID] {
    // The result is ignored here: the cancel notice goes out either way, while a false result
    // holds back the finish notice.
    DownloadQueue::Get().TaskSettled(taskID);
    DownloadDelegateV8::DeliverCancelled(taskID);
  });
}

void DownloadDelegate::downloadProgress(const std::string& taskID, uint64_t total, uint64_t done, uint64_t speed,
                                        uint64_t exSpeed, uint64_t adSpeed) {
  std::cout << taskID << " " << total << " " << done << " " << speed << " " << exSpeed << " " << adSpeed
            << std::endl;
  const auto t = static_cast<int64_t>(total), d = static_cast<int64_t>(done), s = static_cast<int64_t>(speed),
             e = static_cast<int64_t>(exSpeed), a = static_cast<int64_t>(adSpeed);
  DownloadQueue::Get().Post([taskID, t, d, s, e, a] {
    // Progress still waiting in the queue when its task stops being live is dropped at this point.
    if (DownloadQueue::Get().IsLive(taskID)) DownloadDelegateV8::DeliverProgress(taskID, t, d, s, e, a);
  });
}

void DownloadDelegate::log(int level, const char* levelTag, const char*, const char* function, int line,
                           const char* thread, const char* format, ...) {
  va_list values;
  va_start(values, format);
  // The line must be built in full before va_end, because a queued closure could no longer read
  // the variable arguments. From here on only the finished string is used.
  std::string text = cirrola::FormatLogLine(level, levelTag, function, line, thread, format, values);
  va_end(values);
  std::cout << text << std::endl;
  DownloadQueue::Get().Post([text = std::move(text)] { DownloadDelegateV8::DeliverLog(text); });
}

kxDownloadFileHandle* DownloadDelegate::createFile(const std::string& path) {
  std::cout << "DownloadDelegate::createFile :" << path << std::endl;
  return new DownloadFileV8Handle(path);
}

uint32_t DownloadDelegate::getAPN() { return DownloadDelegateV8::QueryAPN(); }

}  // namespace fetchnode
