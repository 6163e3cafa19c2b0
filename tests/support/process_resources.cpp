#include "process_resources.h"

#include <dirent.h>
#include <sys/wait.h>

#include <cerrno>

namespace kvtest {

int open_descriptor_count() {
    int count = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (const dirent* e = ::readdir(d)) {
            if (e->d_name[0] != '.') {
                ++count;
            }
        }
        ::closedir(d);
        --count;  // the directory's own descriptor
    }
    return count;
}

bool has_children() {
    int status = 0;
    const pid_t r = ::waitpid(-1, &status, WNOHANG);
    return !(r < 0 && errno == ECHILD);
}

}  // namespace kvtest
