/*
 * Runs outside programs for the tests by fork and exec, with pipes in place of their standard
 * streams. RunCommand collects the output of a program that ends by itself, and NetNamespace
 * builds on it, driving the ip tool to make, set up and delete namespaces. ProbeHelper instead
 * keeps one child alive and exchanges lines with it until the object is destroyed. Failures come
 * back as exit codes, null pointers or an "error" field, not as exceptions of their own.
 */
#include "test_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

extern char** environ;

namespace netsense_test {

namespace {

// A guard against a helper that hangs; no test measures time with it.
constexpr int kAnswerWaitMs = 120000;

// The pointers refer to the strings in args, which must outlive the result unchanged. execvp needs
// the closing null pointer to find the end of the list.
std::vector<char*> Argv(const std::vector<std::string>& args) {
  std::vector<char*> v;
  for (const std::string& a : args) v.push_back(const_cast<char*>(a.c_str()));
  v.push_back(nullptr);
  return v;
}

// A signal may interrupt the wait, so EINTR tries again. Death by a signal gives -1, as does a
// failed wait.
int WaitExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Signal 0 delivers nothing and only checks that the process exists; EPERM means that it does,
// under another user.
bool ProcessAlive(long pid) { return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

// Deletes namespaces of earlier test processes that are gone.
void DeleteStaleNamespaces() {
  CommandResult list = RunCommand({"ip", "netns", "list"});
  if (list.exitCode != 0) return;
  std::istringstream lines(list.output);
  std::string line;
  while (std::getline(lines, line)) {
    // A listed line may carry more after the name, such as an id, so it is cut at the first space.
    // The prefix has 7 characters, and strtol stops at the next dash: "nsense-4242-0" gives 4242.
    std::string name = line.substr(0, line.find(' '));
    if (name.rfind("nsense-", 0) != 0) continue;
    long pid = std::strtol(name.c_str() + 7, nullptr, 10);
    if (pid > 0 && !ProcessAlive(pid)) RunCommand({"ip", "netns", "delete", name});
  }
}

}  // namespace

CommandResult RunCommand(const std::vector<std::string>& argv) {
  CommandResult result;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return result;
  pid_t pid = fork();
  if (pid < 0) {
    close(out[0]);
    close(out[1]);
    return result;
  }
  if (pid == 0) {
    // The copies made by dup2 lose the close-on-exec flag, so the program keeps 1 and 2 while the
    // original pipe ends close. _exit skips the exit handlers and stdio buffers inherited from the
    // test; a program that cannot be executed thus shows as exit code 127.
    dup2(out[1], 1);
    dup2(out[1], 2);
    int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    auto args = Argv(argv);
    execvp(args[0], args.data());
    _exit(127);
  }
  // While the parent holds a write end, read never reports the end of the output. Reading comes
  // before waiting because a child facing a full pipe would block and never exit.
  close(out[1]);
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) result.output.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  result.exitCode = WaitExit(pid);
  return result;
}

std::unique_ptr<NetNamespace> NetNamespace::Create(std::string* error) {
  static std::atomic<int> counter{0};
  DeleteStaleNamespaces();
  std::string name = "nsense-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  CommandResult r = RunCommand({"ip", "netns", "add", name});
  if (r.exitCode != 0) {
    *error = "'ip netns add' failed (root or CAP_SYS_ADMIN and iproute2 are needed): " + r.output;
    return nullptr;
  }
  // The object owns the namespace from here on, so a failure to bring up lo deletes it again on
  // return.
  std::unique_ptr<NetNamespace> ns(new NetNamespace(name));
  if (!ns->Ip({"link", "set", "lo", "up"}, error)) return nullptr;
  return ns;
}

NetNamespace::~NetNamespace() { RunCommand({"ip", "netns", "delete", name_}); }

bool NetNamespace::Ip(const std::vector<std::string>& args, std::string* error) const {
  std::vector<std::string> argv = {"ip", "-n", name_};
  argv.insert(argv.end(), args.begin(), args.end());
  CommandResult r = RunCommand(argv);
  if (r.exitCode != 0 && error) {
    std::string command;
    for (const std::string& a : argv) command += a + " ";
    *error = command + "failed: " + r.output;
  }
  return r.exitCode == 0;
}

std::string NetNamespace::FirstHardwareAddress() const {
  CommandResult r = RunCommand({"ip", "-n", name_, "-o", "link", "show"});
  std::istringstream lines(r.output);
  std::string line;
  while (std::getline(lines, line)) {
    // With -o each interface is one line. "link/ether " has 11 characters and the address after it
    // 17; loopback has another link type and is passed over.
    size_t at = line.find("link/ether ");
    if (at == std::string::npos) continue;
    std::string mac = line.substr(at + 11, 17);
    if (mac == "00:00:00:00:00:00") continue;
    for (char& c : mac) {
      if (c == ':') c = '-';
    }
    return mac;
  }
  return "";
}

ProbeHelper::ProbeHelper(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return;
  }
  pid_t pid = fork();
  if (pid < 0) {
    for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
    return;
  }
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    for (const auto& kv : env) setenv(kv.first.c_str(), kv.second.c_str(), 1);
    auto args = Argv(argv);
    execvp(args[0], args.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  // The fields are set only after a successful fork, so each early return leaves running() false.
  // A failed exec is noticed later, when Call meets the end of the output.
  pid_ = pid;
  toChild_ = in[1];
  fromChild_ = out[0];
}

ProbeHelper::~ProbeHelper() {
  if (pid_ <= 0) return;
  close(toChild_);  // the helper ends at the end of its input
  // Draining the output lets a helper that is blocked on writing finish. One that has still not
  // exited after that is killed, and the second waitpid reaps it.
  pollfd p = {fromChild_, POLLIN, 0};
  char buf[256];
  while (poll(&p, 1, kAnswerWaitMs) > 0 && read(fromChild_, buf, sizeof buf) > 0) {
  }
  close(fromChild_);
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
}

std::map<std::string, std::string> ProbeHelper::Call(const std::string& command) {
  std::map<std::string, std::string> fields;
  if (pid_ <= 0) return {{"error", "helper not started"}};
  std::string line = command + "\n";
  if (write(toChild_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    return {{"error", "helper does not read"}};
  }
  size_t newline;
  // One read may bring part of a line or more than one; what follows the newline stays in
  // buffered_ for the next Call. The time limit applies to each wait for data, not to the whole
  // answer.
  while ((newline = buffered_.find('\n')) == std::string::npos) {
    pollfd p = {fromChild_, POLLIN, 0};
    if (poll(&p, 1, kAnswerWaitMs) <= 0) return {{"error", "no answer to " + command}};
    char buf[4096];
    ssize_t n = read(fromChild_, buf, sizeof buf);
    if (n <= 0) return {{"error", "helper ended before answering " + command}};
    buffered_.append(buf, static_cast<size_t>(n));
  }
  std::string answer = buffered_.substr(0, newline);
  buffered_.erase(0, newline + 1);
  std::istringstream parts(answer);
  std::string part;
  while (std::getline(parts, part, '\t')) {
    // The split is at the first '=', so "a=b=c" gives a the value "b=c"; parts without one are
    // dropped.
    size_t eq = part.find('=');
    if (eq != std::string::npos) fields[part.substr(0, eq)] = part.substr(eq + 1);
  }
  return fields;
}

}  // namespace netsense_test
