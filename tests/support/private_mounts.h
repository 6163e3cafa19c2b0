// Namespaces of a test's own wherever the kernel allows them: made with the
// privilege for them where this process has it (root), otherwise inside a
// user namespace that maps only its own uid and gid, so that it keeps no
// right over anything it did not have before. A test's mounts never show
// outside: what holds them is made private first, and that is never "/"
// for its own sake (a plain chroot's root is no mount point).
#ifndef KV_TESTS_PRIVATE_MOUNTS_H
#define KV_TESTS_PRIVATE_MOUNTS_H

#include <string>

namespace kvtest {

// Unshares namespaces (CLONE_ flags, CLONE_NEWNS among them) in this
// process. Returns "" once done, else each call that failed and its error.
std::string unshare_namespaces(int namespaces);

// Makes private, with every mount below it, the mount that holds path: path
// itself where it is a mount point, else the nearest one above it; where
// none is (a plain chroot), path bound onto itself, unless that mount is
// shared outside. Returns "" once done, else the calls that failed and
// their errors.
std::string make_private_mount_holding(const std::string& path);

// Drops every capability this process holds, in whichever user namespace,
// so that file permissions apply to it as to any process of its uid.
std::string drop_capabilities();

}  // namespace kvtest

#endif
