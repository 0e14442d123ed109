// The exports of libshellwatch over the shared notifier. The notifier is made
// while the library loads (no thread, no registration yet); its thread starts
// with the first export call and runs until the process ends.
#include "shellwatch.h"

#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "change_watch_entry.h"
#include "sh_change_notifier.h"
#include "thread_notifier_loop.h"

namespace {

using cirrola::ChangeWatchEntry;
using cirrola::CSHChangeNotifier;
using cirrola::ThreadNotifierLoop;

// Everything here but |started| belongs to the watch thread once it runs.
struct Library {
  ThreadNotifierLoop loop;
  CSHChangeNotifier notifier{&loop};
  ChangeWatchEntry entry{&notifier, ChangeWatchEntry::kWatchTimeoutMs};
  std::once_flag started;
};

// Never destroyed: the watch thread may run until the process ends.
Library& TheLibrary() {
  static Library* library = new Library;
  return *library;
}
const bool kMadeAtLoad = (TheLibrary(), true);

// Any thread: runs |task| on the watch thread, after every earlier call.
void OnWatchThread(std::function<void()> task) {
  Library& library = TheLibrary();
  std::call_once(library.started, [&library] { library.loop.Start(); });
  library.loop.Post(std::move(task));
}

std::string Copy(const char* text) { return text ? text : ""; }

}  // namespace

extern "C" {

void NotifyChangeStart(const char* path) {
  OnWatchThread([path = Copy(path)] { TheLibrary().entry.NotifyChangeStart(path.c_str()); });
}

void NotifyChangeEnd(const char* path) {
  OnWatchThread([path = Copy(path)] { TheLibrary().entry.NotifyChangeEnd(path.c_str()); });
}

void NotifyChangeTargetPath(ShellwatchPathCallback callback) {
  CSHChangeNotifier::PathCallback path_callback;
  if (callback)
    path_callback = [callback](const std::string& name, const std::string& folder) {
      callback(name.c_str(), folder.c_str());
    };
  OnWatchThread([path_callback = std::move(path_callback)] {
    TheLibrary().entry.NotifyChangeTargetPath(path_callback);
  });
}

void LogTrace(ShellwatchLogCallback callback) {
  CSHChangeNotifier::LogCallback log_callback;
  if (callback) log_callback = [callback](const std::string& line) { callback(line.c_str()); };
  OnWatchThread([log_callback = std::move(log_callback)] {
    TheLibrary().entry.LogTrace(log_callback);
  });
}

}  // extern "C"
