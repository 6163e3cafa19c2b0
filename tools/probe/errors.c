#include "errors.h"

#include <stdarg.h>
#include <stdio.h>

int fail(int code, const char* format, ...) {
    va_list args;
    va_start(args, format);
    fputs("vantel-probe: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
    return code;
}
