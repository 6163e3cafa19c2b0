/* The probe's exit statuses and its one way of reporting an error. */
#ifndef VANTEL_PROBE_ERRORS_H
#define VANTEL_PROBE_ERRORS_H

#define EXIT_FAILED 1
#define EXIT_USAGE 2
#define EXIT_NO_ROW 3

/* Writes "vantel-probe: " and the message as one line on standard error and
 * returns code, so that a caller can write `return fail(...)`. */
int fail(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));

#endif
