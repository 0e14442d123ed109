// What a relay session needs of the relay that accepted it.
#ifndef CIRROLACINE_RELAY_SESSION_MANAGER_H_
#define CIRROLACINE_RELAY_SESSION_MANAGER_H_

#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>

namespace flowpipe {

class session;

// Implemented by the relay; called by sessions on the relay thread. The
// registry operations take the relay's lock themselves.
class session_manager {
 public:
  virtual ~session_manager() = default;

  // Drops a session that has shut down from the live set.
  virtual void remove_session(const std::shared_ptr<session>& s) = 0;

  // The source URL registered under `index`; empty when none is.
  virtual std::string source_url(int32_t index) = 0;

  // The cookie registered under `index`; empty when none is.
  virtual std::string cookie(int32_t index) = 0;

  // The event loop on which sessions make their sockets, resolver and timers.
  virtual boost::asio::io_context& io_service() = 0;

  // True when `token` is the access token handed out with `index`'s local URL.
  virtual bool token_matches(int32_t index, const std::string& token) = 0;
};

}  // namespace flowpipe

#endif  // CIRROLACINE_RELAY_SESSION_MANAGER_H_
