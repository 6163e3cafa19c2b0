/* The public header compiled alone, before anything else, as C or (with
 * -x c++) as C++, under each standard a host may use; then the records'
 * layout for that language and target. */
#include "kestro_vantel.h"

#if KESTRO_VANTEL_VERSION_NUMBER < 10000 || KESTRO_VANTEL_VERSION_NUMBER / 10000 != KESTRO_VANTEL_VERSION_MAJOR
#error "KESTRO_VANTEL_VERSION_NUMBER does not work in #if or does not lead with the major version"
#endif

#include "record_layout.h"
