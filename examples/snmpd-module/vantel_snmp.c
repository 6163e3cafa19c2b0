/* vantel_snmp: an snmpd module (dlmod) that serves what libkestro_vantel
 * answers. It links the library and defines the two host services itself;
 * linked that way the library binds them in the module even though snmpd
 * opens modules with RTLD_NOW and without RTLD_GLOBAL.
 *
 * snmpd answers one request at a time from its main loop, so nothing that
 * lists the process table runs inside a request: a walk of the table is
 * n + 1 ps runs for n processes, seconds on a card, minutes on a host with
 * thousands of processes. A thread of this module keeps the table: it takes
 * a snapshot, pauses vantelCacheRefresh seconds, and takes the next, and
 * every request answers from the latest complete snapshot whose rows are at
 * most vantelCacheTimeout seconds old. Another thread samples the CPU gauge
 * (it blocks 250 ms) and the %MEM sum (one listing). With
 * vantelCacheTimeout 0 every object of the table is one lookup of its own
 * instead, inside its request.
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
#include <dirent.h>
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
 * signal: snmpd's handlers run on its own thread. Every wait and deadline
 * is on the monotonic clock, so a step of the wall clock (NTP, an RTC read
 * late at boot) neither freezes a thread nor hurries it. */
struct Worker {
    pthread_mutex_t lock;
    pthread_cond_t wake;
    pthread_t thread;
    int running;
    int stop;
};
#define WORKER_INIT \
    { PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, 0, 0, 0 }

static double monotonic_seconds(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

static int start_worker(struct Worker* worker, void* (*run)(void*)) {
    pthread_condattr_t monotonic;
    sigset_t all;
    sigset_t old;
    int error = pthread_condattr_init(&monotonic);
    if (error != 0) {
        return error;
    }
    error = pthread_condattr_setclock(&monotonic, CLOCK_MONOTONIC);
    if (error == 0) {
        error = pthread_cond_init(&worker->wake, &monotonic);
    }
    pthread_condattr_destroy(&monotonic);
    if (error != 0) {
        return error;
    }
    worker->stop = 0;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    error = pthread_create(&worker->thread, NULL, run, NULL);
    pthread_sigmask(SIG_SETMASK, &old, NULL);
    worker->running = error == 0;
    if (error != 0) {
        pthread_cond_destroy(&worker->wake);
    }
    return error;
}

/* Stopping is two steps, so that several threads stop at once: each is
 * asked first, then each is joined. A thread looks at its stop flag
 * between listings, so a join waits for one listing at most. */
static void ask_stop(struct Worker* worker) {
    if (!worker->running) {
        return;
    }
    pthread_mutex_lock(&worker->lock);
    worker->stop = 1;
    pthread_cond_signal(&worker->wake);
    pthread_mutex_unlock(&worker->lock);
}

static void join_worker(struct Worker* worker) {
    if (!worker->running) {
        return;
    }
    pthread_join(worker->thread, NULL);
    pthread_cond_destroy(&worker->wake);
    worker->running = 0;
}

/* With the worker's lock held: a pause of seconds, cut short by a stop.
 * Returns whether the worker goes on. */
static int worker_pause(struct Worker* worker, long seconds) {
    struct timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    next.tv_sec += seconds;
    while (!worker->stop && pthread_cond_timedwait(&worker->wake, &worker->lock, &next) == 0) {
    }
    return !worker->stop;
}

/* Without the worker's lock: whether it goes on. */
static int worker_going(struct Worker* worker) {
    int going;
    pthread_mutex_lock(&worker->lock);
    going = !worker->stop;
    pthread_mutex_unlock(&worker->lock);
    return going;
}

/* ---- The gauges that cost time, sampled off the request path. ---- */

/* The CPU gauge blocks 250 ms and the %MEM sum is one listing of the
 * whole process table: neither runs inside a request. The thread reads the
 * CPU gauge, pauses a second, and takes the %MEM sum every fourth round
 * (about every 5 s: on a card a listing takes a few tenths of a second of
 * one CPU). A request returns the latest samples. */
#define SAMPLE_SECONDS 1
#define MEMORY_SAMPLE_ROUNDS 4

static struct {
    struct Worker worker;
    float cpu;
    float memory;
} sampler = {WORKER_INIT, 0.0F, 0.0F};

static void* sample_gauges(void* unused) {
    unsigned round = 0;
    (void)unused;
    pthread_mutex_lock(&sampler.worker.lock);
    while (worker_pause(&sampler.worker, SAMPLE_SECONDS)) {
        float value;
        pthread_mutex_unlock(&sampler.worker.lock);
        value = get_sysCPUUtilization();
        pthread_mutex_lock(&sampler.worker.lock);
        sampler.cpu = value;
        if (++round % MEMORY_SAMPLE_ROUNDS == 0 && !sampler.worker.stop) {
            pthread_mutex_unlock(&sampler.worker.lock);
            value = get_sysMemoryUtilization();
            pthread_mutex_lock(&sampler.worker.lock);
            sampler.memory = value;
        }
    }
    pthread_mutex_unlock(&sampler.worker.lock);
    return NULL;
}

static float latest_sample(const float* sample) {
    float value;
    pthread_mutex_lock(&sampler.worker.lock);
    value = *sample;
    pthread_mutex_unlock(&sampler.worker.lock);
    return value;
}

/* The first samples are taken here, while snmpd loads the module (250 ms
 * and one listing), so a request never finds none. */
static int start_sampler(void) {
    sampler.cpu = get_sysCPUUtilization();
    sampler.memory = get_sysMemoryUtilization();
    return start_worker(&sampler.worker, sample_gauges);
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
    case 1: value->number = hundredths(latest_sample(&sampler.cpu)); return ANSWER_VALUE;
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
        const float sum = latest_sample(&sampler.memory);
        if (sum == (float)ERR_NO_DATA) {
            return ANSWER_GEN_ERROR; /* the latest listing failed */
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

/* ---- The process table's lookups, each end confirmed. ---- */

/* A lookup answers ERR_NO_DATA with an empty record both where the table
 * ends and where its listing ended before the wanted row (ps killed or
 * failing part-way, whose status the library may not see). Only the
 * process table itself can tell the two apart: a lookup that found no row
 * is looked up again between two readings of /proc, and a process that
 * both readings hold lived through that second listing, so a listing that
 * ended cleanly has it. When such a process is one the lookup asked for,
 * the listing was cut short. The listing's own ps is never in both
 * readings. A listing of only its header is no exception: the library
 * answers its first row with ERR_NO_DATA and an empty record, and /proc
 * holds snmpd at least. */

/* What a confirmed lookup found. */
enum Lookup { LOOKUP_ROW, LOOKUP_NO_ROW, LOOKUP_FAILED };

/* The process ids in /proc that the lookup (index_len, pid, mode) asks
 * for, ascending. */
struct Pids {
    uint32_t* ids;
    size_t count;
};

static int wanted(uint32_t id, uint32_t index_len, uint32_t pid, int32_t mode) {
    if (mode == MODE_EXACT) {
        return id == pid;
    }
    return index_len == 0 || id > pid;
}

static int ascending(const void* a, const void* b) {
    const uint32_t x = *(const uint32_t*)a;
    const uint32_t y = *(const uint32_t*)b;
    return (x > y) - (x < y);
}

/* Returns -1 when /proc cannot be read or no memory is left. */
static int read_pids(struct Pids* pids, uint32_t index_len, uint32_t pid, int32_t mode) {
    size_t capacity = 0;
    struct dirent* entry;
    DIR* proc = opendir("/proc"); /* close-on-exec, as glibc opens every directory */
    memset(pids, 0, sizeof *pids);
    if (proc == NULL) {
        return -1;
    }
    while ((entry = readdir(proc)) != NULL) {
        char* end = NULL;
        unsigned long id;
        if (!isdigit((unsigned char)entry->d_name[0])) {
            continue;
        }
        id = strtoul(entry->d_name, &end, 10);
        if (*end != '\0' || id > UINT32_MAX || !wanted((uint32_t)id, index_len, pid, mode)) {
            continue;
        }
        if (pids->count == capacity) {
            const size_t more = capacity == 0 ? 64 : capacity * 2;
            uint32_t* ids = realloc(pids->ids, more * sizeof *ids);
            if (ids == NULL) {
                break;
            }
            pids->ids = ids;
            capacity = more;
        }
        pids->ids[pids->count++] = (uint32_t)id;
    }
    closedir(proc);
    if (entry != NULL) {
        free(pids->ids);
        return -1;
    }
    qsort(pids->ids, pids->count, sizeof *pids->ids, ascending);
    return 0;
}

static int share_one(const struct Pids* a, const struct Pids* b) {
    size_t i = 0;
    size_t j = 0;
    while (i < a->count && j < b->count) {
        if (a->ids[i] == b->ids[j]) {
            return 1;
        }
        a->ids[i] < b->ids[j] ? ++i : ++j;
    }
    return 0;
}

/* One lookup. *row is set to NULL first: the early failures (a listing
 * that cannot start or is empty) leave it unwritten, while "no such row"
 * hands back an empty record. */
static enum Lookup lookup_once(uint32_t index_len, uint32_t pid, int32_t mode, vokProcessEntry** row) {
    enum Lookup found;
    uint32_t status;
    *row = NULL;
    status = get_vokProcessEntry(index_len, pid, mode, row);
    if (status == STATUS_OK && *row != NULL) {
        return LOOKUP_ROW;
    }
    found = status == ERR_NO_DATA && *row != NULL ? LOOKUP_NO_ROW : LOOKUP_FAILED;
    free(*row);
    *row = NULL;
    return found;
}

/* A lookup whose "no such row" is confirmed: LOOKUP_ROW with *row the
 * caller's to free, LOOKUP_NO_ROW, or LOOKUP_FAILED (the listing failed or
 * was cut short). A row the second listing finds, a process that started
 * meanwhile, is the answer. */
static enum Lookup lookup_confirmed(uint32_t index_len, uint32_t pid, int32_t mode, vokProcessEntry** row) {
    struct Pids before;
    struct Pids after;
    enum Lookup found = lookup_once(index_len, pid, mode, row);
    if (found != LOOKUP_NO_ROW) {
        return found;
    }
    if (read_pids(&before, index_len, pid, mode) != 0) {
        return LOOKUP_FAILED;
    }
    found = lookup_once(index_len, pid, mode, row);
    if (found == LOOKUP_NO_ROW) {
        if (read_pids(&after, index_len, pid, mode) != 0) {
            found = LOOKUP_FAILED;
        } else {
            found = share_one(&before, &after) ? LOOKUP_FAILED : LOOKUP_NO_ROW;
            free(after.ids);
        }
    }
    free(before.ids);
    return found;
}

/* ---- The process table's snapshots, kept by a thread of the module. ---- */

/* The rows of one walk of the table, in ascending pid order, each the
 * record the library handed out, and the monotonic time the walk began:
 * no row of it was listed before then. */
enum SnapshotState { SNAPSHOT_NONE, SNAPSHOT_FAILED, SNAPSHOT_COMPLETE };

struct Snapshot {
    vokProcessEntry** rows;
    size_t count;
    size_t capacity;
    enum SnapshotState state;
    double started;
};

/* vantelCacheTimeout: the oldest a served row may be, counted from the
 * start of the snapshot that listed it (0: no snapshots, one lookup per
 * object). vantelCacheRefresh: the thread's pause between the end of one
 * snapshot and the start of the next. */
#define CACHE_TOKEN "vantelCacheTimeout"
#define REFRESH_TOKEN "vantelCacheRefresh"
#define CACHE_SECONDS_DEFAULT 600
#define REFRESH_SECONDS_DEFAULT 5
#define SECONDS_MAX 86400

static struct {
    struct Worker worker;
    long max_age;
    long refresh;
    struct Snapshot latest; /* under the worker's lock */
} keeper = {WORKER_INIT, CACHE_SECONDS_DEFAULT, REFRESH_SECONDS_DEFAULT, {NULL, 0, 0, SNAPSHOT_NONE, 0.0}};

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

/* The table walked as any host walks it, one next lookup per row (n + 1
 * listings for n processes, and one more that confirms the end), the stop
 * flag looked at between listings. A lookup that fails or a listing cut
 * short fails the whole snapshot: a table cut short would look like
 * processes that ended. Returns whether the thread goes on. */
static int take_snapshot(struct Snapshot* snapshot) {
    uint32_t last = 0;
    memset(snapshot, 0, sizeof *snapshot);
    snapshot->started = monotonic_seconds();
    snapshot->state = SNAPSHOT_FAILED;
    while (worker_going(&keeper.worker)) {
        vokProcessEntry* row = NULL;
        const enum Lookup found = lookup_confirmed(snapshot->count == 0 ? 0 : 1, last, MODE_NEXT, &row);
        if (found == LOOKUP_NO_ROW) {
            snapshot->state = SNAPSHOT_COMPLETE;
            return 1;
        }
        /* The library's next lookups climb strictly. */
        if (found == LOOKUP_FAILED || (snapshot->count > 0 && (uint32_t)row->pid <= last) ||
            append_row(snapshot, row) != 0) {
            free(row);
            release_rows(snapshot);
            snapshot->state = SNAPSHOT_FAILED;
            return 1;
        }
        last = (uint32_t)row->pid;
    }
    release_rows(snapshot);
    return 0;
}

/* The snapshot in place of the last one; the last one's rows are freed
 * outside the lock. A failed snapshot replaces a complete one too: a stale
 * table would look like processes that still run. */
static void publish(struct Snapshot* fresh) {
    struct Snapshot old;
    pthread_mutex_lock(&keeper.worker.lock);
    old = keeper.latest;
    keeper.latest = *fresh;
    pthread_mutex_unlock(&keeper.worker.lock);
    if (fresh->state == SNAPSHOT_FAILED && old.state != SNAPSHOT_FAILED) {
        snmp_log(LOG_WARNING,
                 "vantel_snmp: a snapshot of the process table failed (a listing failed or was"
                 " cut short): the table answers genError until one succeeds\n");
    } else if (fresh->state == SNAPSHOT_COMPLETE && monotonic_seconds() - fresh->started > keeper.max_age) {
        snmp_log(LOG_WARNING,
                 "vantel_snmp: a snapshot of the process table took %.0f s, more than "
                 "vantelCacheTimeout %ld: the table answers genError\n",
                 monotonic_seconds() - fresh->started, keeper.max_age);
    }
    release_rows(&old);
}

static void* keep_snapshots(void* unused) {
    struct Snapshot fresh;
    (void)unused;
    while (take_snapshot(&fresh)) {
        publish(&fresh);
        pthread_mutex_lock(&keeper.worker.lock);
        if (!worker_pause(&keeper.worker, keeper.refresh)) {
            pthread_mutex_unlock(&keeper.worker.lock);
            break;
        }
        pthread_mutex_unlock(&keeper.worker.lock);
    }
    return NULL;
}

/* The row for (pid, mode) by the library's rules, from the snapshot: exact,
 * or the first row whose pid is greater. */
static enum Answer snapshot_row(const struct Snapshot* snapshot, uint32_t pid, int32_t mode, oid column,
                                uint32_t* found, struct Value* value) {
    size_t low = 0;
    size_t high = snapshot->count;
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

/* From the latest snapshot when it is complete and young enough; genError
 * before the first one (the request is answered at once, not held until a
 * whole table is listed), after a failed one and once it is too old. */
static enum Answer served_row(uint32_t pid, int32_t mode, oid column, uint32_t* found, struct Value* value) {
    enum Answer answer = ANSWER_GEN_ERROR;
    pthread_mutex_lock(&keeper.worker.lock);
    if (keeper.latest.state == SNAPSHOT_COMPLETE && monotonic_seconds() - keeper.latest.started <= keeper.max_age) {
        answer = snapshot_row(&keeper.latest, pid, mode, column, found, value);
    }
    pthread_mutex_unlock(&keeper.worker.lock);
    return answer;
}

/* With vantelCacheTimeout 0: one confirmed lookup per object. */
static enum Answer lookup_row(uint32_t index_len, uint32_t pid, int32_t mode, oid column, uint32_t* found,
                              struct Value* value) {
    vokProcessEntry* row = NULL;
    const enum Lookup looked = lookup_confirmed(index_len, pid, mode, &row);
    enum Answer answer = ANSWER_GEN_ERROR;
    if (looked == LOOKUP_ROW) {
        *found = (uint32_t)row->pid;
        process_column(row, column, value);
        answer = ANSWER_VALUE;
    } else if (looked == LOOKUP_NO_ROW) {
        answer = mode == MODE_NEXT ? ANSWER_END_OF_COLUMN : ANSWER_NO_SUCH_INSTANCE;
    }
    free(row);
    return answer;
}

static enum Answer process_row(uint32_t index_len, uint32_t pid, int32_t mode, oid column, uint32_t* found,
                               struct Value* value) {
    return keeper.max_age > 0 ? served_row(pid, mode, column, found, value)
                              : lookup_row(index_len, pid, mode, column, found, value);
}

static void stop_keeper(void) {
    ask_stop(&keeper.worker);
    join_worker(&keeper.worker);
    release_rows(&keeper.latest);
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

/* One registration per part of the subtree. */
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
    if (errno != 0 || end == line || *end != '\0' || seconds < 0 || seconds > SECONDS_MAX) {
        config_perror(takes);
        return -1;
    }
    return seconds;
}

static void parse_cache_seconds(const char* token, char* line) {
    const long seconds =
        parse_seconds(line, "vantelCacheTimeout takes whole seconds from 0 (one lookup per object) to 86400");
    (void)token;
    if (seconds >= 0) {
        keeper.max_age = seconds;
    }
}

static void parse_refresh_seconds(const char* token, char* line) {
    const long seconds = parse_seconds(line, "vantelCacheRefresh takes whole seconds from 0 to 86400");
    (void)token;
    if (seconds >= 0) {
        keeper.refresh = seconds;
    }
}

/* snmpd calls these before it reads its configuration again (SIGHUP): the
 * thread stops within one listing and starts again once the configuration
 * is read. */
static void reset_cache_seconds(void) {
    stop_keeper();
    keeper.max_age = CACHE_SECONDS_DEFAULT;
}

static void reset_refresh_seconds(void) {
    stop_keeper();
    keeper.refresh = REFRESH_SECONDS_DEFAULT;
}

/* Once snmpd has read its whole configuration: the snapshot thread, which
 * takes the first snapshot itself, so snmpd answers from the start. */
static int start_keeper(int major, int minor, void* server, void* client) {
    int error;
    (void)major;
    (void)minor;
    (void)server;
    (void)client;
    if (keeper.max_age == 0 || keeper.worker.running) {
        return SNMPERR_SUCCESS;
    }
    if (keeper.max_age <= keeper.refresh) {
        snmp_log(LOG_WARNING,
                 "vantel_snmp: vantelCacheTimeout %ld is not above vantelCacheRefresh %ld: the table"
                 " answers genError between snapshots\n",
                 keeper.max_age, keeper.refresh);
    }
    error = start_worker(&keeper.worker, keep_snapshots);
    if (error != 0) {
        snmp_log(LOG_ERR, "vantel_snmp: cannot start the snapshot thread: %s\n", strerror(error));
    }
    return SNMPERR_SUCCESS;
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
    /* A failed registration frees the registration. */
    return netsnmp_register_handler(registration) == MIB_REGISTERED_OK ? registration : NULL;
}

void deinit_vantel_snmp(void);

void init_vantel_snmp(void) {
    size_t i;
    int error;
    keeper.max_age = CACHE_SECONDS_DEFAULT;
    keeper.refresh = REFRESH_SECONDS_DEFAULT;
    error = start_sampler();
    if (error != 0) {
        snmp_log(LOG_ERR, "vantel_snmp: cannot start the gauge sampler: %s\n", strerror(error));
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
                                  "SECONDS (the oldest a served row may be; 0: one lookup per object)");
    snmpd_register_config_handler(REFRESH_TOKEN, parse_refresh_seconds, reset_refresh_seconds,
                                  "SECONDS (the pause between snapshots)");
    snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_POST_READ_CONFIG, start_keeper, NULL);
}

void deinit_vantel_snmp(void) {
    size_t i;
    snmp_unregister_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_POST_READ_CONFIG, start_keeper, NULL, 1);
    snmpd_unregister_config_handler(CACHE_TOKEN);
    snmpd_unregister_config_handler(REFRESH_TOKEN);
    /* Both threads are asked first, so the two stops overlap. */
    ask_stop(&keeper.worker);
    ask_stop(&sampler.worker);
    stop_keeper();
    join_worker(&sampler.worker);
    for (i = 0; i < PART_COUNT; ++i) {
        if (registrations[i] != NULL) {
            netsnmp_unregister_handler(registrations[i]);
            registrations[i] = NULL;
        }
    }
}
