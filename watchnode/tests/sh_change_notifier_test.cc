// The shell change notifier over real inotify in a temporary folder tree, with
// a hand-driven clock for the time-outs.
#include "sh_change_notifier.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "test_support.h"

namespace cirrola {
namespace {

using testing_support::CopyFile;
using testing_support::Exists;
using testing_support::ManualLoop;
using testing_support::ReadFile;
using testing_support::TempTree;
using testing_support::WriteFile;

// One call of a path callback. The tag tells whose callback it was, and an empty folder stands for
// a time-out.
struct Landing {
  std::string tag, name, folder;
  bool operator==(const Landing& o) const {
    return tag == o.tag && name == o.name && folder == o.folder;
  }
};

// gtest finds this operator and prints readable fields when a comparison of landings fails,
// instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Landing& l) {
  return out << "{" << l.tag << ", " << l.name << ", " << l.folder << "}";
}

// Desktop and Downloads are watched with their subfolders, home on its own level only. Tests keep
// placeholders in src, src2 or elsewhere, outside these roots, so that making one is no landing.
// tree_ and loop_ are declared before notifier_ because it uses both: they are built before it and
// destroyed after it.
class NotifierTest : public ::testing::Test {
 protected:
  NotifierTest()
      : notifier_(&loop_, [this] {
          return std::vector<WatchRoot>{{tree_("Desktop"), true}, {tree_("Downloads"), true},
                                        {tree_("home"), false}};
        }) {
    notifier_.SetLogCallback([this](const std::string& line) { log_.push_back(line); });
  }

  // The tag is captured by value, since the callback is kept by the watch and called long after
  // the argument is gone.
  CSHChangeNotifier::PathCallback Recorder(const std::string& tag) {
    return [this, tag](const std::string& name, const std::string& folder) {
      landings_.push_back({tag, name, folder});
    };
  }

  // A placeholder with a marker of its own as content.
  std::string Placeholder(const std::string& relative, const std::string& marker) {
    std::string path = tree_(relative);
    WriteFile(path, "cirrola-placeholder " + marker);
    return path;
  }

  // Searches the whole log, for lines whose position among the others does not matter.
  bool Logged(const std::string& line) const {
    for (const std::string& l : log_)
      if (l == line) return true;
    return false;
  }

  TempTree tree_;
  ManualLoop loop_;
  CSHChangeNotifier notifier_;
  std::vector<std::string> log_;
  std::vector<Landing> landings_;
};

// The edge cases are a file directly under the root, whose folder is "/" and not empty; a bare
// name, whose folder is empty; and a trailing slash, which gives an empty name. Multibyte names
// pass through byte for byte.
TEST(NotifierPaths, FileNameAndFolder) {
  struct Case {
    const char* path;
    const char* name;
    const char* folder;
  } cases[] = {
      {"/home/u/Desktop/a.txt", "a.txt", "/home/u/Desktop"},
      {"/a.txt", "a.txt", "/"},
      {"a.txt", "a.txt", ""},
      {"/dir/", "", "/dir"},
      {"/x/\xe6\x8a\xa5\xe5\x91\x8a.txt", "\xe6\x8a\xa5\xe5\x91\x8a.txt", "/x"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CSHChangeNotifier::FileNameOf(c.path), c.name) << c.path;
    EXPECT_EQ(CSHChangeNotifier::FolderOf(c.path), c.folder) << c.path;
  }
}

// A return value of 1 means the watch was added and the notifier is registered. The logged count
// leaves out the watch being added, so the first add logs 0 and the second 1, while
// monitor_index() goes from 101 to 102.
TEST_F(NotifierTest, FirstAddRegistersArmsItsTimeOutAndLogsTheItemCount) {
  std::string a = Placeholder("src/a.txt", "a");
  EXPECT_EQ(notifier_.AddMonitorFile(a, Recorder("a"), 120000), 1);
  EXPECT_TRUE(notifier_.registered());
  EXPECT_EQ(notifier_.monitor_index(), 101);
  EXPECT_TRUE(loop_.armed());
  EXPECT_EQ(loop_.due_in(), 120000u);
  ASSERT_FALSE(log_.empty());
  EXPECT_EQ(log_[0], "[WARNING]  0 items in monitor,if this isnot right,check your code!!!");
  Placeholder("src/b.txt", "b");
  notifier_.AddMonitorFile(tree_("src/b.txt"), Recorder("b"), 120000);
  EXPECT_EQ(log_.back(), "[WARNING]  1 items in monitor,if this isnot right,check your code!!!");
  EXPECT_EQ(notifier_.monitor_index(), 102);
}

// The first add is due at 1000 ms. The repeat comes at 400 and returns 0; had it restarted the
// time-out, nothing would be reported before 1400. The landing seen at 400 + 600 also carries the
// first callback's tag.
TEST_F(NotifierTest, RepeatedAddKeepsTheFirstWatchAndItsTimeOut) {
  std::string a = Placeholder("src/a.txt", "a");
  ASSERT_EQ(notifier_.AddMonitorFile(a, Recorder("first"), 1000), 1);
  loop_.Advance(400);
  EXPECT_EQ(notifier_.AddMonitorFile(a, Recorder("second"), 1000), 0);
  EXPECT_EQ(log_.back(), "[WARNING] repeat add monitor file");
  EXPECT_EQ(notifier_.watch_count(), 1u);
  EXPECT_EQ(notifier_.monitor_index(), 101);
  loop_.Advance(600);  // the first add's time-out, not restarted
  EXPECT_EQ(landings_, (std::vector<Landing>{{"first", "a.txt", ""}}));
}

// A landing does not end the watch: the copy is deleted, but the source placeholder stays so that
// it can be dropped again.
TEST_F(NotifierTest, CopiedPlaceholderIsReportedWithItsFolderAndTheCopyDeleted) {
  std::string a = Placeholder("src/report.txt", "id-1");
  ASSERT_EQ(notifier_.AddMonitorFile(a, Recorder("a"), 120000), 1);
  CopyFile(a, tree_("Desktop/report.txt"));
  loop_.Pump();
  EXPECT_EQ(landings_, (std::vector<Landing>{{"a", "report.txt", tree_("Desktop")}}));
  EXPECT_FALSE(Exists(tree_("Desktop/report.txt")));
  EXPECT_TRUE(Exists(a));
  EXPECT_EQ(notifier_.watch_count(), 1u);  // the watch goes on
  EXPECT_TRUE(Logged("[INFO] get shell changed file " + tree_("Desktop/report.txt")));
  EXPECT_TRUE(Logged("[INFO] get shell changed path " + tree_("Desktop")));

  // A second drop of the same file into another folder reports again.
  CopyFile(a, tree_("home/report.txt"));
  // The clock has not been advanced since the first landing. The second one still counts because
  // its folder differs, so it is no repeat of the same item.
  loop_.Pump();
  ASSERT_EQ(landings_.size(), 2u);
  EXPECT_EQ(landings_[1], (Landing{"a", "report.txt", tree_("home")}));
}

// After the rename nothing is left at the source path, so the notifier has to recognise the
// placeholder without the original file to compare with.
TEST_F(NotifierTest, MovedPlaceholderIsReportedAndRemovedFromWhereItLanded) {
  std::string a = Placeholder("src/moved.bin", "id-2");
  ASSERT_EQ(notifier_.AddMonitorFile(a, Recorder("a"), 120000), 1);
  ASSERT_EQ(rename(a.c_str(), tree_("Downloads/moved.bin").c_str()), 0);
  loop_.Pump();
  EXPECT_EQ(landings_, (std::vector<Landing>{{"a", "moved.bin", tree_("Downloads")}}));
  EXPECT_FALSE(Exists(tree_("Downloads/moved.bin")));
}

TEST_F(NotifierTest, AFileMadeLaterWhereAMovedPlaceholderLandedIsKept) {
  // The host learns the landing and puts the real file there. The moved
  // placeholder was deleted, and the file system may give its inode number to
  // that new file: it is no copy all the same. A few rounds, as the reuse is
  // the file system's choice.
  for (int round = 0; round < 8; ++round) {
    const std::string name = "real" + std::to_string(round) + ".txt";
    std::string a = Placeholder("src/" + name, "id-" + std::to_string(round));
    ASSERT_EQ(notifier_.AddMonitorFile(a, Recorder("a"), 120000), 1);
    ASSERT_EQ(rename(a.c_str(), tree_("Desktop/" + name).c_str()), 0);
    loop_.Pump();
    ASSERT_EQ(landings_.size(), 1u) << round;
    ASSERT_FALSE(Exists(tree_("Desktop/" + name)));
    // Steps past the repeat window; otherwise the new file could be passed over merely as a repeat
    // and the test would prove nothing about inode reuse.
    loop_.Advance(CSHChangeNotifier::kRepeatWindowMs + 1);
    WriteFile(tree_("Desktop/" + name), "the real file, downloaded");
    loop_.Pump();
    EXPECT_EQ(landings_.size(), 1u) << round;
    EXPECT_EQ(ReadFile(tree_("Desktop/" + name)), "the real file, downloaded") << round;
    // Ends this round's watch and empties the record, so the next round again expects exactly one
    // landing.
    notifier_.RemoveMonitorFile(a);
    landings_.clear();
  }
}

// A matching name is not enough to be taken for the placeholder. The first case has the same
// length as the original and differs only in its last four characters, so comparing sizes would
// not tell them apart; the others are longer and empty.
TEST_F(NotifierTest, UnrelatedFilesOfTheSameNameAreLeftAlone) {
  std::string a = Placeholder("src/notes.txt", "marker-AAAA");
  ASSERT_EQ(notifier_.AddMonitorFile(a, Recorder("a"), 120000), 1);
  struct Case {
    const char* where;
    std::string content;
  } cases[] = {
      {"Desktop/notes.txt", "cirrola-placeholder marker-BBBB"},  // same size, other marker
      {"Downloads/notes.txt", "my own notes, much longer than the placeholder"},
      {"home/notes.txt", ""},
  };
  for (const Case& c : cases) {
    WriteFile(tree_(c.where), c.content);
    loop_.Pump();
    EXPECT_TRUE(Exists(tree_(c.where))) << c.where;
    EXPECT_EQ(ReadFile(tree_(c.where)), c.content) << c.where;
  }
  // Moved in from elsewhere, too.
  WriteFile(tree_("elsewhere/notes.txt"), "something else entirely");
  // Arrives by rename, as a moved placeholder would, so the move alone must not count as proof
  // either.
  ASSERT_EQ(rename(tree_("elsewhere/notes.txt").c_str(), tree_("Desktop/notes.txt").c_str()), 0);
  loop_.Pump();
  EXPECT_EQ(ReadFile(tree_("Desktop/notes.txt")), "something else entirely");
  EXPECT_TRUE(landings_.empty());
  EXPECT_EQ(notifier_.watch_count(), 1u);
}

// The content is an exact copy, so the different case of the name is the one thing that keeps this
// file from being reported and deleted.
TEST_F(NotifierTest, FileNamesCompareCaseSensitively) {
  std::string a = Placeholder("src/a.txt", "x");
  ASSERT_EQ(notifier_.AddMonitorFile(a, Recorder("a"), 120000), 1);
  CopyFile(a, tree_("Desktop/A.txt"));
  loop_.Pump();
  EXPECT_TRUE(landings_.empty());
  EXPECT_TRUE(Exists(tree_("Desktop/A.txt")));
}

// Both markers have 12 characters, so neither name nor size can decide between the watches. The
// second one must win by content, although the first was added earlier.
TEST_F(NotifierTest, SameNameInTwoWatchesGoesToTheOneItIsACopyOf) {
  std::string first = Placeholder("src/same.txt", "first-marker");
  std::string second = Placeholder("src2/same.txt", "secnd-marker");
  ASSERT_EQ(notifier_.AddMonitorFile(first, Recorder("first"), 120000), 1);
  ASSERT_EQ(notifier_.AddMonitorFile(second, Recorder("second"), 120000), 1);
  CopyFile(second, tree_("Desktop/same.txt"));
  loop_.Pump();
  EXPECT_EQ(landings_, (std::vector<Landing>{{"second", "same.txt", tree_("Desktop")}}));
}

TEST_F(NotifierTest, SeveralWatchesAtOnceEachLearnsItsOwnFolder) {
  std::vector<std::pair<std::string, std::string>> drops = {
      {"one.txt", "Desktop"}, {"two.txt", "Downloads"}, {"three.txt", "home"}, {"four.txt", "Desktop"}};
  for (auto& [name, folder] : drops)
    ASSERT_EQ(notifier_.AddMonitorFile(Placeholder("src/" + name, name), Recorder(name), 120000), 1);
  // All dropped before the loop looks: two of them into one folder at once.
  for (auto& [name, folder] : drops) CopyFile(tree_("src/" + name), tree_(folder + "/" + name));
  loop_.Pump();
  std::vector<Landing> expected;
  for (auto& [name, folder] : drops) expected.push_back({name, name, tree_(folder)});
  // Landings are expected in the order of the drops, even though they wait together and go to
  // different folders.
  EXPECT_EQ(landings_, expected);
  for (auto& [name, folder] : drops) EXPECT_FALSE(Exists(tree_(folder + "/" + name)));
}

// The time-outs fall at 1000 for a, 300 + 1000 = 1300 for b and 300 + 5000 = 5300 for c. The clock
// stops at each of these, so the loop's single timer has to be set again for the next watch each
// time. After the last one the notifier unregisters and the timer is off.
TEST_F(NotifierTest, EachWatchTimesOutAfterItsOwnTimeOut) {
  std::string a = Placeholder("src/a.txt", "a");
  std::string b = Placeholder("src/b.txt", "b");
  std::string c = Placeholder("src/c.txt", "c");
  ASSERT_EQ(notifier_.AddMonitorFile(a, Recorder("a"), 1000), 1);
  loop_.Advance(300);
  ASSERT_EQ(notifier_.AddMonitorFile(b, Recorder("b"), 1000), 1);
  ASSERT_EQ(notifier_.AddMonitorFile(c, Recorder("c"), 5000), 1);
  loop_.Advance(700);  // a's time is up; b and c go on
  EXPECT_EQ(landings_, (std::vector<Landing>{{"a", "a.txt", ""}}));
  EXPECT_FALSE(Exists(a));
  EXPECT_TRUE(Exists(b));
  EXPECT_EQ(notifier_.watch_count(), 2u);
  EXPECT_TRUE(notifier_.registered());
  loop_.Advance(300);
  EXPECT_EQ(landings_.back(), (Landing{"b", "b.txt", ""}));
  EXPECT_FALSE(Exists(b));
  EXPECT_TRUE(Exists(c));
  loop_.Advance(4000);
  EXPECT_EQ(landings_.back(), (Landing{"c", "c.txt", ""}));
  EXPECT_EQ(notifier_.watch_count(), 0u);
  EXPECT_FALSE(notifier_.registered());
  EXPECT_FALSE(loop_.armed());
}

// A time-out has to find its watch by the full path. Looking it up by file name could call the
// other callback and delete the wrong placeholder.
TEST_F(NotifierTest, TimeOutReportsToItsOwnWatchEvenWhenAnotherHasTheSameName) {
  std::string early = Placeholder("src/same.txt", "early");
  std::string late = Placeholder("src2/same.txt", "late!");
  // "src/same.txt" sorts first, but it is the later watch that times out first.
  ASSERT_EQ(notifier_.AddMonitorFile(late, Recorder("late"), 500), 1);
  ASSERT_EQ(notifier_.AddMonitorFile(early, Recorder("early"), 5000), 1);
  loop_.Advance(500);
  EXPECT_EQ(landings_, (std::vector<Landing>{{"late", "same.txt", ""}}));
  EXPECT_FALSE(Exists(late));
  EXPECT_TRUE(Exists(early));
}

// Ending a watch deletes its placeholder without calling the callback, which is reserved for
// landings and time-outs.
TEST_F(NotifierTest, EndingTheLastWatchUnregistersAndDisarms) {
  std::string a = Placeholder("src/a.txt", "a");
  ASSERT_EQ(notifier_.AddMonitorFile(a, Recorder("a"), 1000), 1);
  EXPECT_EQ(notifier_.RemoveMonitorFile(a), 1);
  EXPECT_FALSE(Exists(a));
  EXPECT_FALSE(notifier_.registered());
  EXPECT_FALSE(loop_.armed());
  // Goes well past the 1000 ms the ended watch had, to show that no late time-out is reported.
  loop_.Advance(5000);
  EXPECT_TRUE(landings_.empty());
  // The next add registers anew.
  std::string b = Placeholder("src/b.txt", "b");
  EXPECT_EQ(notifier_.AddMonitorFile(b, Recorder("b"), 1000), 1);
  EXPECT_TRUE(notifier_.registered());
}

// Since ending a watch deletes the file at its path, an unknown path must return 0 before anything
// is touched. Otherwise a wrong argument would remove a file that was never watched.
TEST_F(NotifierTest, EndingAPathThatIsNotWatchedLeavesTheFileAlone) {
  std::string a = Placeholder("src/a.txt", "a");
  std::string other = Placeholder("src/other.txt", "keep me");
  ASSERT_EQ(notifier_.AddMonitorFile(a, Recorder("a"), 1000), 1);
  EXPECT_EQ(notifier_.RemoveMonitorFile(other), 0);
  EXPECT_TRUE(Exists(other));
  EXPECT_EQ(notifier_.watch_count(), 1u);
  EXPECT_TRUE(notifier_.registered());
}

// The callback changes the set of watches while the notifier is still delivering the landing.
// Delivery must not rely on the watch it started from: the copy still has to be deleted after that
// watch is gone, and the watch added inside the callback must work.
TEST_F(NotifierTest, CallbackMayEndItsOwnWatchAndStartAnother) {
  std::string a = Placeholder("src/a.txt", "a");
  std::string b = Placeholder("src/b.txt", "b");
  ASSERT_EQ(notifier_.AddMonitorFile(
                a,
                [&](const std::string& name, const std::string& folder) {
                  landings_.push_back({"a", name, folder});
                  notifier_.RemoveMonitorFile(a);
                  notifier_.AddMonitorFile(b, Recorder("b"), 1000);
                },
                1000),
            1);
  CopyFile(a, tree_("Desktop/a.txt"));
  loop_.Pump();
  EXPECT_EQ(landings_, (std::vector<Landing>{{"a", "a.txt", tree_("Desktop")}}));
  EXPECT_FALSE(Exists(tree_("Desktop/a.txt")));
  EXPECT_FALSE(Exists(a));
  EXPECT_EQ(notifier_.watch_count(), 1u);
  EXPECT_TRUE(notifier_.registered());
  CopyFile(b, tree_("Downloads/b.txt"));
  loop_.Pump();
  EXPECT_EQ(landings_.back(), (Landing{"b", "b.txt", tree_("Downloads")}));
}

// By the time the callback returns, the path may hold a different file. Only the recognised copy
// may be deleted, not whatever is then found under its name.
TEST_F(NotifierTest, AFileTheCallbackPutsInPlaceOfTheCopyIsKept) {
  std::string a = Placeholder("src/a.txt", "a");
  ASSERT_EQ(notifier_.AddMonitorFile(
                a,
                [&](const std::string& name, const std::string& folder) {
                  // The client writes the real file where the copy landed.
                  std::string landed = folder + "/" + name;
                  // The result is not checked, so the test holds whether or not the copy is still
                  // there when the callback runs.
                  unlink(landed.c_str());
                  WriteFile(landed, "the real content");
                },
                1000),
            1);
  CopyFile(a, tree_("Desktop/a.txt"));
  loop_.Pump();
  EXPECT_EQ(ReadFile(tree_("Desktop/a.txt")), "the real content");
}

TEST_F(NotifierTest, FoldersMadeAfterRegisteringAreWatchedToo) {
  std::string a = Placeholder("src/deep.txt", "deep");
  ASSERT_EQ(notifier_.AddMonitorFile(a, Recorder("a"), 120000), 1);
  std::filesystem::create_directories(tree_("Desktop/new/inner"));
  // An inotify watch covers a single directory, not the tree below it. This round lets the
  // notifier add watches for the new folders before the file is copied into the inner one.
  loop_.Pump();
  CopyFile(a, tree_("Desktop/new/inner/deep.txt"));
  loop_.Pump();
  EXPECT_EQ(landings_, (std::vector<Landing>{{"a", "deep.txt", tree_("Desktop/new/inner")}}));
  // The home folder is watched on its own level only.
  std::filesystem::create_directories(tree_("home/sub"));
  loop_.Pump();
  CopyFile(a, tree_("home/sub/deep.txt"));
  loop_.Pump();
  // Still the one landing from Desktop: the copy in home/sub lies below a root that is not
  // recursive.
  EXPECT_EQ(landings_.size(), 1u);
  EXPECT_TRUE(Exists(tree_("home/sub/deep.txt")));
}

// An inotify watch stays with the directory when it is renamed, so events keep coming while a
// remembered path would be out of date. The cases build on each other, each starting where the
// previous one left the folder, and the reported folder must be the new name each time.
TEST_F(NotifierTest, FoldersRenamedOrMovedWithinTheTreeStayWatchedUnderTheirNewNames) {
  std::string a = Placeholder("src/renamed.txt", "renamed");
  ASSERT_EQ(notifier_.AddMonitorFile(a, Recorder("a"), 120000), 1);
  std::filesystem::create_directories(tree_("Desktop/old/inner"));
  std::filesystem::create_directories(tree_("Downloads/deeper"));
  loop_.Pump();
  struct Case {
    const char* from;
    const char* to;
  } cases[] = {
      {"Desktop/old", "Desktop/new"},               // renamed in place
      {"Desktop/new", "Downloads/deeper/new"},      // into another root, one level down
      {"Downloads/deeper/new", "Desktop/new"},      // and back up
      {"Desktop/new/inner", "Desktop/inner"},       // a subfolder out of its parent
  };
  for (const Case& c : cases) {
    ASSERT_EQ(rename(tree_(c.from).c_str(), tree_(c.to).c_str()), 0) << c.to;
    loop_.Pump();
    for (const std::string& folder : {tree_(c.to), tree_(std::string(c.to) + "/inner")}) {
      // The last case moves inner itself, so there is no Desktop/inner/inner to try.
      if (!std::filesystem::is_directory(folder)) continue;
      landings_.clear();
      CopyFile(a, folder + "/renamed.txt");
      loop_.Pump();
      EXPECT_EQ(landings_, (std::vector<Landing>{{"a", "renamed.txt", folder}})) << c.from << " -> " << c.to;
    }
  }
}

// The name already matches after the first part, but the content is only a prefix of the
// placeholder. Nothing may be reported or deleted until the writer has closed the file, which
// happens at the end of the block.
TEST_F(NotifierTest, ACopyIsTakenWhenItIsComplete) {
  std::string a = Placeholder("src/slow.txt", "written in two steps");
  ASSERT_EQ(notifier_.AddMonitorFile(a, Recorder("a"), 120000), 1);
  std::string target = tree_("Desktop/slow.txt");
  {
    std::ofstream out(target, std::ios::binary);
    out << "cirrola-placeholder ";
    out.flush();
    loop_.Pump();  // created, not yet complete
    EXPECT_TRUE(landings_.empty());
    out << "written in two steps";
  }
  loop_.Pump();
  EXPECT_EQ(landings_, (std::vector<Landing>{{"a", "slow.txt", tree_("Desktop")}}));
  EXPECT_FALSE(Exists(target));
}

// The name mixes three-byte and four-byte UTF-8 sequences with a space and must come back with
// exactly the same bytes.
TEST_F(NotifierTest, NamesOutsideAsciiReachTheCallbackAsUtf8) {
  const std::string name = "\xe6\x8a\xa5\xe5\x91\x8a \xf0\x9f\x93\x84.txt";  // 报告 📄.txt
  std::string a = Placeholder("src/" + name, "cjk");
  ASSERT_EQ(notifier_.AddMonitorFile(a, Recorder("a"), 120000), 1);
  CopyFile(a, tree_("Downloads/" + name));
  loop_.Pump();
  EXPECT_EQ(landings_, (std::vector<Landing>{{"a", name, tree_("Downloads")}}));
}

// A repeat just inside the window is ignored and its file left in place. One millisecond later, at
// exactly kRepeatWindowMs after the first landing, the same item counts as a new one. The ignored
// notification therefore did not restart the window.
TEST_F(NotifierTest, TheSameLandingReportedTwiceWithinTheRepeatWindowCountsOnce) {
  std::string a = Placeholder("src/a.txt", "a");
  ASSERT_EQ(notifier_.AddMonitorFile(a, Recorder("a"), 120000), 1);
  std::string landed = tree_("Desktop/a.txt");
  std::string keep = tree_("elsewhere/a.txt");
  CopyFile(a, keep);
  // Fed directly: the same item announced again right after its landing.
  ASSERT_EQ(link(keep.c_str(), landed.c_str()), 0);
  notifier_.OnShellNotify(landed);
  EXPECT_FALSE(Exists(landed));
  ASSERT_EQ(link(keep.c_str(), landed.c_str()), 0);
  loop_.Advance(CSHChangeNotifier::kRepeatWindowMs - 1);
  notifier_.OnShellNotify(landed);
  EXPECT_EQ(landings_.size(), 1u);
  EXPECT_TRUE(Exists(landed));
  loop_.Advance(1);
  notifier_.OnShellNotify(landed);
  EXPECT_EQ(landings_.size(), 2u);
  EXPECT_FALSE(Exists(landed));
}

// The "changed file" line is written for each notification, before the item is examined. The
// "changed path" line belongs to a recognised landing and must be absent for a file that does not
// exist.
TEST_F(NotifierTest, FedNotificationsOfItemsThatAreGoneAreDropped) {
  std::string a = Placeholder("src/a.txt", "a");
  ASSERT_EQ(notifier_.AddMonitorFile(a, Recorder("a"), 120000), 1);
  notifier_.OnShellNotify(tree_("Desktop/a.txt"));
  EXPECT_TRUE(landings_.empty());
  EXPECT_TRUE(Logged("[INFO] get shell changed file " + tree_("Desktop/a.txt")));
  EXPECT_FALSE(Logged("[INFO] get shell changed path " + tree_("Desktop")));
}

// Here the source lies inside a watched folder and naturally matches its own name and content.
// Taking it for a landing would delete the placeholder that the watch depends on.
TEST_F(NotifierTest, ThePlaceholderItselfIsNeverTakenForALanding) {
  std::string a = Placeholder("Desktop/self.txt", "self");
  ASSERT_EQ(notifier_.AddMonitorFile(a, Recorder("a"), 120000), 1);
  notifier_.OnShellNotify(a);
  EXPECT_TRUE(landings_.empty());
  EXPECT_TRUE(Exists(a));
}

// A failed registration makes AddMonitorFile() return 0, yet the watch is kept: watch_count() is 1
// and RemoveMonitorFile() still finds it. An empty list of roots and a list whose folders cannot
// be watched are told apart by the log line.
TEST(NotifierRegistration, WithoutFoldersTheWatchStaysUnregistered) {
  TempTree tree;
  ManualLoop loop;
  std::vector<std::string> log;
  struct Case {
    std::vector<WatchRoot> roots;
    const char* line;
  } cases[] = {
      {{}, "SHGetSpecialFolderLocation Failed"},
      {{{tree("missing"), true}}, "SHChangeNotifyRegister Failed, m_ulNotifyId is 0"},
  };
  for (const Case& c : cases) {
    CSHChangeNotifier notifier(&loop, [&] { return c.roots; });
    notifier.SetLogCallback([&](const std::string& line) { log.push_back(line); });
    // Written anew in each round, because ending the watch deletes it.
    WriteFile(tree("src/a.txt"), "a");
    EXPECT_EQ(notifier.AddMonitorFile(tree("src/a.txt"), nullptr, 1000), 0);
    EXPECT_EQ(log.back(), c.line);
    EXPECT_FALSE(notifier.registered());
    EXPECT_EQ(notifier.watch_count(), 1u);
    EXPECT_EQ(notifier.RemoveMonitorFile(tree("src/a.txt")), 1);
    EXPECT_EQ(notifier.watch_count(), 0u);
  }
  // A loop that cannot watch the descriptor.
  loop.set_fail_watch(true);
  // The folder exists this time, but the loop refuses the descriptor. Notifications could not
  // arrive, so this is reported in the same way as a failed registration.
  CSHChangeNotifier notifier(&loop, [&] { return std::vector<WatchRoot>{{tree("Desktop"), true}}; });
  notifier.SetLogCallback([&](const std::string& line) { log.push_back(line); });
  EXPECT_EQ(notifier.AddMonitorFile(tree("src/a.txt"), nullptr, 1000), 0);
  EXPECT_EQ(log.back(), "SHChangeNotifyRegister Failed, m_ulNotifyId is 0");
}

}  // namespace
}  // namespace cirrola
