// Security ids, the process token, descriptor texts, the access check, and
// folders, files, sockets and named events made under a descriptor, checked
// against processes of this session, of another session and (when the test
// runs as root and can switch) of another user.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "run_helper.h"
#include "test_env.h"
#include "win/security.h"
#include "win/utf.h"

namespace {

constexpr uid_t kNobody = 65534;

// The logon session number, read here the way the stand-in documents it.
DWORD ExpectedSession() {
  std::ifstream in("/proc/self/sessionid");
  unsigned long long audit = 0;
  if (in >> audit && audit != 0xFFFFFFFFull) return static_cast<DWORD>(audit);
  return static_cast<DWORD>(getsid(0));
}

std::string LogonSidText() {
  return "S-1-5-5-" + std::to_string(geteuid()) + "-" + std::to_string(ExpectedSession());
}

std::string UserSidText() { return "S-1-22-1-" + std::to_string(geteuid()); }

// A descriptor from its text; freed by the holder.
struct Sd {
  explicit Sd(const std::string& text) {
    ok = ConvertStringSecurityDescriptorToSecurityDescriptorW(Utf8ToUtf16(text).c_str(), SDDL_REVISION_1, &p,
                                                              &size) != 0;
    error = GetLastError();
  }
  ~Sd() { LocalFree(p); }
  Sd(const Sd&) = delete;
  Sd& operator=(const Sd&) = delete;
  PSECURITY_DESCRIPTOR p = nullptr;
  ULONG size = 0;
  bool ok = false;
  DWORD error = 0;
};

std::string SessionOnly() { return "D:(A;OICI;GA;;;" + LogonSidText() + ")"; }

std::string SidString(PSID sid) {
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return "invalid";
  std::string out = Utf16ToUtf8(text);
  LocalFree(text);
  return out;
}

// Runs fn in a child process; its exit status (0-255), or -1.
template <typename Fn>
int InChild(Fn fn) {
  const pid_t pid = fork();
  if (pid == 0) _exit(fn());
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

bool AsNobody() { return setgid(kNobody) == 0 && setuid(kNobody) == 0; }

}  // namespace

TEST(SecurityIds, TheTokenNamesUserGroupsAndLogonSession) {
  HANDLE token = nullptr;
  EXPECT_FALSE(OpenProcessToken(reinterpret_cast<HANDLE>(1234), TOKEN_QUERY, &token));
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));

  DWORD needed = 0;
  EXPECT_FALSE(GetTokenInformation(token, TokenGroups, nullptr, 0, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  ASSERT_GT(needed, sizeof(TOKEN_GROUPS));
  std::vector<uint64_t> buffer(needed / 8 + 1);
  ASSERT_TRUE(GetTokenInformation(token, TokenGroups, buffer.data(), needed, &needed));
  const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
  std::vector<std::string> logon, others;
  for (DWORD i = 0; i < groups->GroupCount; ++i) {
    const std::string text = SidString(groups->Groups[i].Sid);
    if ((groups->Groups[i].Attributes & SE_GROUP_LOGON_ID) == SE_GROUP_LOGON_ID) logon.push_back(text);
    else others.push_back(text);
    EXPECT_TRUE(groups->Groups[i].Attributes & SE_GROUP_ENABLED);
  }
  EXPECT_EQ(logon, std::vector<std::string>{LogonSidText()});
  EXPECT_NE(std::find(others.begin(), others.end(), "S-1-1-0"), others.end());
  EXPECT_NE(std::find(others.begin(), others.end(), "S-1-22-2-" + std::to_string(getegid())), others.end());

  std::vector<uint64_t> user(64);
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, user.data(), 512, &needed));
  EXPECT_EQ(SidString(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid), UserSidText());

  EXPECT_EQ(WaitForSingleObject(token, 0), WAIT_FAILED);  // not a waitable object
  EXPECT_TRUE(CloseHandle(token));
  EXPECT_FALSE(CloseHandle(token));
  EXPECT_FALSE(GetTokenInformation(token, TokenGroups, buffer.data(), needed, &needed));
}

TEST(SecurityIds, TextFormsRoundTripAndBadOnesAreRefused) {
  for (const char* good : {"S-1-5-5-1000-2", "S-1-1-0", "S-1-22-1-0", "S-1-5-21-1-2-3-4294967295",
                           "S-1-281474976710655-1"}) {
    PSID sid = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(Utf8ToUtf16(good).c_str(), &sid)) << good;
    EXPECT_TRUE(IsValidSid(sid));
    EXPECT_EQ(SidString(sid), std::string(good).find("281474976710655") != std::string::npos
                                  ? "S-1-0xFFFFFFFFFFFF-1"
                                  : good);
    LocalFree(sid);
  }
  for (const char* bad : {"", "S-1-", "S-2-5", "S-1-5-", "S-1-5--1", "S-1-5-x", " S-1-5", "S-1-5-4294967296",
                          "S-1-281474976710656", "S-1-5-1-2-3-4-5-6-7-8-9-10-11-12-13-14-15-16"}) {
    PSID sid = nullptr;
    EXPECT_FALSE(ConvertStringSidToSidW(Utf8ToUtf16(bad).c_str(), &sid)) << bad;
    EXPECT_EQ(GetLastError(), ERROR_INVALID_SID);
  }
}

// An authority that does not fit 32 bits is written in hex; the reader must
// take that form back, and refuse it when damaged.
TEST(SecurityIds, HexAuthoritiesReadBack) {
  const struct {
    const char* text;
    const char* written;  // nullptr: refused
  } kCases[] = {
      {"S-1-0xFFFFFFFFFFFF-1", "S-1-0xFFFFFFFFFFFF-1"},
      {"S-1-0x100000000", "S-1-0x100000000"},
      {"S-1-0x100000000-5-4294967295", "S-1-0x100000000-5-4294967295"},
      {"S-1-0xabcdef012345-7", "S-1-0xABCDEF012345-7"},
      {"S-1-0X5-21", "S-1-5-21"},
      {"S-1-0x", nullptr},
      {"S-1-0x-5", nullptr},
      {"S-1-0x5-", nullptr},
      {"S-1-0x1000000000000", nullptr},
      {"S-1-0xG", nullptr},
      {"S-1-5-0x5", nullptr},
  };
  for (const auto& c : kCases) {
    PSID sid = nullptr;
    const BOOL ok = ConvertStringSidToSidW(Utf8ToUtf16(c.text).c_str(), &sid);
    if (!c.written) {
      EXPECT_FALSE(ok) << c.text;
      continue;
    }
    ASSERT_TRUE(ok) << c.text;
    const std::string written = SidString(sid);
    EXPECT_EQ(written, c.written) << c.text;
    PSID again = nullptr;
    ASSERT_TRUE(ConvertStringSidToSidW(Utf8ToUtf16(written).c_str(), &again)) << written;
    ASSERT_EQ(GetLengthSid(again), GetLengthSid(sid));
    EXPECT_EQ(std::memcmp(again, sid, GetLengthSid(sid)), 0) << written;
    LocalFree(again);
    LocalFree(sid);
  }
}

TEST(Descriptors, TheReaderTakesItsFormAndRefusesTheRest) {
  const std::string logon = LogonSidText();
  // The descriptor of the logon session: one allowing entry, inherited by
  // files and folders, all access, for the logon id.
  Sd sd(SessionOnly());
  ASSERT_TRUE(sd.ok);
  EXPECT_TRUE(IsValidSecurityDescriptor(sd.p));
  EXPECT_EQ(GetSecurityDescriptorLength(sd.p), sd.size);
  const auto* b = static_cast<const uint8_t*>(sd.p);
  EXPECT_EQ(b[0], 1);                                                // revision
  EXPECT_EQ(b[2] | b[3] << 8, SE_SELF_RELATIVE | SE_DACL_PRESENT);  // control
  uint32_t dacl;
  std::memcpy(&dacl, b + 16, 4);
  ASSERT_LT(dacl + 16u, sd.size);
  EXPECT_EQ(b[dacl + 4], 1);                                         // one entry
  const uint8_t* ace = b + dacl + 8;
  EXPECT_EQ(ace[0], ACCESS_ALLOWED_ACE_TYPE);
  EXPECT_EQ(ace[1], OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
  uint32_t mask;
  std::memcpy(&mask, ace + 4, 4);
  EXPECT_EQ(mask, GENERIC_ALL);
  EXPECT_EQ(SidString(const_cast<uint8_t*>(ace + 8)), logon);

  for (const std::string& good :
       {std::string("D:"), std::string("D:P(A;;GRGW;;;WD)"), std::string("D:PAI(D;CIIONP;0x1F01FF;;;S-1-1-0)"),
        "O:" + UserSidText() + "G:S-1-22-2-0D:(A;ID;FA;;;" + UserSidText() + ")(A;;RCSDWDWO;;;WD)",
        std::string("O:WD"), std::string("D:(A;;0x80000000;;;WD)(A;;FRFWFX;;;WD)")}) {
    Sd ok(good);
    EXPECT_TRUE(ok.ok) << good;
    EXPECT_EQ(GetSecurityDescriptorLength(ok.p), ok.size) << good;
  }
  for (const std::string& bad :
       {std::string("X:"), std::string("D:(A;;GA;;;WD"), std::string("D:(XA;;GA;;;WD)"), std::string("D:(A;;GA;;;BA)"),
        std::string("D:(A;QQ;GA;;;WD)"), std::string("D:(A;;ZZ;;;WD)"), std::string("D:(A;;0x;;;WD)"),
        std::string("D:(A;;0x100000000;;;WD)"), std::string("D: (A;;GA;;;WD)"),
        std::string("D:(OA;;GA;00000000-0000-0000-0000-000000000000;;WD)"), std::string("S:(AU;SA;GA;;;WD)"),
        std::string("D:(A;;GA;;;WD)D:(A;;GA;;;WD)"), std::string("D:(A;;GA;;;S-1-5-)"), std::string("O:")}) {
    Sd refused(bad);
    EXPECT_FALSE(refused.ok) << bad;
    EXPECT_EQ(refused.error, ERROR_INVALID_PARAMETER) << bad;
  }
  // More entries than a list's 16-bit size holds.
  std::string many = "D:";
  for (int i = 0; i < 3000; ++i) many += "(A;;GA;;;S-1-5-21-1-2-3-" + std::to_string(i) + ")";
  Sd tooMany(many);
  EXPECT_FALSE(tooMany.ok);
  PSECURITY_DESCRIPTOR p = nullptr;
  EXPECT_FALSE(ConvertStringSecurityDescriptorToSecurityDescriptorW(u"D:", 2, &p, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_UNKNOWN_REVISION);
}

TEST(Descriptors, AccessCheckAndModes) {
  const std::string logon = LogonSidText(), user = UserSidText();
  const std::string group = "S-1-22-2-" + std::to_string(getegid());
  const std::string otherLogon = "S-1-5-5-" + std::to_string(geteuid()) + "-" + std::to_string(ExpectedSession() + 1);
  struct Case {
    std::string text;
    ACCESS_MASK desired;
    bool self;         // this process
    bool unknown;      // this user, a process that cannot be named (no session)
    bool stranger;     // another user
    mode_t folder, file;
  } cases[] = {
      {SessionOnly(), GENERIC_ALL, true, false, false, 0700, 0600},
      {SessionOnly(), GENERIC_READ | GENERIC_WRITE, true, false, false, 0700, 0600},
      {"D:(A;OICI;GA;;;" + otherLogon + ")", GENERIC_READ, false, false, false, 0000, 0000},
      {"D:(A;;GA;;;" + user + ")", GENERIC_ALL, true, true, false, 0700, 0600},
      {"D:(A;;GR;;;" + user + ")", GENERIC_WRITE, false, false, false, 0400, 0400},
      {"D:(A;;GA;;;" + user + ")(A;;GR;;;WD)", GENERIC_READ, true, true, true, 0744, 0644},
      {"D:(A;;GA;;;" + user + ")(A;;GRGX;;;" + group + ")", GENERIC_READ, true, true, false, 0750, 0640},
      {"D:(A;;GA;;;WD)", GENERIC_ALL, true, true, true, 0777, 0666},
      {"D:(D;;GW;;;WD)(A;;GA;;;WD)", GENERIC_WRITE, false, false, false, 0555, 0444},
      {"D:(A;;GA;;;WD)(D;;GW;;;WD)", GENERIC_WRITE, true, true, true, 0777, 0666},  // allowed first
      {"D:(A;OICIIO;GA;;;WD)", GENERIC_READ, false, false, false, 0000, 0000},        // only for children
      {"D:", GENERIC_READ, false, false, false, 0000, 0000},                           // empty list
      {"O:" + user, GENERIC_ALL, true, true, true, 0777, 0666},                        // no list
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Sd sd(c.text);
    ASSERT_TRUE(sd.ok);
    EXPECT_EQ(AccessCheckProcess(sd.p, 0, geteuid(), getegid(), c.desired) != 0, c.self);
    EXPECT_EQ(AccessCheckProcess(sd.p, -1, geteuid(), getegid(), c.desired) != 0, c.unknown);
    EXPECT_EQ(AccessCheckProcess(sd.p, -1, geteuid() + 1, getegid() + 1, c.desired) != 0, c.stranger);
    mode_t folder = 01, file = 01;
    ASSERT_TRUE(GetSecuredMode(sd.p, TRUE, &folder));
    ASSERT_TRUE(GetSecuredMode(sd.p, FALSE, &file));
    EXPECT_EQ(folder, c.folder);
    EXPECT_EQ(file, c.file);
  }
  // Bytes that are not a descriptor.
  const uint8_t junk[24] = {1, 0, 0x04, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 200, 0, 0, 0};
  EXPECT_FALSE(AccessCheckProcessBytes(junk, sizeof junk, 0, geteuid(), getegid(), GENERIC_READ));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_SECURITY_DESCR);
  Sd sd(SessionOnly());
  std::vector<uint8_t> cut(static_cast<uint8_t*>(sd.p), static_cast<uint8_t*>(sd.p) + sd.size);
  for (size_t len = 0; len < cut.size(); ++len)
    EXPECT_FALSE(AccessCheckProcessBytes(cut.data(), len, 0, geteuid(), getegid(), GENERIC_READ)) << len;
  EXPECT_TRUE(AccessCheckProcessBytes(cut.data(), cut.size(), 0, geteuid(), getegid(), GENERIC_READ));
  // Every byte changed in turn (as a marker file of another process might
  // be): read or refused, the check never goes outside the bytes.
  for (size_t at = 0; at < cut.size(); ++at) {
    for (uint8_t value : {0x00, 0xFF, 0x7F}) {
      std::vector<uint8_t> bad = cut;
      bad[at] = value;
      AccessCheckProcessBytes(bad.data(), bad.size(), 0, geteuid(), getegid(), GENERIC_READ);
    }
  }
}

class SecuredObjects : public TempXdg {
 protected:
  mode_t ModeOf(const std::string& path) {
    struct stat st;
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
  }
};

TEST_F(SecuredObjects, FoldersAreThisUsersAndForeignOnesAreRefused) {
  Sd sd(SessionOnly());
  ASSERT_TRUE(sd.ok);
  const mode_t old = umask(022);
  const std::string dir = root_ + "/private";
  ASSERT_TRUE(CreateSecuredFolder(dir.c_str(), sd.p));
  EXPECT_EQ(ModeOf(dir), 0700u);
  EXPECT_TRUE(CreateSecuredFolder(dir.c_str(), sd.p));  // there already, and fit

  Sd open(std::string("D:(A;;GA;;;WD)"));
  const std::string shared = root_ + "/shared";
  ASSERT_TRUE(CreateSecuredFolder(shared.c_str(), open.p));
  EXPECT_EQ(ModeOf(shared), 0777u);  // the creation mask does not narrow it
  umask(old);

  // What is there and does not fit is refused, never changed.
  EXPECT_FALSE(CreateSecuredFolder(shared.c_str(), sd.p));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ModeOf(shared), 0777u);
  const std::string link = root_ + "/link";
  ASSERT_EQ(symlink(dir.c_str(), link.c_str()), 0);
  EXPECT_FALSE(CreateSecuredFolder(link.c_str(), sd.p));
  const std::string file = root_ + "/file";
  std::ofstream(file) << "x";
  EXPECT_FALSE(CreateSecuredFolder(file.c_str(), sd.p));
  EXPECT_FALSE(CreateSecuredFolder((root_ + "/missing/child").c_str(), sd.p));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  const uint8_t junk[8] = {7};
  EXPECT_FALSE(CreateSecuredFolder((root_ + "/junk").c_str(), const_cast<uint8_t*>(junk)));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

  if (geteuid() != 0) {
    std::printf("not root: another user's access is judged by the mode alone\n");
    return;
  }
  // A folder of another user is refused, also when its mode fits.
  const std::string foreign = root_ + "/foreign";
  ASSERT_EQ(mkdir(foreign.c_str(), 0700), 0);
  ASSERT_EQ(chown(foreign.c_str(), kNobody, kNobody), 0);
  EXPECT_FALSE(CreateSecuredFolder(foreign.c_str(), sd.p));
  // Another user cannot list or enter the folder; the owner can.
  std::ofstream(dir + "/inside") << "secret";
  ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
  EXPECT_EQ(InChild([&] { return opendir(dir.c_str()) ? 0 : 1; }), 0);
  EXPECT_EQ(InChild([&] {
              if (!AsNobody()) return 9;
              if (opendir(dir.c_str())) return 0;
              if (::open((dir + "/inside").c_str(), O_RDONLY) >= 0) return 0;
              return errno == EACCES ? 1 : 2;
            }),
            1);
}

TEST_F(SecuredObjects, FilesAreMadeOrCheckedBeforeTheyAreTouched) {
  Sd sd(SessionOnly());
  const std::string path = root_ + "/data";
  int fd = CreateSecuredFile(path.c_str(), O_RDWR, sd.p);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "abc", 3), 3);
  close(fd);
  EXPECT_EQ(ModeOf(path), 0600u);
  fd = CreateSecuredFile(path.c_str(), O_RDWR | O_TRUNC, sd.p);  // ours: truncated
  ASSERT_GE(fd, 0);
  struct stat st;
  fstat(fd, &st);
  EXPECT_EQ(st.st_size, 0);
  close(fd);
  EXPECT_EQ(CreateSecuredFile(path.c_str(), O_RDWR | O_EXCL, sd.p), -1);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

  // Wider than the descriptor allows: refused, and its content kept.
  const std::string wide = root_ + "/wide";
  std::ofstream(wide) << "keep";
  ASSERT_EQ(chmod(wide.c_str(), 0644), 0);
  EXPECT_EQ(CreateSecuredFile(wide.c_str(), O_RDWR | O_TRUNC, sd.p), -1);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  std::ifstream in(wide);
  std::string kept;
  in >> kept;
  EXPECT_EQ(kept, "keep");
  const std::string link = root_ + "/link";
  ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
  EXPECT_EQ(CreateSecuredFile(link.c_str(), O_RDWR, sd.p), -1);
  EXPECT_EQ(CreateSecuredFile(root_.c_str(), O_RDONLY, sd.p), -1);  // a folder
}

namespace {

// A client in a child process: optionally in a new session and as another
// user; connects and waits for the parent's byte. Exit status 0 when it
// connected and heard from the parent.
pid_t Client(const std::string& path, bool newSession, bool nobody, int* result) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    if (newSession && setsid() < 0) _exit(8);
    if (nobody && !AsNobody()) _exit(9);
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    char status = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 ? 'c' : 'r';
    if (write(ready[1], &status, 1) != 1) _exit(7);
    if (status != 'c') _exit(errno == EACCES ? 1 : 2);
    char b = 0;
    if (read(s, &b, 1) != 1) _exit(3);
    _exit(0);
  }
  close(ready[1]);
  char status = 0;
  *result = read(ready[0], &status, 1) == 1 && status == 'c' ? 0 : -1;
  close(ready[0]);
  return pid;
}

// The first folder above |path| that other users may not search, or "".
std::string ClosedFolderAbove(std::string path) {
  while (path.size() > 1) {
    path.erase(std::max<size_t>(path.rfind('/'), 1));
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) return path;
  }
  return std::string();
}

int Reap(pid_t pid) {
  int status = 0;
  const pid_t got = waitpid(pid, &status, 0);
  if (got != pid) std::printf("waitpid %d: %s\n", static_cast<int>(got), std::strerror(errno));
  else if (!WIFEXITED(status)) std::printf("child %d: signal %d\n", static_cast<int>(pid), WTERMSIG(status));
  return got == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST_F(SecuredObjects, SocketsLetTheSessionInAndKeepOthersOut) {
  Sd sd(SessionOnly());
  const std::string dir = root_ + "/channel";
  ASSERT_TRUE(CreateSecuredFolder(dir.c_str(), sd.p));
  const std::string path = dir + "/sock";
  const int server = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_TRUE(BindSecuredSocket(server, path.c_str(), sd.p));
  ASSERT_EQ(listen(server, 4), 0);
  struct stat st;
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, geteuid());

  // A second socket at the same path, or in a folder open to others.
  const int other = socket(AF_UNIX, SOCK_STREAM, 0);
  EXPECT_FALSE(BindSecuredSocket(other, path.c_str(), sd.p));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  const std::string open = root_ + "/open";
  ASSERT_EQ(mkdir(open.c_str(), 0755), 0);
  EXPECT_FALSE(BindSecuredSocket(other, (open + "/sock").c_str(), sd.p));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  close(other);

  // A client of this session is let in.
  int connected = -1;
  pid_t pid = Client(path, false, false, &connected);
  ASSERT_EQ(connected, 0);
  int peer = accept(server, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  EXPECT_TRUE(CheckSecuredSocketPeer(peer, sd.p, GENERIC_READ | GENERIC_WRITE));
  ASSERT_EQ(write(peer, "y", 1), 1);
  close(peer);
  EXPECT_EQ(Reap(pid), 0);

  // A client in a new process session: another logon session when the
  // sessions come from getsid; the same one when the kernel's audit session
  // is set (setsid keeps it).
  pid = Client(path, true, false, &connected);
  ASSERT_EQ(connected, 0);
  peer = accept(server, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  DWORD childSession = 0;
  ASSERT_TRUE(GetLogonSessionNumber(pid, &childSession));
  const bool sameSession = childSession == ExpectedSession();
  EXPECT_EQ(CheckSecuredSocketPeer(peer, sd.p, GENERIC_READ) != 0, sameSession) << childSession;
  if (!sameSession) { EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED); }
  ASSERT_EQ(write(peer, "y", 1), 1);
  close(peer);
  EXPECT_EQ(Reap(pid), 0);

  if (geteuid() != 0) {
    std::printf("not root: the socket's mode %o keeps other users out\n", st.st_mode & 0777);
    close(server);
    return;
  }
  // The other user reaches the sockets only when the temporary folder (TMPDIR) lies open to it.
  const std::string closed = ClosedFolderAbove(root_);
  if (!closed.empty()) {
    std::printf("%s is closed to other users: the socket's mode %o keeps them out\n", closed.c_str(),
                st.st_mode & 0777);
    close(server);
    return;
  }
  // Another user: the mode keeps it from connecting at all.
  ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0755), 0);  // even with the folder opened up
  pid = Client(path, false, true, &connected);
  EXPECT_EQ(connected, -1);
  EXPECT_EQ(Reap(pid), 1);  // EACCES
  // A socket whose mode lets everyone connect: the peer check still refuses
  // the other user.
  Sd everyone(std::string("D:(A;;GA;;;WD)"));
  const std::string openSock = dir + "/open-sock";
  const int server2 = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_TRUE(BindSecuredSocket(server2, openSock.c_str(), everyone.p));
  ASSERT_EQ(listen(server2, 4), 0);
  pid = Client(openSock, false, true, &connected);
  ASSERT_EQ(connected, 0);
  peer = accept(server2, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  EXPECT_FALSE(CheckSecuredSocketPeer(peer, sd.p, GENERIC_READ));
  EXPECT_TRUE(CheckSecuredSocketPeer(peer, everyone.p, GENERIC_READ));
  ASSERT_EQ(write(peer, "y", 1), 1);
  close(peer);
  EXPECT_EQ(Reap(pid), 0);
  close(server2);
  close(server);
}

TEST_F(SecuredObjects, NamedEventsKeepTheirDescriptor) {
  const std::string name = "{0F86E5A0-79A0-4B89-A197-256B95AA298E}";
  Sd sd(SessionOnly());
  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), sd.p, FALSE};
  HANDLE h = CreateEventA(&sa, FALSE, FALSE, name.c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  const std::string folder = root_ + "/run/cirrola-events-" + std::to_string(geteuid());
  EXPECT_EQ(ModeOf(folder), 0700u);

  // Another process of this session sees the event.
  EXPECT_EQ(RunHelper("open-event '" + name + "'"), "exists " + std::to_string(ExpectedSession()));
  // One of another session is kept out (where setsid makes another one).
  const std::string other = RunHelper("open-event '" + name + "' new-session");
  const std::string otherSession = other.substr(other.find(' ') + 1);
  if (otherSession == std::to_string(ExpectedSession())) EXPECT_EQ(other.substr(0, other.find(' ')), "exists");
  else EXPECT_EQ(other.substr(0, other.find(' ')), "denied");
  CloseHandle(h);
  // Once this process has let go, the other session makes it anew.
  EXPECT_EQ(RunHelper("open-event '" + name + "' new-session").substr(0, 8), "created ");
  // An event open to everyone leaves a marker that an event without a
  // descriptor takes over.
  Sd everyone(std::string("D:(A;;GA;;;WD)"));
  SECURITY_ATTRIBUTES open{sizeof(SECURITY_ATTRIBUTES), everyone.p, FALSE};
  h = CreateEventA(&open, FALSE, FALSE, name.c_str());
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(RunHelper("open-event '" + name + "' new-session").substr(0, 7), "exists ");
  CloseHandle(h);
  h = CreateEventA(nullptr, FALSE, FALSE, name.c_str());
  EXPECT_NE(h, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(h);

  // Markers kept in a folder that is not this user's alone are refused.
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  EXPECT_EQ(CreateEventA(nullptr, FALSE, FALSE, "{E835F74D-3CF4-495A-9AFA-3101E840169E}"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
  h = CreateEventA(nullptr, FALSE, FALSE, "{E835F74D-3CF4-495A-9AFA-3101E840169E}");
  EXPECT_NE(h, nullptr);
  CloseHandle(h);
}
