#include "signal_disposition.h"

namespace kvtest {

SignalDisposition::SignalDisposition(int signal, void (*handler)(int)) : signal_(signal) {
    struct sigaction action {};
    action.sa_handler = handler;  // no SA_RESTART: interrupted calls see EINTR
    ::sigaction(signal_, &action, &saved_);
}

SignalDisposition::~SignalDisposition() {
    ::sigaction(signal_, &saved_, nullptr);
}

}  // namespace kvtest
