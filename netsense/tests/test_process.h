// Test support: running commands, network namespaces that clean up after
// themselves, and a probe helper process driven line by line.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace netsense_test {

struct CommandResult {
  int exitCode = -1;   // -1 when the command could not be started or was killed
  std::string output;  // standard output and standard error
};

// Runs a program (no shell) and waits for it.
CommandResult RunCommand(const std::vector<std::string>& argv);

// A network namespace made for one test; deleted with the object. Names
// carry the test process's id, so namespaces left by a test process that
// died are recognised and deleted by the next run.
class NetNamespace {
 public:
  // Null (and *error set) when namespaces cannot be made here.
  static std::unique_ptr<NetNamespace> Create(std::string* error);
  ~NetNamespace();
  NetNamespace(const NetNamespace&) = delete;
  NetNamespace& operator=(const NetNamespace&) = delete;

  const std::string& name() const { return name_; }
  // Runs "ip -n <name> args..."; the output on failure goes to *error.
  bool Ip(const std::vector<std::string>& args, std::string* error = nullptr) const;
  // The hardware address of the first interface with a non-zero one, in
  // interface index order, as "xx-xx-xx-xx-xx-xx"; "" when none has one.
  std::string FirstHardwareAddress() const;

 private:
  explicit NetNamespace(std::string name) : name_(std::move(name)) {}
  std::string name_;
};

// The probe helper program, started as "argv..." with the given extra
// environment; each Call writes one command line and reads its one answer
// line of tab-separated "key=value" fields.
class ProbeHelper {
 public:
  ProbeHelper(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env);
  ~ProbeHelper();
  ProbeHelper(const ProbeHelper&) = delete;
  ProbeHelper& operator=(const ProbeHelper&) = delete;

  bool running() const { return pid_ > 0; }
  // The answer's fields; {"error": ...} when the helper did not answer.
  std::map<std::string, std::string> Call(const std::string& command);

 private:
  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  std::string buffered_;
};

}  // namespace netsense_test
