#include "private_mounts.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "subprocess.h"

namespace kvtest {
namespace {

std::string failed(const std::string& call) {
    return call + ": " + std::strerror(errno);
}

std::string unshare_call(int namespaces) {
    const std::vector<std::pair<int, const char*>> names = {
        {CLONE_NEWUSER, "CLONE_NEWUSER"}, {CLONE_NEWPID, "CLONE_NEWPID"}, {CLONE_NEWNS, "CLONE_NEWNS"}};
    std::string flags;
    for (const auto& [flag, name] : names) {
        flags += (namespaces & flag) != 0 ? (flags.empty() ? "" : " | ") + std::string(name) : "";
    }
    return "unshare(" + flags + ")";
}

std::string write_file(const char* path, const std::string& text) {
    const std::string call = std::string("writing \"") + text + "\" to " + path;
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return failed(call);
    }
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    std::string why = written ? "" : failed(call);
    ::close(fd);
    return why;
}

// The new user namespace's maps: this process's own uid and gid, each to
// itself, and no way to drop a supplementary group (the kernel's price for
// an unprivileged gid map).
std::string map_own_ids(uid_t uid, gid_t gid) {
    std::string why = write_file("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
    why = why.empty() ? write_file("/proc/self/setgroups", "deny") : why;
    return why.empty() ? write_file("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1") : why;
}

// Whether the mount on mount_point (the topmost there) is shared, from this
// process's mount table; a mount point with a space or a tab is not found.
bool shared_mount_at(const std::string& mount_point) {
    std::istringstream table(read_to_end(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC)));
    bool shared = false;
    for (std::string line; std::getline(table, line);) {
        // id, parent, device, root, then the mount point
        std::istringstream fields(line);
        std::string point;
        for (int field = 0; field < 5; ++field) {
            fields >> point;
        }
        if (point == mount_point) {
            shared = line.find(" shared:") < line.find(" - ");
        }
    }
    return shared;
}

// Where nothing at or above path is a mount point here (a plain chroot,
// whose holder lies outside it and cannot be named), path is bound onto
// itself: a new mount under a private or slave holder is private. Under a
// shared one it would show outside too, so it is undone at once (the unmount
// reaches the copies it made) and the reason returned.
std::string bind_onto_itself(const std::string& path, const std::string& why_not_private) {
    if (::mount(path.c_str(), path.c_str(), "none", MS_BIND, nullptr) != 0) {
        return why_not_private + "; " + failed("mount(\"" + path + "\", \"" + path + "\", MS_BIND)");
    }
    if (shared_mount_at(path)) {
        ::umount2(path.c_str(), 0);
        return why_not_private + "; " + path + " bound onto itself is shared with mounts outside this root";
    }
    return "";
}

// The threads of this process, as /proc/self/task lists them; 0 when it
// cannot be read.
int thread_count() {
    DIR* const tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) {
        return 0;
    }
    int count = 0;
    while (const dirent* task = ::readdir(tasks)) {
        count += task->d_name[0] != '.' ? 1 : 0;
    }
    ::closedir(tasks);
    return count;
}

}  // namespace

std::string unshare_namespaces(int namespaces) {
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(namespaces) == 0) {
        return "";
    }
    std::string direct = failed(unshare_call(namespaces));
    if (errno != EPERM) {
        return direct;
    }
    if (::unshare(namespaces | CLONE_NEWUSER) != 0) {
        std::string why = direct + "; " + failed(unshare_call(namespaces | CLONE_NEWUSER));
        // The kernel refuses a user namespace to a process of several threads
        // (a sanitizer's runtime, or qemu-user's own threads, run beside it).
        if (errno == EINVAL) {
            why += " (this process has " + std::to_string(thread_count()) + " threads)";
        }
        return why;
    }
    return map_own_ids(uid, gid);
}

std::string make_private_mount_holding(const std::string& path) {
    std::string at = path;
    while (::mount("none", at.c_str(), "none", MS_REC | MS_PRIVATE, nullptr) != 0) {
        // EINVAL: no mount point here; "/" was the last place to look.
        if (errno != EINVAL || at == "/") {
            const std::string why = failed("mount(\"" + at + "\", MS_REC | MS_PRIVATE)");
            return errno == EINVAL ? bind_onto_itself(path, why) : why;
        }
        const std::size_t slash = at.find_last_of('/');
        at = slash == 0 || slash == std::string::npos ? "/" : at.substr(0, slash);
    }
    return "";
}

std::string drop_capabilities() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    return ::syscall(SYS_capset, &header, none) == 0 ? "" : failed("capset(no capabilities)");
}

}  // namespace kvtest
