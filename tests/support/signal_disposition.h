// Signals a test arranges: a disposition, and a timer as a host runs one.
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

// A host timer: SIGALRM every period_us, handled without SA_RESTART, so a
// blocking call it interrupts fails with EINTR. One at a time.
class HostTimer {
public:
    explicit HostTimer(long period_us);
    HostTimer(const HostTimer&) = delete;
    HostTimer& operator=(const HostTimer&) = delete;
    ~HostTimer();
    static int ticks();  // SIGALRMs handled since the timer started

private:
    SignalDisposition handler_;
};

}  // namespace kvtest

#endif
