#include "errors.h"

#include <stdarg.h>
#include <stdio.h>

int fail(int code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    fputs("vantel-probe: ", stderr);
    /* clang-tidy takes args for unset here when it checks several files in
     * one run, though va_start set it just above. */
    vfprintf(stderr, format, args); /* NOLINT(clang-analyzer-valist.Uninitialized) */
    fputc('\n', stderr);
    va_end(args);
    return code;
}
