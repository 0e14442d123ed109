// Where a program listens and who may talk to it.
//
// The endpoint of a channel kind is "<folder>/channel-<kind>.sock" in the
// private folder "<$XDG_RUNTIME_DIR>/cirrola-duct" (or, without an absolute
// $XDG_RUNTIME_DIR, "/tmp/cirrola-duct-<uid>"). The folder is created with
// mode 0700 and, whether new or old, used only when it is a real directory
// (no symbolic link) owned by this user with no access for group or others.
// Folder, socket and peers go through the descriptor of this logon session
// (Kore::GetLogonSessionOnlyDACL): the folder and the socket are made as the
// session's own, and a peer must belong to the session.
#pragma once

#include <sys/types.h>

#include <string>

namespace duct {

// Folder and socket path for a kind; *error says why there is none.
bool PrepareEndpointFolder(std::string* folder, std::string* error);
std::string EndpointPath(const std::string& folder, int kind);

// Creates dir (mode 0700) when missing, then checks it as above.
bool EnsurePrivateFolder(const std::string& dir, std::string* error);

// Binds and listens at path (close-on-exec, non-blocking). A socket file
// left by an ended program is replaced; a path where another program still
// listens is refused. The socket file gets mode 0600.
int ListenAt(const std::string& path, std::string* error);

struct PeerIdentity {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

// The peer's credentials from SO_PEERCRED (for a socket pair: of the process
// that made the pair). False when they cannot be read.
bool GetPeerIdentity(int fd, PeerIdentity* peer);
// True when the peer runs as this program's effective user in its logon
// session; otherwise *error names the peer's user or process.
bool CheckPeerUser(int fd, PeerIdentity* peer, std::string* error);

}  // namespace duct
