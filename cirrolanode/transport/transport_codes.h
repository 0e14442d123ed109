// The request transport's own result codes, as the completions receive them.
#ifndef CIRROLA_TRANSPORT_TRANSPORT_CODES_H_
#define CIRROLA_TRANSPORT_TRANSPORT_CODES_H_

#include <cstdint>

namespace cirrola {

constexpr int32_t kErrDecryptFailed = 510002;   // decrypting the server's data failed
constexpr int32_t kErrNetwork = 510003;         // network error
constexpr int32_t kErrTimeout = 510004;         // the request timed out
constexpr int32_t kErrCannotConnect = 510005;   // no network-service SDK, or no connection
constexpr int32_t kErrConnectTimeout = 510006;  // connecting timed out
constexpr int32_t kErrUnpack = 510007;          // the answer could not be unpacked
constexpr int32_t kErrSendFailed = 510008;      // the request could not be sent

// Every server request's time-out, in milliseconds.
constexpr uint32_t kRequestTimeoutMs = 10000;

}  // namespace cirrola

#endif  // CIRROLA_TRANSPORT_TRANSPORT_CODES_H_
