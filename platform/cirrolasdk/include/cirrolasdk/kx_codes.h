// Codes with which the cloud-drive SDK's operations fail on their own (the
// server's and the transport's codes are handed on unchanged).
#ifndef CIRROLASDK_KX_CODES_H_
#define CIRROLASDK_KX_CODES_H_

#include <cstdint>

constexpr int32_t kxErrNoContext = 510005;       // no context registered: nowhere to send
constexpr int32_t kxErrBadAnswer = 510007;       // the answer is no envelope, or lacks the command's body
constexpr int32_t kxErrBadRequest = 510008;      // the request lacks required fields: not sent
constexpr int32_t kxErrClosed = 510010;          // the instance's door is closed, or it was reset meanwhile
constexpr int32_t kxErrLocalStore = 510011;      // the local store could not be read or written
constexpr int32_t kxErrBadTree = 510013;         // the listed folders form a cycle, or pass the walk's depth or count bound

#endif  // CIRROLASDK_KX_CODES_H_
