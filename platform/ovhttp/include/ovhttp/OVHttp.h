// OVHttp: asynchronous HTTP downloads into files.
//
// One worker thread drives every transfer with libcurl's multi interface. A
// download writes into a new temporary file beside the target
// ("<target>.XXXXXX.part", made with O_EXCL) and renames it over the target
// only when the whole answer arrived with a 2xx status, so the target is
// either the complete new file or what it was before; a failed download
// leaves no temporary file behind.
//
// Addresses: http and https only, also after redirects (at most 5). HTTPS
// always checks the certificate chain and the host name. A transfer that
// receives nothing for 30 seconds fails.
//
// Each download that OVBigFileAsyncDownload accepted ends with exactly one
// call of its completion, with a response handle that is valid during that
// call only. By default the completion is posted to the GLib main context
// that was the caller's thread-default context when the download started
// (the UI thread's loop for a caller on the UI thread).
//
// Thread: every function may be called from any thread.
#pragma once

#include "win/types.h"

struct OVHttpResponse;
typedef OVHttpResponse* OVHTTPRESPONSE;

// A call that OVHttp makes for a download: Invoke(download id, response).
// OVHttp takes ownership of the object it is handed and calls Destroy when
// it is done with it (after the call, or without any call when the download
// was never accepted), on the thread of the call.
struct IOVHttpCallback {
  virtual void Invoke(UINT downloadId, OVHTTPRESPONSE response) = 0;
  virtual void Destroy() = 0;

 protected:
  ~IOVHttpCallback() = default;
};

// Starts the library (libcurl and the worker thread) on the first call;
// later calls count. TRUE when it runs.
BOOL OVHttpStartup();
// Ends one OVHttpStartup; the last one stops the worker: running downloads
// are aborted (their temporary files removed) and complete with a failure.
void OVHttpCleanup();

// Starts downloading url (UTF-8) into the file localPath and returns at once
// with the download's id (not 0). 0 when url, localPath or onComplete is
// missing; then nothing else happens and onComplete (when given) is
// destroyed without a call.
//   timeoutSeconds  limit for the whole transfer; 0: none (stalls still end
//                   the transfer after 30 seconds without data)
//   reserved1..3    not used; pass null (objects given are destroyed)
//   overwrite       TRUE: the new file replaces one already at localPath;
//                   FALSE: an existing file fails the download without a
//                   request
//   postToCaller    TRUE: onComplete runs on the caller's main context (see
//                   above); FALSE: on the worker thread
// Failures that show before any request (not started, an address that is
// not http or https, a folder that does not exist) still complete, with a
// failure; with postToCaller FALSE the first two complete on the calling
// thread before this returns.
UINT OVBigFileAsyncDownload(const char* url, DWORD timeoutSeconds, LPCWSTR localPath, IOVHttpCallback* onComplete,
                            IOVHttpCallback* reserved1, IOVHttpCallback* reserved2, IOVHttpCallback* reserved3,
                            BOOL overwrite, BOOL postToCaller);

// Asks a running download to stop; it completes with a failure. FALSE when
// the id is not running (unknown or already complete).
BOOL OVHttpCancel(UINT downloadId);

// How many accepted downloads have not yet had their completion handed on
// (posted or called).
UINT OVHttpActiveCount();

// Replaces the certificate authorities HTTPS trusts (a PEM file) for
// downloads started afterwards; null or empty returns to the system's.
void OVHttpSetCAFile(const char* pemFile);

// --- the response of a completion ---
// Nonzero when the file is in place: a 2xx answer was received in full and
// renamed to the local path.
BOOL OVIsSuccess(OVHTTPRESPONSE response);
// The HTTP status of the last answer, 0 when none came.
long OVGetStatusCode(OVHTTPRESPONSE response);
// Why it failed, in English (empty on success). Never holds the address's
// query.
const char* OVGetErrorText(OVHTTPRESPONSE response);
// The file's size in bytes (0 on failure).
long long OVGetFileSize(OVHTTPRESPONSE response);
