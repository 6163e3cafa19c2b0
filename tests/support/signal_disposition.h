// A signal's disposition set by a test.
#ifndef KV_TESTS_SIGNAL_DISPOSITION_H
#define KV_TESTS_SIGNAL_DISPOSITION_H

#include <csignal>

namespace kvtest {

// Sets a signal's disposition until destruction.
class SignalDisposition {
public:
    SignalDisposition(int signal, void (*handler)(int));
    SignalDisposition(const SignalDisposition&) = delete;
    SignalDisposition& operator=(const SignalDisposition&) = delete;
    ~SignalDisposition();

private:
    int signal_;
    struct sigaction saved_ {};
};

}  // namespace kvtest

#endif
