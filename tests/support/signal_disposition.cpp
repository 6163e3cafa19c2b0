#include "signal_disposition.h"

#include <sys/time.h>

#include <atomic>

namespace kvtest {
namespace {

std::atomic<int> g_ticks{0};

void count_tick(int /*signal*/) {
    g_ticks.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

SignalDisposition::SignalDisposition(int signal, void (*handler)(int)) : signal_(signal) {
    struct sigaction action {};
    action.sa_handler = handler;  // no SA_RESTART: interrupted calls see EINTR
    ::sigaction(signal_, &action, &saved_);
}

SignalDisposition::~SignalDisposition() {
    ::sigaction(signal_, &saved_, nullptr);
}

HostTimer::HostTimer(long period_us) : handler_(SIGALRM, count_tick) {
    g_ticks = 0;
    const itimerval every{{0, period_us}, {0, period_us}};
    ::setitimer(ITIMER_REAL, &every, nullptr);
}

HostTimer::~HostTimer() {
    const itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    // A tick raised before the timer stopped but not yet delivered must not
    // meet the default action, which would end the test process.
    ::signal(SIGALRM, SIG_IGN);
}

int HostTimer::ticks() {
    return g_ticks.load();
}

}  // namespace kvtest
