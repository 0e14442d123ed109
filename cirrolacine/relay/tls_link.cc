/*
 * Runs a TLS client over a non-blocking asio socket, feeding OpenSSL through a custom BIO.
 * Handshake and write call OpenSSL until it wants the socket, wait through asio, then call it
 * again; read_some does not wait, so its caller pairs it with async_wait_readable. The BIO and
 * that wait share the inbox, which holds received bytes and the end-of-stream mark. expect_peer
 * belongs before async_handshake, which installs the BIO and so precedes any read or write.
 * Waiting handlers hold a bare this, so the link must outlive them.
 */
#include "tls_link.h"

#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdint>

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>

#include "relay_log.h"

namespace flowpipe {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

// A BIO over the socket's descriptor: reads are served from the inbox's
// buffer, refilled by one large recv when it is empty (nothing once a wait saw
// the end of the stream); send, never SIGPIPE.
tls_link::inbox& inbox_of(BIO* bio) { return *static_cast<tls_link::inbox*>(BIO_get_data(bio)); }
int fd_of(BIO* bio) { return inbox_of(bio).fd; }

int bio_read(BIO* bio, char* out, int size) {
  BIO_clear_retry_flags(bio);
  if (size <= 0) return 0;
  tls_link::inbox& in = inbox_of(bio);
  // Refilled only when drained, so begin and end can restart without moving bytes that are still
  // unread.
  if (in.begin == in.end) {
    if (in.closed) return 0;
    ssize_t n;
    do {
      n = ::recv(in.fd, in.buffer.get(), tls_link::kReceiveBytes, 0);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) {
      // The retry flag makes OpenSSL report SSL_ERROR_WANT_READ; without it the -1 would count as
      // a failed connection.
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_read(bio);
      return static_cast<int>(n);
    }
    in.begin = 0;
    in.end = static_cast<size_t>(n);
  }
  // OpenSSL may ask for less than is held: with 100 bytes in the buffer and a size of 5, begin
  // moves by 5 and 95 wait for the next call.
  const size_t take = std::min(static_cast<size_t>(size), in.end - in.begin);
  std::memcpy(out, in.buffer.get() + in.begin, take);
  in.begin += take;
  return static_cast<int>(take);
}

// A short send returns its own count, and OpenSSL comes back with the rest.
int bio_write(BIO* bio, const char* data, int size) {
  BIO_clear_retry_flags(bio);
  ssize_t n;
  do {
    n = ::send(fd_of(bio), data, static_cast<size_t>(size), MSG_NOSIGNAL);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) BIO_set_retry_write(bio);
  return static_cast<int>(n);
}

// OpenSSL flushes during the handshake and needs a success there; writes go straight to the
// socket, so there is nothing to flush.
long bio_ctrl(BIO*, int command, long, void*) {
  return command == BIO_CTRL_FLUSH || command == BIO_CTRL_DUP ? 1 : 0;
}

int bio_create(BIO* bio) {
  // OpenSSL refuses reads and writes on a BIO that is not marked as initialised.
  BIO_set_init(bio, 1);
  return 1;
}

// Built on first use and shared by all links for the life of the process; the static makes this
// happen once even with several threads.
BIO_METHOD* socket_method() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "flowpipe socket");
    BIO_meth_set_read(m, bio_read);
    BIO_meth_set_write(m, bio_write);
    BIO_meth_set_ctrl(m, bio_ctrl);
    BIO_meth_set_create(m, bio_create);
    return m;
  }();
  return method;
}

// Only logs. Returning preverified unchanged keeps OpenSSL's verdict; a constant 1 here would
// accept any certificate.
int trace_verify(int preverified, X509_STORE_CTX* store) {
  char subject[256] = {0};
  X509* cert = X509_STORE_CTX_get_current_cert(store);
  if (cert) X509_NAME_oneline(X509_get_subject_name(cert), subject, sizeof subject);
  trace("Verifying %s\n", subject);
  return preverified;
}

}  // namespace

tls_link::tls_link(const asio::any_io_executor& executor, SSL_CTX* context)
    : socket_(executor), ssl_(SSL_new(context)) {
  if (!ssl_) return;
  // Many records per receive (the inbox's buffer; OpenSSL asks it for one
  // record at a time); an unclosed stream reads as its end (the answer framing
  // tells a complete answer from a cut one).
  inbox_.buffer.reset(new char[kReceiveBytes]);
  SSL_set_options(ssl_, SSL_OP_IGNORE_UNEXPECTED_EOF);
}

tls_link::~tls_link() {
  if (ssl_) SSL_free(ssl_);
}

bool tls_link::expect_peer(const std::string& host, bool literal_address) {
  if (!ssl_) return false;
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  const int ok = literal_address ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str())
                                 : X509_VERIFY_PARAM_set1_host(param, host.c_str(), 0);
  if (ok != 1) return false;
  if (!literal_address && SSL_set_tlsext_host_name(ssl_, host.c_str()) != 1) return false;
  SSL_set_verify(ssl_, SSL_VERIFY_PEER, trace_verify);
  return true;
}

// Turns an OpenSSL result into an error_code: the oldest queued TLS error, errno for a failed
// system call, or eof for the rest. read_some relies on that eof to tell an end from a failure.
error_code tls_link::failure(int ret, int ssl_error) const {
  if (ssl_error == SSL_ERROR_SSL) {
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    return error_code(static_cast<int>(e), asio::error::get_ssl_category());
  }
  if (ssl_error == SSL_ERROR_SYSCALL && ret < 0 && errno != 0)
    return error_code(errno, boost::system::system_category());
  return asio::error::eof;
}

void tls_link::async_handshake(handler done) {
  if (!ssl_) {
    done(asio::error::invalid_argument);
    return;
  }
  // True on the first call only; the calls made after a wait find the BIO in place and continue
  // the same handshake.
  if (!SSL_get_rbio(ssl_)) {
    error_code ignored;
    socket_.native_non_blocking(true, ignored);
    BIO* bio = BIO_new(socket_method());
    inbox_.fd = socket_.native_handle();
    BIO_set_data(bio, &inbox_);
    // One BIO serves both directions and belongs to ssl_ from here on. It does not own the
    // descriptor, which the asio socket closes.
    SSL_set_bio(ssl_, bio, bio);
    SSL_set_connect_state(ssl_);
  }
  // SSL_get_error also looks at the thread's error queue, so an old entry would distort the
  // verdict on this call.
  ERR_clear_error();
  const int ret = SSL_do_handshake(ssl_);
  if (ret == 1) {
    done(error_code());
    return;
  }
  const int e = SSL_get_error(ssl_, ret);
  if (e == SSL_ERROR_WANT_READ) {
    // Waits through the inbox rather than on the bare socket, so that an end of stream is marked
    // for bio_read.
    async_wait_readable([this, done = std::move(done)](const error_code& ec) mutable {
      if (ec) {
        done(ec);
        return;
      }
      async_handshake(std::move(done));
    });
    return;
  }
  if (e == SSL_ERROR_WANT_WRITE) {
    socket_.async_wait(asio::socket_base::wait_write, [this, done = std::move(done)](const error_code& ec) mutable {
      if (ec) {
        done(ec);
        return;
      }
      async_handshake(std::move(done));
    });
    return;
  }
  done(failure(ret, e));
}

void tls_link::async_write(const char* data, size_t size, handler done) { continue_write(data, size, std::move(done)); }

// Sends until size is 0, then calls done, possibly before async_write returns. The data is not
// copied while waiting, so the caller must keep it alive and unchanged until done runs.
void tls_link::continue_write(const char* data, size_t size, handler done) {
  while (size > 0) {
    ERR_clear_error();
    size_t written = 0;
    const int ret = SSL_write_ex(ssl_, data, size, &written);
    if (ret == 1) {
      data += written;
      size -= written;
      continue;
    }
    const int e = SSL_get_error(ssl_, ret);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
      // data and size are captured as they were, because OpenSSL expects an interrupted write to
      // be repeated with the same arguments.
      socket_.async_wait(e == SSL_ERROR_WANT_READ ? asio::socket_base::wait_read : asio::socket_base::wait_write,
                         [this, data, size, done = std::move(done)](const error_code& ec) mutable {
                           if (ec) {
                             done(ec);
                             return;
                           }
                           continue_write(data, size, std::move(done));
                         });
      return;
    }
    done(failure(ret, e));
    return;
  }
  done(error_code());
}

tls_link::read_status tls_link::read_some(char* buffer, size_t capacity, size_t* got, error_code* error) {
  *got = 0;
  ERR_clear_error();
  const int ret = SSL_read_ex(ssl_, buffer, capacity, got);
  if (ret == 1) return read_status::data;
  const int e = SSL_get_error(ssl_, ret);
  // A key update may want to write first: the socket takes it at once, or the
  // next read tries again.
  if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return read_status::would_block;
  // The peer's close_notify or, with the option set in the constructor, a bare end of the stream.
  if (e == SSL_ERROR_ZERO_RETURN) return read_status::closed;
  *error = failure(ret, e);
  return *error == asio::error::eof ? read_status::closed : read_status::failed;
}

// Call this after read_some reported would_block: decrypted bytes still held inside OpenSSL are
// not seen here.
void tls_link::async_wait_readable(handler done) {
  // Bytes already in the inbox have left the socket, so waiting there could stall with data at
  // hand. Posting keeps done from running inside the caller.
  if (inbox_.closed || inbox_.begin != inbox_.end) {
    asio::post(socket_.get_executor(), [done = std::move(done)] { done(error_code()); });
    return;
  }
  // A receive that only peeks at one byte: it completes at once when bytes are
  // already there and takes none of them, so OpenSSL's next read receives
  // everything straight into its own buffer (no copy through ours).
  socket_.async_receive(asio::buffer(&peek_byte_, 1), asio::socket_base::message_peek,
                        [this, done = std::move(done)](const error_code& ec, size_t) {
                          if (ec == asio::error::eof) {
                            inbox_.closed = true;  // OpenSSL's next read sees the end
                            done(error_code());
                            return;
                          }
                          done(ec);
                        });
}

std::string tls_link::protocol_and_cipher() const {
  if (!ssl_) return std::string();
  return std::string(SSL_get_version(ssl_)) + " " + SSL_get_cipher_name(ssl_);
}

// Sends no close_notify. Waits still pending end with operation_aborted, which reaches their done
// handlers, and ssl_ itself lives until the destructor.
void tls_link::close() {
  error_code ignored;
  socket_.cancel(ignored);
  socket_.close(ignored);
}

}  // namespace flowpipe
