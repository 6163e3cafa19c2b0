#include <unistd.h>

#include "common/call_guard.h"
#include "common/data_sources.h"
#include "common/file_stream.h"
#include "gauges/meminfo.h"
#include "kestro_vantel.h"

extern "C" double mm_get_mem_used_percent(void) {
    const kv::NoCancel no_cancel;
    const kv::UniqueFile meminfo = kv::open_for_reading(kv::path::kProcMeminfo);
    if (!meminfo) {
        return 0.0;
    }
    return kv::mem_used_percent(meminfo.get(), ::sysconf(_SC_PAGESIZE));
}
