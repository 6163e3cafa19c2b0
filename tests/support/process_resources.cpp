/*
 * Counts what this process holds by listing directories under /proc/self, and asks the kernel
 * about children with waitpid. The descriptor and thread functions rest on one directory reader,
 * so a /proc that cannot be opened gives an empty set or a count of 0, not an error.
 */
#include "process_resources.h"

#include <dirent.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace kvtest {
namespace {

// The entries of a /proc directory of numbers ("." and ".." left out).
// own_descriptor is set to the descriptor that read the directory.
std::set<int> numbered_entries(const char* path, int* own_descriptor = nullptr) {
    std::set<int> entries;
    if (DIR* d = ::opendir(path)) {
        if (own_descriptor != nullptr) {
            *own_descriptor = ::dirfd(d);
        }
        while (const dirent* e = ::readdir(d)) {
            if (e->d_name[0] != '.') {
                entries.insert(std::atoi(e->d_name));
            }
        }
        ::closedir(d);
    }
    return entries;
}

}  // namespace

std::set<int> open_descriptors() {
    int own = -1;
    std::set<int> fds = numbered_entries("/proc/self/fd", &own);
    // The directory was read through a descriptor that is closed by now; left in, it would count
    // as one more. If the directory did not open, own is still -1 and nothing is erased.
    fds.erase(own);
    return fds;
}

int open_descriptor_count() {
    return static_cast<int>(open_descriptors().size());
}

int thread_count() {
    return static_cast<int>(numbered_entries("/proc/self/task").size());
}

int thread_count_settled_to(int want) {
    int count = thread_count();
    // Waits only while the count is above want; a lower count returns at once, so the caller still
    // has to compare the result.
    for (int i = 0; i < 500 && count > want; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        count = thread_count();
    }
    return count;
}

bool has_children() {
    int status = 0;
    const pid_t r = ::waitpid(-1, &status, WNOHANG);
    // With WNOHANG, 0 means children are still running and a positive value is the one just
    // reaped; both answer true.
    return !(r < 0 && errno == ECHILD);
}

int child_count() {
    int count = 0;
    // The kernel lists children under the thread that made them, so every thread's file is read.
    // One that cannot be opened adds nothing.
    for (const int task : numbered_entries("/proc/self/task")) {
        std::ifstream children("/proc/self/task/" + std::to_string(task) + "/children");
        for (long pid = 0; children >> pid;) {
            ++count;
        }
    }
    return count;
}

}  // namespace kvtest
