/* vantel_snmp: an snmpd module (dlmod) that serves what libkestro_vantel
 * answers. It links the library and defines the two host services itself;
 * linked that way the library binds them in the module even though snmpd
 * opens modules with RTLD_NOW and without RTLD_GLOBAL.
 *
 * snmpd answers one request at a time, so nothing slow runs inside a
 * request that need not: the CPU gauge, which blocks 250 ms, is read by a
 * thread of this module and a request returns the latest sample. The
 * process table is a snapshot, taken by walking the library's next lookups
 * (n + 1 ps runs for n processes) and kept for vantelCacheTimeout seconds
 * by net-snmp's cache helper, so a walk of the table costs one snapshot
 * instead of one ps run per object. With vantelCacheTimeout 0 every object
 * is one lookup of its own. With vantelCacheRefresh SECONDS a thread of this
 * module takes the snapshots instead, every SECONDS, so no request waits for
 * one: on a slow card a snapshot takes seconds.
 *
 * The objects live under 1.3.6.1.4.1.32473, the enterprise number set aside
 * for documentation (RFC 5612): a placeholder to replace by your own.
 * VANTEL-SNMP-MIB.txt beside this file describes them.
 *   .1.1.0  CPU busy, .1.2.0 memory used, .1.3.0 processes' %MEM added up
 *           (Gauge32, hundredths of a percent)
 *   .2.1.C.PID  process table, C = 1 pid, 2 comm, 3 time, 4 start_time
 *   .3.1.C.1    CPU-total row, C = 1 index, 2 physical_index
 */
/* net-snmp's headers go in this order, each in its own block. */
#include <net-snmp/net-snmp-config.h>

#include <net-snmp/net-snmp-includes.h>

#include <net-snmp/agent/net-snmp-agent-includes.h>

#include <ctype.h>
#include <errno.h>
#include <math.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "kestro_vantel.h"

/* ---- The two host services: replace by what your card's agent knows. ---- */

#define EXAMPLE_SLOT 3
#define EXAMPLE_ENTITY_BASE 1000u

int32_t kestro_this_slot_get(void) {
    return EXAMPLE_SLOT;
}

/* The library passes the slot number less one. */
int32_t orv_slot_num_to_entity_index(uint32_t context, uint32_t* value, int32_t slot) {
    (void)context;
    *value = EXAMPLE_ENTITY_BASE + (uint32_t)slot + 1u;
    return 0;
}

/* ---- The module's threads: each does its work, then pauses. ---- */

/* A thread of the module and what stops it. The thread blocks every
 * signal: snmpd's handlers run on its own thread. */
struct Worker {
    pthread_mutex_t lock;
    pthread_cond_t wake;
    pthread_t thread;
    int running;
    int stop;
};
#define WORKER_INIT \
    { PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, 0, 0, 0 }

static int start_worker(struct Worker* worker, void* (*run)(void*)) {
    sigset_t all;
    sigset_t old;
    int error;
    worker->stop = 0;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    error = pthread_create(&worker->thread, NULL, run, NULL);
    pthread_sigmask(SIG_SETMASK, &old, NULL);
    worker->running = error == 0;
    return error;
}

static void stop_worker(struct Worker* worker) {
    if (!worker->running) {
        return;
    }
    pthread_mutex_lock(&worker->lock);
    worker->stop = 1;
    pthread_cond_signal(&worker->wake);
    pthread_mutex_unlock(&worker->lock);
    pthread_join(worker->thread, NULL);
    worker->running = 0;
}

/* With the worker's lock held: a pause of seconds, cut short by a stop.
 * Returns whether the worker goes on. */
static int worker_pause(struct Worker* worker, long seconds) {
    struct timespec next;
    clock_gettime(CLOCK_REALTIME, &next);
    next.tv_sec += seconds;
    while (!worker->stop && pthread_cond_timedwait(&worker->wake, &worker->lock, &next) == 0) {
    }
    return !worker->stop;
}

/* ---- The CPU gauge, sampled off the request path. ---- */

#define CPU_SAMPLE_SECONDS 1

static struct {
    struct Worker worker;
    float latest;
} sampler = {WORKER_INIT, 0.0F};

static void* sample_cpu(void* unused) {
    (void)unused;
    pthread_mutex_lock(&sampler.worker.lock);
    do {
        float value;
        pthread_mutex_unlock(&sampler.worker.lock);
        value = get_sysCPUUtilization();
        pthread_mutex_lock(&sampler.worker.lock);
        sampler.latest = value;
    } while (worker_pause(&sampler.worker, CPU_SAMPLE_SECONDS));
    pthread_mutex_unlock(&sampler.worker.lock);
    return NULL;
}

static float latest_cpu(void) {
    float value;
    pthread_mutex_lock(&sampler.worker.lock);
    value = sampler.latest;
    pthread_mutex_unlock(&sampler.worker.lock);
    return value;
}

/* The first reading is taken here, so a request never sees no sample. */
static int start_sampler(void) {
    sampler.latest = get_sysCPUUtilization();
    return start_worker(&sampler.worker, sample_cpu);
}

static void stop_sampler(void) {
    stop_worker(&sampler.worker);
}

/* ---- Object identifiers. ---- */

static const oid kRoot[] = {1, 3, 6, 1, 4, 1, 32473, 1};
#define ROOT_LEN OID_LENGTH(kRoot)
#define ARC_GAUGES 1
#define ARC_PROCESSES 2
#define ARC_CPU_TOTAL 3
#define GAUGE_COUNT 3
#define PROCESS_COLUMNS 4
#define CPU_TOTAL_COLUMNS 2

/* Where an identifier stands against one column (or scalar) prefix. */
enum Position { BEFORE, AT_PREFIX, INSIDE, AFTER };

static enum Position position(const oid* name, size_t len, const oid* prefix, size_t prefix_len) {
    const int order = snmp_oid_compare(name, len < prefix_len ? len : prefix_len, prefix, prefix_len);
    if (order != 0) {
        return order < 0 ? BEFORE : AFTER;
    }
    return len == prefix_len ? AT_PREFIX : INSIDE;
}

static size_t subtree_oid(oid* out, oid arc) {
    memcpy(out, kRoot, sizeof kRoot);
    out[ROOT_LEN] = arc;
    return ROOT_LEN + 1;
}

static size_t column_prefix(oid* out, oid arc, oid column) {
    const size_t n = subtree_oid(out, arc);
    out[n] = 1;
    out[n + 1] = column;
    return n + 2;
}

static size_t gauge_oid(oid* out, oid which) {
    const size_t n = subtree_oid(out, ARC_GAUGES);
    out[n] = which;
    out[n + 1] = 0;
    return n + 2;
}

/* ---- Answers. ---- */

/* What one object answers: a value, or the error to return. An end-of-column
 * answer only exists for GETNEXT and moves the walk to the next column. */
enum Answer { ANSWER_VALUE, ANSWER_NO_SUCH_OBJECT, ANSWER_NO_SUCH_INSTANCE, ANSWER_END_OF_COLUMN, ANSWER_GEN_ERROR };

struct Value {
    u_char type;
    uint32_t number;
    char text[sizeof(((vokProcessEntry*)0)->comm)];
};

/* A Gauge32 latches at its maximum; a %MEM sum can pass 100 % (shared pages
 * count once per process) but never needs 2^32 hundredths. */
static uint32_t hundredths(double percent) {
    const double scaled = percent * 100.0;
    if (!(scaled > 0.0)) {
        return 0;
    }
    return scaled >= (double)UINT32_MAX ? UINT32_MAX : (uint32_t)lround(scaled);
}

static enum Answer gauge(oid which, struct Value* value) {
    value->type = ASN_GAUGE;
    switch (which) {
    case 1: value->number = hundredths(latest_cpu()); return ANSWER_VALUE;
    case 2: {
        const double used = mm_get_mem_used_percent();
        /* -1.0: this memory state gives no figure, which is no fault of
         * the agent's: the gauge has no instance, and a walk goes on. */
        if (used < 0.0) {
            return ANSWER_NO_SUCH_INSTANCE;
        }
        value->number = hundredths(used);
        return ANSWER_VALUE;
    }
    case 3: {
        const float sum = get_sysMemoryUtilization();
        if (sum == (float)ERR_NO_DATA) {
            return ANSWER_GEN_ERROR; /* the listing failed */
        }
        value->number = hundredths(sum);
        return ANSWER_VALUE;
    }
    default: return ANSWER_NO_SUCH_OBJECT;
    }
}

static void process_column(const vokProcessEntry* row, oid column, struct Value* value) {
    value->type = ASN_INTEGER;
    switch (column) {
    case 1: value->number = (uint32_t)row->pid; break;
    case 2:
        value->type = ASN_OCTET_STR;
        memcpy(value->text, row->comm, sizeof value->text);
        value->text[sizeof value->text - 1] = '\0';
        break;
    case 3: value->number = (uint32_t)row->time; break;
    default: value->number = (uint32_t)row->start_time; break;
    }
}

/* ---- The process table: a snapshot, or one lookup per object. ---- */

/* The rows of one walk of the table, in ascending pid order. Each row is
 * the record the library handed out, kept until the snapshot is freed. */
struct Snapshot {
    vokProcessEntry** rows;
    size_t count;
    size_t capacity;
    int loaded;
};

#define CACHE_SECONDS_DEFAULT 5
#define CACHE_SECONDS_MAX 86400
#define CACHE_TOKEN "vantelCacheTimeout"

static struct {
    netsnmp_cache* cache; /* owned by its handler in the table's registration */
    struct Snapshot snapshot;
} table;

static void release_rows(struct Snapshot* snapshot) {
    size_t i;
    for (i = 0; i < snapshot->count; ++i) {
        free(snapshot->rows[i]);
    }
    free(snapshot->rows);
    memset(snapshot, 0, sizeof *snapshot);
}

static int append_row(struct Snapshot* snapshot, vokProcessEntry* row) {
    if (snapshot->count == snapshot->capacity) {
        const size_t capacity = snapshot->capacity == 0 ? 256 : snapshot->capacity * 2;
        vokProcessEntry** rows = realloc(snapshot->rows, capacity * sizeof *rows);
        if (rows == NULL) {
            return -1;
        }
        snapshot->rows = rows;
        snapshot->capacity = capacity;
    }
    snapshot->rows[snapshot->count++] = row;
    return 0;
}

/* The cache helper's load hook: the table walked as any host walks it, one
 * next lookup per row. A lookup that fails part-way (the listing cannot
 * start or is empty, no memory) fails the whole load: a table cut short
 * would look like processes that ended, so the partial rows are dropped and
 * the table answers genError until a later request loads it whole. */
static int load_snapshot(netsnmp_cache* cache, void* magic) {
    struct Snapshot* snapshot = magic;
    uint32_t last = 0;
    (void)cache;
    release_rows(snapshot);
    for (;;) {
        vokProcessEntry* row = NULL;
        const uint32_t status = get_vokProcessEntry(snapshot->count == 0 ? 0 : 1, last, MODE_NEXT, &row);
        if (status == ERR_NO_DATA && row != NULL) {
            free(row); /* the empty record: no row after the last one */
            break;
        }
        if (status != STATUS_OK || row == NULL) {
            free(row);
            release_rows(snapshot);
            return -1;
        }
        /* A listing of only its header answers the first lookup with an
         * empty record; the library's next lookups climb strictly. */
        if (snapshot->count == 0 && row->pid == 0) {
            free(row);
            break;
        }
        if ((snapshot->count > 0 && (uint32_t)row->pid <= last) || append_row(snapshot, row) != 0) {
            free(row);
            release_rows(snapshot);
            return -1;
        }
        last = (uint32_t)row->pid;
    }
    snapshot->loaded = 1;
    return 0;
}

/* The cache helper's free hook: before each reload, when an expired
 * snapshot is released (net-snmp checks once a minute), and at unload. */
static void free_snapshot(netsnmp_cache* cache, void* magic) {
    (void)cache;
    release_rows(magic);
}

static int snapshot_in_use(void) {
    return table.cache != NULL && table.cache->enabled;
}

/* The row for (index_len, pid, mode) by the library's rules, from the
 * snapshot: exact, or the first row whose pid is greater. */
static enum Answer snapshot_row(const struct Snapshot* snapshot, uint32_t pid, int32_t mode, oid column,
                                uint32_t* found, struct Value* value) {
    size_t low = 0;
    size_t high = snapshot->count;
    if (!snapshot->loaded) {
        return ANSWER_GEN_ERROR;
    }
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if ((uint32_t)snapshot->rows[middle]->pid < pid) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    if (mode == MODE_NEXT && low < snapshot->count && (uint32_t)snapshot->rows[low]->pid == pid) {
        ++low;
    }
    if (low == snapshot->count || (mode == MODE_EXACT && (uint32_t)snapshot->rows[low]->pid != pid)) {
        return mode == MODE_NEXT ? ANSWER_END_OF_COLUMN : ANSWER_NO_SUCH_INSTANCE;
    }
    *found = (uint32_t)snapshot->rows[low]->pid;
    process_column(snapshot->rows[low], column, value);
    return ANSWER_VALUE;
}

/* ---- Snapshots taken ahead, off the request path. ---- */

/* With vantelCacheRefresh SECONDS a thread of the module takes a new
 * snapshot every SECONDS and the table answers from the latest one, so no
 * request waits for a listing run: on a slow card a snapshot takes seconds,
 * and snmpd answers nothing else meanwhile. A snapshot that fails is
 * published as failed, so the table answers genError until the next one
 * succeeds, as a request's own failed snapshot does. */
#define REFRESH_TOKEN "vantelCacheRefresh"

static struct {
    struct Worker worker;
    long seconds;
    struct Snapshot latest;
} refresher = {WORKER_INIT, 0, {NULL, 0, 0, 0}};

/* The next snapshot, published in place of the last one. */
static void refresh_once(void) {
    struct Snapshot fresh;
    memset(&fresh, 0, sizeof fresh);
    load_snapshot(NULL, &fresh);
    pthread_mutex_lock(&refresher.worker.lock);
    release_rows(&refresher.latest);
    refresher.latest = fresh;
    pthread_mutex_unlock(&refresher.worker.lock);
}

static void* refresh_snapshots(void* unused) {
    (void)unused;
    pthread_mutex_lock(&refresher.worker.lock);
    while (worker_pause(&refresher.worker, refresher.seconds)) {
        pthread_mutex_unlock(&refresher.worker.lock);
        refresh_once();
        pthread_mutex_lock(&refresher.worker.lock);
    }
    pthread_mutex_unlock(&refresher.worker.lock);
    return NULL;
}

static void stop_refresher(void) {
    stop_worker(&refresher.worker);
    release_rows(&refresher.latest);
    refresher.seconds = 0;
}

/* The first snapshot is taken here, while snmpd reads its configuration, so
 * a request never finds none. */
static int start_refresher(long seconds) {
    stop_refresher();
    if (seconds == 0) {
        return 0;
    }
    refresher.seconds = seconds;
    refresh_once();
    return start_worker(&refresher.worker, refresh_snapshots);
}

/* The cache helper's load hook. While the thread takes the snapshots, the
 * helper's snapshot stays empty and unread, and a request lists nothing. */
static int load_table(netsnmp_cache* cache, void* magic) {
    return refresher.worker.running ? 0 : load_snapshot(cache, magic);
}

static enum Answer refreshed_row(uint32_t pid, int32_t mode, oid column, uint32_t* found, struct Value* value) {
    enum Answer answer;
    pthread_mutex_lock(&refresher.worker.lock);
    answer = snapshot_row(&refresher.latest, pid, mode, column, found, value);
    pthread_mutex_unlock(&refresher.worker.lock);
    return answer;
}

/* One lookup. entry is set to NULL first: the early failures (a listing
 * that cannot start or is empty) leave it unwritten, while "no such row"
 * hands back an empty record. The record is the caller's whatever the
 * status. */
static enum Answer lookup_row(uint32_t index_len, uint32_t pid, int32_t mode, oid column, uint32_t* found,
                              struct Value* value) {
    vokProcessEntry* row = NULL;
    const uint32_t status = get_vokProcessEntry(index_len, pid, mode, &row);
    enum Answer answer = ANSWER_GEN_ERROR;
    if (status == STATUS_OK && row != NULL && row->pid != 0) {
        *found = (uint32_t)row->pid;
        process_column(row, column, value);
        answer = ANSWER_VALUE;
    } else if ((status == ERR_NO_DATA && row != NULL) || status == STATUS_OK) {
        /* STATUS_OK with pid 0: the first row of a listing of only its header */
        answer = mode == MODE_NEXT ? ANSWER_END_OF_COLUMN : ANSWER_NO_SUCH_INSTANCE;
    }
    free(row);
    return answer;
}

static enum Answer process_row(uint32_t index_len, uint32_t pid, int32_t mode, oid column, uint32_t* found,
                               struct Value* value) {
    if (refresher.worker.running) {
        return refreshed_row(pid, mode, column, found, value);
    }
    return snapshot_in_use() ? snapshot_row(&table.snapshot, pid, mode, column, found, value)
                             : lookup_row(index_len, pid, mode, column, found, value);
}

static enum Answer cpu_total_row(uint32_t index_len, int32_t mode, oid column, struct Value* value) {
    vokCPUTotalEntry* row = NULL;
    const uint32_t status = get_vokCPUTotalEntry(index_len, mode, &row, 0);
    enum Answer answer = ANSWER_GEN_ERROR;
    if (status == STATUS_OK && row != NULL) {
        value->type = ASN_UNSIGNED;
        value->number = column == 1 ? row->index : row->physical_index;
        answer = ANSWER_VALUE;
    } else if (status == ERR_NO_INSTANCE) {
        answer = mode == MODE_NEXT ? ANSWER_END_OF_COLUMN : ANSWER_NO_SUCH_INSTANCE;
    }
    free(row);
    return answer;
}

/* ---- GET: the object named exactly, within one part of the subtree. ---- */

static enum Answer exact_gauge(const oid* name, size_t len, struct Value* value) {
    oid prefix[MAX_OID_LEN];
    oid c;
    for (c = 1; c <= GAUGE_COUNT; ++c) {
        if (snmp_oid_compare(name, len, prefix, gauge_oid(prefix, c)) == 0) {
            return gauge(c, value);
        }
    }
    return ANSWER_NO_SUCH_OBJECT;
}

/* The row index a GET names in one column of a table, or 0 when it names
 * none; *column is 0 when the name is in no column. */
static oid exact_index(const oid* name, size_t len, oid arc, oid columns, oid* column) {
    oid prefix[MAX_OID_LEN];
    oid c;
    for (c = 1; c <= columns; ++c) {
        const size_t n = column_prefix(prefix, arc, c);
        if (position(name, len, prefix, n) == INSIDE) {
            *column = c;
            return len == n + 1 ? name[n] : 0;
        }
    }
    *column = 0;
    return 0;
}

static enum Answer exact_process(const oid* name, size_t len, struct Value* value) {
    oid column;
    const oid pid = exact_index(name, len, ARC_PROCESSES, PROCESS_COLUMNS, &column);
    uint32_t found = 0;
    enum Answer answer;
    if (column == 0) {
        return ANSWER_NO_SUCH_OBJECT;
    }
    /* pid 0 would name the first row; no process has it. */
    if (pid == 0 || pid > UINT32_MAX) {
        return ANSWER_NO_SUCH_INSTANCE;
    }
    answer = process_row(1, (uint32_t)pid, MODE_EXACT, column, &found, value);
    return answer == ANSWER_VALUE && found != pid ? ANSWER_NO_SUCH_INSTANCE : answer;
}

static enum Answer exact_cpu_total(const oid* name, size_t len, struct Value* value) {
    oid column;
    const oid index = exact_index(name, len, ARC_CPU_TOTAL, CPU_TOTAL_COLUMNS, &column);
    if (column == 0) {
        return ANSWER_NO_SUCH_OBJECT;
    }
    return index == 1 ? cpu_total_row(1, MODE_EXACT, column, value) : ANSWER_NO_SUCH_INSTANCE;
}

/* ---- GETNEXT: the first object after name within one part, the tables
 * column by column; past its last object snmpd asks the next part. ---- */

static enum Answer next_gauge(const oid* name, size_t len, oid* out, size_t* out_len, struct Value* value) {
    oid c;
    for (c = 1; c <= GAUGE_COUNT; ++c) {
        *out_len = gauge_oid(out, c);
        if (snmp_oid_compare(name, len, out, *out_len) < 0) {
            const enum Answer answer = gauge(c, value);
            if (answer != ANSWER_NO_SUCH_INSTANCE) {
                return answer;
            }
        }
    }
    return ANSWER_END_OF_COLUMN;
}

/* The row after index in one column, or its first row when the request names
 * no row of the column; *found is the row's index. */
typedef enum Answer (*NextRow)(int has_index, oid index, oid column, uint32_t* found, struct Value* value);

static enum Answer next_process_row(int has_index, oid index, oid column, uint32_t* found, struct Value* value) {
    if (!has_index) {
        return process_row(0, 0, MODE_NEXT, column, found, value);
    }
    return index < UINT32_MAX ? process_row(1, (uint32_t)index, MODE_NEXT, column, found, value) : ANSWER_END_OF_COLUMN;
}

/* index_len 0 with MODE_NEXT names the row; index_len 1 with MODE_NEXT names
 * none, so an index of 1 or more ends the column. */
static enum Answer next_cpu_total_row(int has_index, oid index, oid column, uint32_t* found, struct Value* value) {
    *found = 1;
    return cpu_total_row(has_index && index >= 1 ? 1 : 0, MODE_NEXT, column, value);
}

static enum Answer next_in_table(const oid* name, size_t len, oid arc, oid columns, NextRow next_row, oid* out,
                                 size_t* out_len, struct Value* value) {
    oid c;
    for (c = 1; c <= columns; ++c) {
        const size_t n = column_prefix(out, arc, c);
        const enum Position at = position(name, len, out, n);
        uint32_t found = 0;
        enum Answer answer;
        if (at == AFTER) {
            continue;
        }
        answer = next_row(at == INSIDE, at == INSIDE ? name[n] : 0, c, &found, value);
        if (answer != ANSWER_END_OF_COLUMN) {
            out[n] = found;
            *out_len = n + 1;
            return answer;
        }
    }
    return ANSWER_END_OF_COLUMN;
}

static enum Answer next_process(const oid* name, size_t len, oid* out, size_t* out_len, struct Value* value) {
    return next_in_table(name, len, ARC_PROCESSES, PROCESS_COLUMNS, next_process_row, out, out_len, value);
}

static enum Answer next_cpu_total(const oid* name, size_t len, oid* out, size_t* out_len, struct Value* value) {
    return next_in_table(name, len, ARC_CPU_TOTAL, CPU_TOTAL_COLUMNS, next_cpu_total_row, out, out_len, value);
}

/* ---- The handler. ---- */

/* One registration per part: the cache helper sits in front of the process
 * table's alone, so a GET of a gauge never loads a snapshot. */
struct Part {
    const char* name;
    oid arc;
    enum Answer (*exact)(const oid* name, size_t len, struct Value* value);
    enum Answer (*next)(const oid* name, size_t len, oid* out, size_t* out_len, struct Value* value);
};

static const struct Part kParts[] = {
    {"vantelGauges", ARC_GAUGES, exact_gauge, next_gauge},
    {"vantelProcesses", ARC_PROCESSES, exact_process, next_process},
    {"vantelCpuTotal", ARC_CPU_TOTAL, exact_cpu_total, next_cpu_total},
};
#define PART_COUNT (sizeof kParts / sizeof kParts[0])

static void set_value(netsnmp_variable_list* vb, const struct Value* value) {
    if (value->type == ASN_OCTET_STR) {
        snmp_set_var_typed_value(vb, ASN_OCTET_STR, value->text, strlen(value->text));
    } else if (value->type == ASN_INTEGER) {
        const long number = (long)(int32_t)value->number;
        snmp_set_var_typed_value(vb, ASN_INTEGER, &number, sizeof number);
    } else {
        const u_long number = value->number;
        snmp_set_var_typed_value(vb, value->type, &number, sizeof number);
    }
}

static int handle_request(netsnmp_mib_handler* handler, netsnmp_handler_registration* reginfo,
                          netsnmp_agent_request_info* reqinfo, netsnmp_request_info* requests) {
    const struct Part* part = handler->myvoid;
    netsnmp_request_info* request;
    (void)reginfo;
    for (request = requests; request != NULL; request = request->next) {
        netsnmp_variable_list* vb = request->requestvb;
        struct Value value;
        oid next[MAX_OID_LEN];
        size_t next_len = 0;
        enum Answer answer;
        if (request->processed) {
            continue;
        }
        memset(&value, 0, sizeof value);
        if (reqinfo->mode == MODE_GET) {
            answer = part->exact(vb->name, vb->name_length, &value);
        } else if (reqinfo->mode == MODE_GETNEXT) {
            answer = part->next(vb->name, vb->name_length, next, &next_len, &value);
        } else {
            netsnmp_set_request_error(reqinfo, request, SNMP_ERR_NOTWRITABLE);
            continue;
        }
        switch (answer) {
        case ANSWER_VALUE:
            if (reqinfo->mode == MODE_GETNEXT) {
                snmp_set_var_objid(vb, next, next_len);
            }
            set_value(vb, &value);
            break;
        case ANSWER_NO_SUCH_OBJECT: netsnmp_set_request_error(reqinfo, request, SNMP_NOSUCHOBJECT); break;
        case ANSWER_NO_SUCH_INSTANCE: netsnmp_set_request_error(reqinfo, request, SNMP_NOSUCHINSTANCE); break;
        case ANSWER_END_OF_COLUMN: break; /* past this part's last object: snmpd asks the next subtree */
        case ANSWER_GEN_ERROR: netsnmp_set_request_error(reqinfo, request, SNMP_ERR_GENERR); break;
        }
    }
    return SNMP_ERR_NOERROR;
}

/* ---- Configuration: "vantelCacheTimeout SECONDS" and "vantelCacheRefresh
 * SECONDS" after the dlmod line. ---- */

static void set_cache_seconds(long seconds) {
    if (table.cache == NULL) {
        return;
    }
    if (seconds == 0 && table.cache->valid) {
        table.cache->free_cache(table.cache, table.cache->magic);
        table.cache->valid = 0;
    }
    table.cache->enabled = seconds > 0;
    if (seconds > 0) {
        table.cache->timeout = (int)seconds;
    }
}

/* The whole seconds of a configuration line, 0 to 86400, or -1 after
 * reporting the line (file and line number) with what the token takes. */
static long parse_seconds(const char* line, const char* takes) {
    char* end = NULL;
    long seconds;
    errno = 0;
    seconds = strtol(line, &end, 10);
    while (isspace((unsigned char)*end)) {
        ++end;
    }
    if (errno != 0 || end == line || *end != '\0' || seconds < 0 || seconds > CACHE_SECONDS_MAX) {
        config_perror(takes);
        return -1;
    }
    return seconds;
}

static void parse_cache_seconds(const char* token, char* line) {
    const long seconds = parse_seconds(line, "vantelCacheTimeout takes whole seconds from 0 (no snapshot) to 86400");
    (void)token;
    if (seconds >= 0) {
        set_cache_seconds(seconds);
    }
}

static void parse_refresh_seconds(const char* token, char* line) {
    const long seconds = parse_seconds(line, "vantelCacheRefresh takes whole seconds from 0 (off) to 86400");
    int error;
    (void)token;
    if (seconds < 0) {
        return;
    }
    error = start_refresher(seconds);
    if (error != 0) {
        snmp_log(LOG_ERR, "vantel_snmp: cannot start the snapshot thread: %s\n", strerror(error));
    }
}

/* snmpd calls these before it reads its configuration again (SIGHUP). */
static void reset_cache_seconds(void) {
    set_cache_seconds(CACHE_SECONDS_DEFAULT);
}

static void reset_refresh_seconds(void) {
    stop_refresher();
}

/* ---- Loading and unloading (snmpd calls these by the module's name). ---- */

static netsnmp_handler_registration* registrations[PART_COUNT];

static netsnmp_handler_registration* register_part(const struct Part* part) {
    oid root[MAX_OID_LEN];
    const size_t root_len = subtree_oid(root, part->arc);
    netsnmp_handler_registration* registration =
        netsnmp_create_handler_registration(part->name, handle_request, root, root_len, HANDLER_CAN_RONLY);
    if (registration == NULL) {
        return NULL;
    }
    registration->handler->myvoid = (void*)part;
    if (part->arc == ARC_PROCESSES) {
        netsnmp_mib_handler* cache_handler =
            netsnmp_get_cache_handler(CACHE_SECONDS_DEFAULT, load_table, free_snapshot, root, (int)root_len);
        if (cache_handler == NULL || netsnmp_inject_handler(registration, cache_handler) != SNMPERR_SUCCESS) {
            netsnmp_handler_free(cache_handler);
            netsnmp_handler_registration_free(registration);
            return NULL;
        }
        table.cache = cache_handler->myvoid;
        table.cache->magic = &table.snapshot;
    }
    /* A failed registration frees the registration, its cache with it. */
    if (netsnmp_register_handler(registration) != MIB_REGISTERED_OK) {
        if (part->arc == ARC_PROCESSES) {
            table.cache = NULL;
        }
        return NULL;
    }
    return registration;
}

void deinit_vantel_snmp(void);

void init_vantel_snmp(void) {
    size_t i;
    int error;
    memset(&table, 0, sizeof table);
    error = start_sampler();
    if (error != 0) {
        snmp_log(LOG_ERR, "vantel_snmp: cannot start the CPU sampler: %s\n", strerror(error));
        return;
    }
    for (i = 0; i < PART_COUNT; ++i) {
        registrations[i] = register_part(&kParts[i]);
        if (registrations[i] == NULL) {
            snmp_log(LOG_ERR, "vantel_snmp: cannot register %s\n", kParts[i].name);
            deinit_vantel_snmp();
            return;
        }
    }
    snmpd_register_config_handler(CACHE_TOKEN, parse_cache_seconds, reset_cache_seconds,
                                  "SECONDS (0: one lookup per object)");
    snmpd_register_config_handler(REFRESH_TOKEN, parse_refresh_seconds, reset_refresh_seconds,
                                  "SECONDS (0: a request takes the snapshot)");
}

void deinit_vantel_snmp(void) {
    size_t i;
    snmpd_unregister_config_handler(CACHE_TOKEN);
    snmpd_unregister_config_handler(REFRESH_TOKEN);
    stop_refresher();
    /* Unregistering the table frees its cache, and the cache frees the
     * snapshot through free_snapshot. */
    for (i = 0; i < PART_COUNT; ++i) {
        if (registrations[i] != NULL) {
            netsnmp_unregister_handler(registrations[i]);
            registrations[i] = NULL;
        }
    }
    table.cache = NULL;
    release_rows(&table.snapshot);
    stop_sampler();
}
