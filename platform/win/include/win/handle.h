// Kernel-object handles: events and threads, with the Windows waits.
//
// Events are process-local objects. A named event is also a single-instance
// marker across processes: its name holds an exclusive lock on a lock file in
// the user's runtime folder while any handle to it is open, so a second
// process that creates the same name gets ERROR_ALREADY_EXISTS (and its own
// event). Within one process, handles created with the same name share one
// event. The lock files sit in a folder that must be this user's alone
// (else the creation fails with ERROR_ACCESS_DENIED). An event made with a
// security descriptor (SECURITY_ATTRIBUTES, win/security.h) keeps it in its
// lock file: a second process that the descriptor does not let in (another
// logon session, for a session-only descriptor) gets null and
// ERROR_ACCESS_DENIED instead of ERROR_ALREADY_EXISTS.
#pragma once

#include "win/types.h"

typedef void* HANDLE;
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

struct SECURITY_ATTRIBUTES;
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// Creates (or, by name, opens) an event. Null on failure (GetLastError says
// why); with a name that another handle or process holds already, the last
// error is ERROR_ALREADY_EXISTS, otherwise 0.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES sa, BOOL manualReset, BOOL initialState, LPCWSTR name);
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES sa, BOOL manualReset, BOOL initialState, LPCSTR name);
// Opens an existing named event of this process; null when there is none.
HANDLE OpenEventW(DWORD access, BOOL inherit, LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// Waits for an event or a thread (signalled when the thread has ended).
// WAIT_OBJECT_0 (+ index), WAIT_TIMEOUT, or WAIT_FAILED for a bad handle.
DWORD WaitForSingleObject(HANDLE h, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
BOOL CloseHandle(HANDLE h);

// Threads. The handle is signalled when the thread's function has returned.
typedef DWORD (*LPTHREAD_START_ROUTINE)(LPVOID param);
HANDLE CreateThread(LPSECURITY_ATTRIBUTES sa, size_t stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID param, DWORD flags, DWORD* threadId);
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);
constexpr DWORD STILL_ACTIVE = 259;
// The kernel's id of the calling thread (never 0).
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
void Sleep(DWORD milliseconds);
// Milliseconds since an arbitrary start, steady.
DWORD GetTickCount();
ULONGLONG GetTickCount64();
