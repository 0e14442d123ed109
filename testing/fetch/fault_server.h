// A small HTTP server of ours on 127.0.0.1 for the failure paths of a download.
// Every answer carries the sample pattern (sample_files.h) and closes the
// connection. Routes:
//   /ok/<size>                 honours Range (206), whole file otherwise
//   /ignore-range/<size>       always 200 with the whole file
//   /drop/<size>               announces the full length, sends half, closes
//   /status/<code>             that status, small body
//   /stall/<size>              headers of a good answer, then nothing
//   /badrange/<size>           206 naming another range than asked, same length
//   /short/<size>              206 with the right Content-Range, half the body
//   /usercode/<n>, /xerrno/<n> 200 with User-ReturnCode or x-errno n
//   /chunked/<size>            200, chunked (no length given)
//   /failrange/<size>/<off>    like /ok, but a range starting at off gets 500,
//                              and other ranges are answered after 300 ms
//   /paced/<size>/<rate>       like /ok, the body sent at rate bytes per second
//   /redirect-file             302 to a file: URL
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fetchtest {

struct SeenRequest {
  std::string path;
  std::string range;  // "" when none
  std::string head;   // the request line and headers as received
};

class FaultServer {
 public:
  FaultServer();
  ~FaultServer();

  int port() const { return m_port; }
  std::string url(const std::string& path) const;
  std::vector<SeenRequest> requests();

  FaultServer(const FaultServer&) = delete;
  FaultServer& operator=(const FaultServer&) = delete;

 private:
  void acceptLoop();
  void serve(int fd);

  int m_listen = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::thread m_acceptThread;
  std::mutex m_mutex;
  std::vector<std::thread> m_workers;
  std::vector<int> m_clients;
  std::vector<SeenRequest> m_seen;
};

}  // namespace fetchtest
