// Security ids, the process token, security descriptors read from their
// text form, the access check, and objects made under a descriptor.
//
// How the Windows notions map onto this system:
// - Security ids (SIDs) keep their binary and text forms. A user is
//   "S-1-22-1-<uid>", a group "S-1-22-2-<gid>" (the form Samba gives Unix
//   ids), everyone "S-1-1-0".
// - The logon session is one login of the user. Its number is the kernel's
//   audit session id (/proc/<pid>/sessionid: pam_loginuid gives every login
//   a new one and every process of the login inherits it, also across
//   setsid). Where the kernel has none (4294967295: no audited login, as in
//   many containers), the number is the process's session id (getsid), so a
//   process that called setsid counts as another session. The logon
//   security id is "S-1-5-5-<uid>-<session number>": it names the user and
//   the session.
// - The token of the current process lists its groups: everyone, its
//   primary and supplementary groups, and the logon security id (marked
//   SE_GROUP_LOGON_ID).
// - A security descriptor is the self-relative binary form (revision 1, an
//   optional owner and group, a DACL of access-allowed and access-denied
//   entries), in one LocalAlloc block freed with LocalFree.
//
// The descriptor-text reader accepts "O:<sid>", "G:<sid>" and "D:<flags>"
// followed by entries "(<type>;<flags>;<rights>;;;<sid>)": types A and D;
// flags OI, CI, NP, IO, ID; rights as GA GR GW GX FA FR FW FX RC SD WD WO or a
// 0x number; a sid in the "S-1-..." form or WD (everyone). Anything else
// (system lists, object entries, other aliases, blanks) is refused with
// ERROR_INVALID_PARAMETER.
//
// Objects made under a descriptor (CreateSecuredFolder, CreateSecuredFile,
// BindSecuredSocket, and named events through SECURITY_ATTRIBUTES): the
// object belongs to the calling user and its mode holds what the DACL
// grants: the owner bits what it grants this process, the group bits what
// it grants the process's group and everyone, the other bits what it grants
// everyone (read data -> r, write data -> w, execute or traverse -> x; x only
// for folders). A file mode cannot name a session, so a folder or file made
// for "this logon session only" is this user's only; the session itself is
// checked where a process meets the object: a socket's peer
// (CheckSecuredSocketPeer) and a second process that names the same event.
// Thread: any.
#pragma once

#include <sys/types.h>

#include "win/handle.h"
#include "win/local_memory.h"
#include "win/types.h"

typedef void* PSID;
typedef void* PSECURITY_DESCRIPTOR;
typedef DWORD ACCESS_MASK;

struct SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
};

struct SID_AND_ATTRIBUTES {
  PSID Sid;
  DWORD Attributes;
};
struct TOKEN_GROUPS {
  DWORD GroupCount;
  SID_AND_ATTRIBUTES Groups[1];  // GroupCount of them
};
struct TOKEN_USER {
  SID_AND_ATTRIBUTES User;
};
enum TOKEN_INFORMATION_CLASS { TokenUser = 1, TokenGroups = 2 };

constexpr DWORD TOKEN_QUERY = 0x0008;
constexpr DWORD SE_GROUP_MANDATORY = 0x00000001;
constexpr DWORD SE_GROUP_ENABLED_BY_DEFAULT = 0x00000002;
constexpr DWORD SE_GROUP_ENABLED = 0x00000004;
constexpr DWORD SE_GROUP_LOGON_ID = 0xC0000000;
constexpr DWORD SDDL_REVISION_1 = 1;

constexpr ACCESS_MASK GENERIC_READ = 0x80000000;
constexpr ACCESS_MASK GENERIC_WRITE = 0x40000000;
constexpr ACCESS_MASK GENERIC_EXECUTE = 0x20000000;
constexpr ACCESS_MASK GENERIC_ALL = 0x10000000;
constexpr ACCESS_MASK DELETE = 0x00010000;
constexpr ACCESS_MASK READ_CONTROL = 0x00020000;
constexpr ACCESS_MASK WRITE_DAC = 0x00040000;
constexpr ACCESS_MASK WRITE_OWNER = 0x00080000;
constexpr ACCESS_MASK SYNCHRONIZE = 0x00100000;
constexpr ACCESS_MASK FILE_READ_DATA = 0x0001;   // also: list a folder
constexpr ACCESS_MASK FILE_WRITE_DATA = 0x0002;  // also: add a file to a folder
constexpr ACCESS_MASK FILE_APPEND_DATA = 0x0004;
constexpr ACCESS_MASK FILE_EXECUTE = 0x0020;     // also: traverse a folder
constexpr ACCESS_MASK FILE_ALL_ACCESS = 0x001F01FF;
constexpr ACCESS_MASK FILE_GENERIC_READ = 0x00120089;
constexpr ACCESS_MASK FILE_GENERIC_WRITE = 0x00120116;
constexpr ACCESS_MASK FILE_GENERIC_EXECUTE = 0x001200A0;
constexpr ACCESS_MASK EVENT_ALL_ACCESS = 0x001F0003;

constexpr BYTE ACCESS_ALLOWED_ACE_TYPE = 0;
constexpr BYTE ACCESS_DENIED_ACE_TYPE = 1;
constexpr BYTE OBJECT_INHERIT_ACE = 0x01;
constexpr BYTE CONTAINER_INHERIT_ACE = 0x02;
constexpr BYTE NO_PROPAGATE_INHERIT_ACE = 0x04;
constexpr BYTE INHERIT_ONLY_ACE = 0x08;
constexpr BYTE INHERITED_ACE = 0x10;

constexpr WORD SE_DACL_PRESENT = 0x0004;
constexpr WORD SE_DACL_AUTO_INHERIT_REQ = 0x0100;
constexpr WORD SE_DACL_AUTO_INHERITED = 0x0400;
constexpr WORD SE_DACL_PROTECTED = 0x1000;
constexpr WORD SE_SELF_RELATIVE = 0x8000;

constexpr DWORD ERROR_NO_TOKEN = 1008;
constexpr DWORD ERROR_UNKNOWN_REVISION = 1305;
constexpr DWORD ERROR_INVALID_SID = 1337;
constexpr DWORD ERROR_INVALID_SECURITY_DESCR = 1338;

// ---- Windows calls ----

// The pseudo handle of the current process (needs no closing).
HANDLE GetCurrentProcess();
// A token of the current process (the only process whose token is given);
// closed with CloseHandle.
BOOL OpenProcessToken(HANDLE process, DWORD desiredAccess, HANDLE* token);
// TokenUser (TOKEN_USER) or TokenGroups (TOKEN_GROUPS); the security ids
// lie in the same buffer. With a buffer too small (or null): FALSE,
// ERROR_INSUFFICIENT_BUFFER and *returnLength the size needed.
BOOL GetTokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS infoClass, LPVOID info, DWORD length,
                         DWORD* returnLength);
BOOL IsValidSid(PSID sid);
DWORD GetLengthSid(PSID sid);
// "S-1-5-5-1000-2", in a LocalAlloc block; an authority that does not fit
// 32 bits is written in hex ("S-1-0x100000000-1").
BOOL ConvertSidToStringSidW(PSID sid, LPWSTR* text);
// The binary form of a text id (the authority in decimal or "0x" hex), in a
// LocalAlloc block.
BOOL ConvertStringSidToSidW(LPCWSTR text, PSID* sid);
// Reads a descriptor text (see above) into a self-relative descriptor in a
// LocalAlloc block; *size (when given) its length.
BOOL ConvertStringSecurityDescriptorToSecurityDescriptorW(LPCWSTR text, DWORD revision,
                                                          PSECURITY_DESCRIPTOR* descriptor, ULONG* size);
BOOL IsValidSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor);
DWORD GetSecurityDescriptorLength(PSECURITY_DESCRIPTOR descriptor);

// ---- This system's own: identities, the access check, secured objects ----

// The logon session number of a process (0: this process), as described
// above; FALSE when the process cannot be seen.
BOOL GetLogonSessionNumber(pid_t pid, DWORD* number);

// The Windows access check of a descriptor for the process pid (0: this
// process; -1: a process that cannot be named, which holds no groups and no
// session) running as uid and gid: its security ids are the user's, its
// groups' (read from /proc for another process), everyone's and its logon
// session's. Denying entries before allowing ones win, entries marked
// inherit-only do not count, generic rights are read as the file rights. A
// descriptor without a DACL lets everyone in; an empty DACL nobody. TRUE
// when every right of desired is granted.
BOOL AccessCheckProcess(PSECURITY_DESCRIPTOR descriptor, pid_t pid, uid_t uid, gid_t gid, ACCESS_MASK desired);
// The same check of a descriptor held as bytes (say read from a file):
// FALSE also when the bytes are not a well-formed descriptor.
BOOL AccessCheckProcessBytes(const void* descriptor, size_t length, pid_t pid, uid_t uid, gid_t gid,
                             ACCESS_MASK desired);

// The mode an object made by this process under the descriptor gets (the
// permission bits only).
BOOL GetSecuredMode(PSECURITY_DESCRIPTOR descriptor, BOOL folder, mode_t* mode);

// Makes one folder under the descriptor, or accepts the folder that is
// there when it is a folder (not a link), belongs to this user and grants
// group and others no more than the descriptor does. FALSE with
// ERROR_ACCESS_DENIED for any other existing object, ERROR_PATH_NOT_FOUND
// when the parent is missing, ERROR_INVALID_PARAMETER for a descriptor that
// is not well formed.
BOOL CreateSecuredFolder(const char* path, PSECURITY_DESCRIPTOR descriptor);
// Opens (O_CREAT is added) a regular file under the descriptor: a new file
// gets the descriptor's mode; an existing one is accepted on the same terms
// as a folder (and links are not followed). The descriptor of the file, -1
// with the last error on failure.
int CreateSecuredFile(const char* path, int flags, PSECURITY_DESCRIPTOR descriptor);
// Binds a Unix stream socket to path under the descriptor: the folder that
// holds path must belong to this user and grant group and others no more
// than the descriptor does (so nobody else can reach the socket before its
// mode is set); the socket file gets the descriptor's mode. FALSE with the
// last error (ERROR_ALREADY_EXISTS when path exists).
BOOL BindSecuredSocket(int fd, const char* path, PSECURITY_DESCRIPTOR descriptor);
// For an accepted (or connected) Unix socket: whether the process at the
// other end passes the access check of the descriptor for desired, from the
// kernel's record of the peer (SO_PEERCRED: its process, user and group).
BOOL CheckSecuredSocketPeer(int fd, PSECURITY_DESCRIPTOR descriptor, ACCESS_MASK desired);
