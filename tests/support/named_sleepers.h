// Processes a test starts and names, alive until destruction.
#ifndef KV_TESTS_NAMED_SLEEPERS_H
#define KV_TESTS_NAMED_SLEEPERS_H

#include <sys/types.h>

#include <string>
#include <vector>

namespace kvtest {

// One child per name, each with its name set (prctl PR_SET_NAME) before the
// constructor returns: rows a listing must show whatever else starts or ends
// meanwhile; pids() are those started, fewer than asked when a pipe or a
// fork failed. The children are killed and reaped on destruction.
class NamedSleepers {
public:
    explicit NamedSleepers(const std::vector<std::string>& names);
    explicit NamedSleepers(int count);  // named name_of(0) ... name_of(count - 1)
    NamedSleepers(const NamedSleepers&) = delete;
    NamedSleepers& operator=(const NamedSleepers&) = delete;
    ~NamedSleepers();
    static std::string name_of(int i) { return "walk-sleeper-" + std::to_string(i); }
    [[nodiscard]] const std::vector<pid_t>& pids() const { return pids_; }

private:
    std::vector<pid_t> pids_;
};

}  // namespace kvtest

#endif
