// A verified TLS client connection to a source, driven through OpenSSL directly
// over a non-blocking TCP socket of the event loop. The socket is read in large
// receives (up to kReceiveBytes) into a buffer of the link's own, from which
// OpenSSL takes each record's header and body, so one receive takes in many
// records and a read drains every record already there; writes never raise
// SIGPIPE.
//
// (OpenSSL's own read-ahead would do the large receives too, but it moves
// whatever is left in its buffer to the buffer's start before every record:
// with a large buffer, several times the bytes received are copied again.)
//
// Owning sequence: the session's strand (the socket's executor); not
// thread-safe.
#ifndef CIRROLACINE_RELAY_TLS_LINK_H_
#define CIRROLACINE_RELAY_TLS_LINK_H_

#include <openssl/ssl.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace flowpipe {

class tls_link {
 public:
  using handler = std::function<void(const boost::system::error_code&)>;

  // Bytes received from the socket at once, at most.
  static constexpr size_t kReceiveBytes = 256 * 1024;
  // What OpenSSL's socket reads see: the descriptor, whether a wait for
  // readable data saw the end of the stream, and the bytes received but not
  // taken by OpenSSL yet (buffer[begin, end)).
  struct inbox {
    int fd = -1;
    bool closed = false;
    std::unique_ptr<char[]> buffer;
    size_t begin = 0;
    size_t end = 0;
  };

  // Every completion (the handlers given below) runs on `executor`, which
  // must be the owning sequence's (a strand when the loop has several threads).
  tls_link(const boost::asio::any_io_executor& executor, SSL_CTX* context);
  ~tls_link();

  tls_link(const tls_link&) = delete;
  tls_link& operator=(const tls_link&) = delete;

  boost::asio::ip::tcp::socket& socket() { return socket_; }

  // Before the handshake: the certificate must chain to the context's trust
  // anchors and name `host` (an address when `literal_address`); names go out
  // as SNI. Every certificate examined is traced as "Verifying <subject>".
  bool expect_peer(const std::string& host, bool literal_address);

  // After the socket is connected. The handler runs on the socket's executor.
  void async_handshake(handler done);

  // Writes all of data (which must stay valid until done runs).
  void async_write(const char* data, size_t size, handler done);

  enum class read_status { data, would_block, closed, failed };
  // Reads what can be read now, at most `capacity` bytes. closed: the source
  // ended the stream (with or without TLS's closing exchange); failed: `error`.
  read_status read_some(char* buffer, size_t capacity, size_t* got, boost::system::error_code* error);

  // Runs done once the socket has bytes to read (or the stream ended). The
  // wait is a receive that peeks (tried at once, so bytes that arrived between
  // OpenSSL's last read and this call are never missed, which a bare readiness
  // wait can do) and leaves the bytes to OpenSSL's next read.
  void async_wait_readable(handler done);

  // After the handshake: the protocol version and the cipher, "TLSv1.2
  // ECDHE-ECDSA-AES128-GCM-SHA256" say.
  std::string protocol_and_cipher() const;

  // Closes the socket (no TLS closing exchange); pending waits end aborted.
  void close();

 private:
  // The last OpenSSL call's outcome as an error code ("would block" aside).
  boost::system::error_code failure(int ret, int ssl_error) const;
  void continue_write(const char* data, size_t size, handler done);

  boost::asio::ip::tcp::socket socket_;
  SSL* ssl_ = nullptr;
  inbox inbox_;
  char peek_byte_ = 0;
};

}  // namespace flowpipe

#endif  // CIRROLACINE_RELAY_TLS_LINK_H_
