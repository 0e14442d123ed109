// libshellwatch through its four C exports, loaded as a host loads it, over a
// temporary folder tree named by CIRROLA_WATCH_FOLDERS.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "shellwatch.h"
#include "temp_folder.h"

namespace {

// Collects what the callbacks deliver on the watch thread for the test thread to check. Both
// threads touch the data, so it is used under mutex, and each append notifies changed so that a
// waiting test looks again.
struct Seen {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> log;
  std::vector<std::string> paths;
  std::thread::id callback_thread;
};
// Never destroyed, because the watch thread runs until the process ends and may still call back
// while statics are torn down.
Seen& seen() {
  static Seen* s = new Seen;
  return *s;
}

void RecordLog(const char* line) {
  std::lock_guard<std::mutex> lock(seen().mutex);
  // push_back copies the text into a std::string, which is needed because the pointer is valid
  // only during the call.
  seen().log.push_back(line);
  seen().changed.notify_all();
}

void RecordPath(const std::string& tag, const char* name, const char* folder) {
  std::lock_guard<std::mutex> lock(seen().mutex);
  seen().paths.push_back(tag + "|" + name + "|" + folder);
  seen().callback_thread = std::this_thread::get_id();
  seen().changed.notify_all();
}
void FirstPath(const char* name, const char* folder) { RecordPath("first", name, folder); }
void SecondPath(const char* name, const char* folder) { RecordPath("second", name, folder); }

// Waits (bounded) for a log line; the exports run in call order on the watch
// thread, so a line logged by a later call means the earlier ones are done.
bool WaitForLog(const std::string& line, size_t times = 1) {
  std::unique_lock<std::mutex> lock(seen().mutex);
  // The predicate is checked before the first wait, so a line logged earlier counts at once; after
  // ten seconds without enough lines the result is false.
  return seen().changed.wait_for(lock, std::chrono::seconds(10), [&] {
    size_t n = 0;
    for (const std::string& l : seen().log) n += l == line;
    return n >= times;
  });
}
// NotifyChangeEnd, counted: each logs one "[INFO] Call NotifyChangeEnd" line
// (with RecordLog set), so waiting for the count waits for all calls before.
size_t g_ends = 0;
void End(const std::string& path) {
  ++g_ends;
  NotifyChangeEnd(path.c_str());
}
// Holds the test back until the watch thread has run everything posted so far. After one End the
// count here becomes 2, and the wait lasts until the second line is logged. RecordLog must be in
// place before the first counted End, or the log stays short of the count and the wait runs its
// full ten seconds.
void Barrier() {
  End("");  // no watch has the empty path: only the log line
  WaitForLog("[INFO] Call NotifyChangeEnd", g_ends);
}

bool WaitForPaths(size_t count) {
  std::unique_lock<std::mutex> lock(seen().mutex);
  return seen().changed.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return seen().paths.size() >= count; });
}

class Shellwatch : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to restart together with the log cleared below, because Barrier compares this count with
    // the lines in it.
    g_ends = 0;
    root_ = cirrola_testing::MakeTempFolder("shellwatch-");
    for (const char* dir : {"src", "src2", "Desktop", "Downloads"})
      std::filesystem::create_directories(root_ + "/" + dir);
    setenv("CIRROLA_WATCH_FOLDERS", (Path("Desktop") + ":" + Path("Downloads")).c_str(), 1);
    std::lock_guard<std::mutex> lock(seen().mutex);
    seen().log.clear();
    seen().paths.clear();
  }
  void TearDown() override {
    LogTrace(nullptr);
    std::filesystem::remove_all(root_);
  }
  std::string Path(const std::string& relative) const { return root_ + "/" + relative; }
  void Write(const std::string& relative, const std::string& content) {
    std::ofstream(Path(relative), std::ios::binary) << content;
  }
  bool Exists(const std::string& relative) const { return std::filesystem::exists(Path(relative)); }

  std::string root_;
};

TEST(ShellwatchExports, TheFourFunctionsAreExportedUnderTheirPlainNames) {
  // RTLD_NOLOAD loads nothing: it gives a handle only if the library is already in the process, so
  // the test looks at the copy that the other tests call.
  void* self = dlopen("libshellwatch.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(self, nullptr);
  for (const char* name : {"NotifyChangeStart", "NotifyChangeEnd", "NotifyChangeTargetPath", "LogTrace"})
    EXPECT_NE(dlsym(self, name), nullptr) << name;
  // The notifier's own classes stay inside.
  EXPECT_EQ(dlsym(self, "_ZN7cirrola17CSHChangeNotifierD1Ev"), nullptr);
  dlclose(self);
}

TEST_F(Shellwatch, StartWithoutPathCallbackWatchesNothing) {
  Write("src/a.txt", "a");
  // The library is one per process and keeps its callbacks between tests, so a path callback set
  // earlier is cleared first.
  NotifyChangeTargetPath(nullptr);
  LogTrace(nullptr);
  NotifyChangeStart(Path("src/a.txt").c_str());  // nothing logged, nothing fails
  LogTrace(RecordLog);
  NotifyChangeStart(Path("src/a.txt").c_str());
  // The start above logs the missing callback; this End and the one in Barrier log a line each,
  // which makes the three expected lines.
  End(Path("src/a.txt"));
  Barrier();
  std::lock_guard<std::mutex> lock(seen().mutex);
  EXPECT_EQ(seen().log, (std::vector<std::string>{"path callback has not been initialed",
                                                  "[INFO] Call NotifyChangeEnd",
                                                  "[INFO] Call NotifyChangeEnd"}));
  EXPECT_TRUE(Exists("src/a.txt"));  // never watched, so not deleted
}

TEST_F(Shellwatch, ALandingIsReportedInUtf8OnTheWatchThreadAndTheCopyDeleted) {
  const std::string name = "\xe6\x8a\xa5\xe5\x91\x8a.docx";  // 报告.docx
  Write("src/" + name, "placeholder 7f3a");
  Write("Desktop/" + name + ".keep", "unrelated");
  LogTrace(RecordLog);
  NotifyChangeTargetPath(FirstPath);
  NotifyChangeStart(Path("src/" + name).c_str());
  // The watch has to be running before the files appear, otherwise their creation could go
  // unnoticed.
  Barrier();
  // Same name, other content: left alone.
  Write("Downloads/" + name, "the user's own document");
  std::filesystem::copy_file(Path("src/" + name), Path("Desktop/" + name));
  ASSERT_TRUE(WaitForPaths(1));
  {
    // The scope gives the mutex back before End and Barrier: the log callback and WaitForLog need
    // it too.
    std::lock_guard<std::mutex> lock(seen().mutex);
    EXPECT_EQ(seen().paths, (std::vector<std::string>{"first|" + name + "|" + Path("Desktop")}));
    EXPECT_NE(seen().callback_thread, std::this_thread::get_id());
  }
  // The path is recorded inside the callback, which does not tell whether the copy is gone yet, so
  // the checks wait until a later call has run on the watch thread.
  End(Path("src/" + name));
  Barrier();
  EXPECT_FALSE(Exists("Desktop/" + name));
  EXPECT_TRUE(Exists("Downloads/" + name));
  EXPECT_FALSE(Exists("src/" + name));
}

TEST_F(Shellwatch, RepeatedStartKeepsOneWatchAndRunningWatchesKeepTheirCallback) {
  Write("src/one.txt", "one");
  Write("src/two.txt", "two");
  LogTrace(RecordLog);
  NotifyChangeTargetPath(FirstPath);
  NotifyChangeStart(Path("src/one.txt").c_str());
  NotifyChangeStart(Path("src/one.txt").c_str());
  NotifyChangeTargetPath(SecondPath);
  NotifyChangeStart(Path("src/two.txt").c_str());
  Barrier();
  {
    std::lock_guard<std::mutex> lock(seen().mutex);
    size_t repeats = 0;
    for (const std::string& l : seen().log) repeats += l == "[WARNING] repeat add monitor file";
    EXPECT_EQ(repeats, 1u);
  }
  // The two ways a landing can match: the rename brings the same file, the copy a new file of
  // equal size and content.
  std::filesystem::rename(Path("src/one.txt"), Path("Downloads/one.txt"));
  std::filesystem::copy_file(Path("src/two.txt"), Path("Desktop/two.txt"));
  ASSERT_TRUE(WaitForPaths(2));
  {
    std::lock_guard<std::mutex> lock(seen().mutex);
    std::vector<std::string> paths = seen().paths;
    // The landings happen in different folders and may be reported in either order.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"first|one.txt|" + Path("Downloads"),
                                               "second|two.txt|" + Path("Desktop")}));
  }
  // Ending a path that is not watched deletes nothing.
  Write("src/other.txt", "keep");
  End(Path("src/other.txt"));
  End(Path("src/one.txt"));
  End(Path("src/two.txt"));
  Barrier();
  EXPECT_TRUE(Exists("src/other.txt"));
  EXPECT_FALSE(Exists("src/two.txt"));
}

}  // namespace
