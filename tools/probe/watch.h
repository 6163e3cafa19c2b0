/* --watch: the gauges every few seconds until SIGINT or SIGTERM. */
#ifndef VANTEL_PROBE_WATCH_H
#define VANTEL_PROBE_WATCH_H

#include <stdint.h>

#include "reports.h"

/* 0 once stopped by a signal, or the exit status after an error has been
 * reported. */
int run_watch(const struct Session* session, uint32_t seconds);

#endif
