/*
 * Writes a config into a temp folder, spawns nginx on a port found free and waits until that very
 * process listens there. As the port can be lost in between, the constructor repeats the whole
 * start with a new one. stop() serves both the destructor and a start that ran out of time; m_pid
 * is -1 whenever there is no child left to signal or reap. accessLog() parses what nginx wrote, so
 * its field order must match log_format in start().
 */
#include "nginx_server.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "sample_files.h"
#include "testing/net/loopback_listener.h"

extern char** environ;

namespace fetchtest {

// The socket is closed before the return, so the port is not reserved: another process may bind it
// before the caller does.
int freeLoopbackPort() {
  const cirrola_testing::LoopbackSocket s = cirrola_testing::BindLoopback();
  if (s.ok()) ::close(s.fd);
  return s.port;
}

NginxServer::NginxServer(const std::string& root, const std::string& limitRate, const std::string& tlsCert,
                         const std::string& tlsKey)
    : m_tlsCert(tlsCert), m_tlsKey(tlsKey) {
  m_prefix = makeTempDir("nginx");
  m_accessLog = m_prefix + "/access.log";
  for (int attempt = 0; attempt < 5; ++attempt)
    if (start(root, limitRate)) return;
  // The destructor does not run after a throw here, so the folder is removed now.
  removeTree(m_prefix);
  throw std::runtime_error("nginx did not start");
}

NginxServer::~NginxServer() {
  // nginx has its logs and pid file in the folder, so it must be gone before the folder is.
  stop();
  removeTree(m_prefix);
}

bool NginxServer::start(const std::string& root, const std::string& limitRate) {
  m_port = freeLoopbackPort();
  const std::string p = m_prefix;
  std::ostringstream conf;
  // In the foreground and without a master, the spawned process is the server itself, so m_pid is
  // right for waitpid, the signals and the listening check. The temp paths lie under the prefix,
  // so nginx needs no write access to system folders.
  conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
       << "pid " << p << "/nginx.pid;\nerror_log " << p << "/error.log warn;\n"
       << "events { worker_connections 1024; }\n"
       << "http {\n"
       << "  log_format fetch '$request_uri|$http_range|$status|$body_bytes_sent|$host';\n"
       << "  access_log " << m_accessLog << " fetch;\n"
       << "  client_body_temp_path " << p << "/body;\n  proxy_temp_path " << p << "/proxy;\n"
       << "  fastcgi_temp_path " << p << "/fastcgi;\n  uwsgi_temp_path " << p << "/uwsgi;\n"
       << "  scgi_temp_path " << p << "/scgi;\n"
       << "  default_type application/octet-stream;\n"
       << "  sendfile on;\n  tcp_nopush on;\n  keepalive_requests 100000;\n  keepalive_timeout 60s;\n"
       << "  server {\n    listen 127.0.0.1:" << m_port << (m_tlsCert.empty() ? "" : " ssl") << ";\n"
       << "    server_name _;\n"
       << "    root " << root << ";\n";
  if (!m_tlsCert.empty())
    conf << "    ssl_certificate " << m_tlsCert << ";\n    ssl_certificate_key " << m_tlsKey << ";\n";
  conf
       << "    location / { }\n";
  // alias replaces the matched "/slow/", so /slow/a.bin is <root>/a.bin; the slash after root
  // keeps the two parts separate.
  if (!limitRate.empty())
    conf << "    location /slow/ { alias " << root << "/; limit_rate " << limitRate
         << "; sendfile_max_chunk 16k; }\n";
  conf << "  }\n}\n";
  const std::string confPath = p + "/nginx.conf";
  // The temporary stream closes at the end of this statement, so the config is complete before
  // nginx reads it.
  std::ofstream(confPath) << conf.str();

  std::vector<std::string> args = {"/usr/sbin/nginx", "-p", p, "-c", confPath, "-e", p + "/error.log"};
  std::vector<char*> argv;
  // These pointers lead into the strings of args, which must stay unchanged until the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (::posix_spawn(&m_pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    m_pid = -1;
    return false;
  }
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_pid = -1;  // exited: most likely the port was taken meanwhile
      return false;
    }
    // Ready once nginx itself listens: another process that took the port
    // after it was found free would answer connections too, while nginx
    // retries its bind and then gives up.
    if (cirrola_testing::ProcessListensOn(m_pid, static_cast<uint16_t>(m_port))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Still running after ten seconds without listening: it is ended here, so that the next attempt
  // does not leave it behind.
  stop();
  return false;
}

void NginxServer::stop() {
  // kill() with 0 or -1 would signal a whole process group or every process it may reach.
  if (m_pid <= 0) return;
  ::kill(m_pid, SIGTERM);
  int status = 0;
  // 200 waits of 10 ms give nginx about two seconds to end by itself; after SIGKILL the blocking
  // waitpid reaps it, so no zombie stays.
  for (int i = 0; i < 200; ++i) {
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
      m_pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(m_pid, SIGKILL);
  ::waitpid(m_pid, &status, 0);
  m_pid = -1;
}

std::string NginxServer::url(const std::string& path) const {
  return (m_tlsCert.empty() ? "http://127.0.0.1:" : "https://127.0.0.1:") + std::to_string(m_port) + path;
}

std::vector<AccessLine> NginxServer::accessLog() const {
  std::vector<AccessLine> lines;
  std::ifstream in(m_accessLog);
  std::string line;
  while (std::getline(in, line)) {
    AccessLine a;
    std::vector<std::string> parts;
    std::stringstream ss(line);
    std::string part;
    while (std::getline(ss, part, '|')) parts.push_back(part);
    if (parts.size() < 5) continue;
    a.uri = parts[0];
    a.range = parts[1];
    a.status = std::atoi(parts[2].c_str());
    a.bytes = std::atoll(parts[3].c_str());
    a.host = parts[4];
    lines.push_back(a);
  }
  return lines;
}

}  // namespace fetchtest
