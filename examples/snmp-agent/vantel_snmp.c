/* vantel_snmp: an snmpd module (dlmod) that serves what libkestro_vantel
 * answers. It links the library and defines the two host services itself;
 * linked that way the library binds them in the module even though snmpd
 * opens modules with RTLD_NOW and without RTLD_GLOBAL.
 *
 * snmpd answers one request at a time, so nothing slow runs inside a
 * request: the CPU gauge, which blocks 250 ms, is read by a thread of this
 * module and a request returns the latest sample. A process row costs one
 * ps run, a walk of a column n + 1.
 *
 * The objects live under 1.3.6.1.4.1.32473, the enterprise number set aside
 * for documentation (RFC 5612): a placeholder to replace by your own.
 *   .1.1.0  CPU busy, .1.2.0 memory used, .1.3.0 processes' %MEM added up
 *           (Gauge32, hundredths of a percent)
 *   .2.1.C.PID  process table, C = 1 pid, 2 comm, 3 time, 4 start_time
 *   .3.1.C.1    CPU-total row, C = 1 index, 2 physical_index
 */
/* net-snmp's headers go in this order, each in its own block. */
#include <net-snmp/net-snmp-config.h>

#include <net-snmp/net-snmp-includes.h>

#include <net-snmp/agent/net-snmp-agent-includes.h>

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

/* ---- The CPU gauge, sampled off the request path. ---- */

#define CPU_SAMPLE_SECONDS 1

static struct {
    pthread_mutex_t lock;
    pthread_cond_t wake;
    pthread_t thread;
    int running;
    int stop;
    float latest;
} sampler = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, 0, 0, 0, 0.0F};

static void* sample_cpu(void* unused) {
    struct timespec next;
    (void)unused;
    pthread_mutex_lock(&sampler.lock);
    while (!sampler.stop) {
        float value;
        pthread_mutex_unlock(&sampler.lock);
        value = get_sysCPUUtilization();
        clock_gettime(CLOCK_REALTIME, &next);
        next.tv_sec += CPU_SAMPLE_SECONDS;
        pthread_mutex_lock(&sampler.lock);
        sampler.latest = value;
        while (!sampler.stop && pthread_cond_timedwait(&sampler.wake, &sampler.lock, &next) == 0) {
        }
    }
    pthread_mutex_unlock(&sampler.lock);
    return NULL;
}

static float latest_cpu(void) {
    float value;
    pthread_mutex_lock(&sampler.lock);
    value = sampler.latest;
    pthread_mutex_unlock(&sampler.lock);
    return value;
}

/* The first reading is taken here, so a request never sees no sample. The
 * thread blocks every signal: snmpd's handlers run on its own thread. */
static int start_sampler(void) {
    sigset_t all;
    sigset_t old;
    int error;
    sampler.latest = get_sysCPUUtilization();
    sampler.stop = 0;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    error = pthread_create(&sampler.thread, NULL, sample_cpu, NULL);
    pthread_sigmask(SIG_SETMASK, &old, NULL);
    sampler.running = error == 0;
    return error;
}

static void stop_sampler(void) {
    if (!sampler.running) {
        return;
    }
    pthread_mutex_lock(&sampler.lock);
    sampler.stop = 1;
    pthread_cond_signal(&sampler.wake);
    pthread_mutex_unlock(&sampler.lock);
    pthread_join(sampler.thread, NULL);
    sampler.running = 0;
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

static size_t column_prefix(oid* out, oid arc, oid column) {
    memcpy(out, kRoot, sizeof kRoot);
    out[ROOT_LEN] = arc;
    out[ROOT_LEN + 1] = 1;
    out[ROOT_LEN + 2] = column;
    return ROOT_LEN + 3;
}

static size_t gauge_oid(oid* out, oid which) {
    memcpy(out, kRoot, sizeof kRoot);
    out[ROOT_LEN] = ARC_GAUGES;
    out[ROOT_LEN + 1] = which;
    out[ROOT_LEN + 2] = 0;
    return ROOT_LEN + 3;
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

static uint32_t hundredths(double percent) {
    return (uint32_t)lround(percent * 100.0);
}

static enum Answer gauge(oid which, struct Value* value) {
    value->type = ASN_GAUGE;
    switch (which) {
    case 1: value->number = hundredths(latest_cpu()); return ANSWER_VALUE;
    case 2: {
        const double used = mm_get_mem_used_percent();
        if (used < 0.0) {
            return ANSWER_GEN_ERROR; /* -1.0: no figure */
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

/* entry is set to NULL first: the early failures (a listing that cannot
 * start or is empty) leave it unwritten, while "no such row" hands back an
 * empty record. The record is the caller's whatever the status. */
static enum Answer process_row(uint32_t index_len, uint32_t pid, int32_t mode, oid column, uint32_t* found_pid,
                               struct Value* value) {
    vokProcessEntry* row = NULL;
    const uint32_t status = get_vokProcessEntry(index_len, pid, mode, &row);
    enum Answer answer = ANSWER_GEN_ERROR;
    if (status == STATUS_OK && row != NULL) {
        *found_pid = (uint32_t)row->pid;
        process_column(row, column, value);
        answer = ANSWER_VALUE;
    } else if (status == ERR_NO_DATA && row != NULL) {
        answer = mode == MODE_NEXT ? ANSWER_END_OF_COLUMN : ANSWER_NO_SUCH_INSTANCE;
    }
    free(row);
    return answer;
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

/* ---- GET: the object named exactly. ---- */

static enum Answer get_exact(const oid* name, size_t len, struct Value* value) {
    oid prefix[MAX_OID_LEN];
    oid c;
    for (c = 1; c <= GAUGE_COUNT; ++c) {
        if (snmp_oid_compare(name, len, prefix, gauge_oid(prefix, c)) == 0) {
            return gauge(c, value);
        }
    }
    for (c = 1; c <= PROCESS_COLUMNS; ++c) {
        const size_t n = column_prefix(prefix, ARC_PROCESSES, c);
        uint32_t found = 0;
        enum Answer answer;
        if (position(name, len, prefix, n) != INSIDE) {
            continue;
        }
        /* pid 0 would name the first row; no process has it. */
        if (len != n + 1 || name[n] == 0 || name[n] > UINT32_MAX) {
            return ANSWER_NO_SUCH_INSTANCE;
        }
        answer = process_row(1, (uint32_t)name[n], MODE_EXACT, c, &found, value);
        return answer == ANSWER_VALUE && found != name[n] ? ANSWER_NO_SUCH_INSTANCE : answer;
    }
    for (c = 1; c <= CPU_TOTAL_COLUMNS; ++c) {
        const size_t n = column_prefix(prefix, ARC_CPU_TOTAL, c);
        if (position(name, len, prefix, n) != INSIDE) {
            continue;
        }
        if (len != n + 1 || name[n] != 1) {
            return ANSWER_NO_SUCH_INSTANCE;
        }
        return cpu_total_row(1, MODE_EXACT, c, value);
    }
    return ANSWER_NO_SUCH_OBJECT;
}

/* ---- GETNEXT: the first object after name, in this order: the gauges, the
 * process table column by column, the CPU-total row column by column. ---- */

static enum Answer next_gauge(const oid* name, size_t len, oid* out, size_t* out_len, struct Value* value) {
    oid c;
    for (c = 1; c <= GAUGE_COUNT; ++c) {
        *out_len = gauge_oid(out, c);
        if (snmp_oid_compare(name, len, out, *out_len) < 0) {
            return gauge(c, value);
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

static enum Answer get_next(const oid* name, size_t len, oid* out, size_t* out_len, struct Value* value) {
    enum Answer answer = next_gauge(name, len, out, out_len, value);
    if (answer == ANSWER_END_OF_COLUMN) {
        answer = next_in_table(name, len, ARC_PROCESSES, PROCESS_COLUMNS, next_process_row, out, out_len, value);
    }
    if (answer == ANSWER_END_OF_COLUMN) {
        answer = next_in_table(name, len, ARC_CPU_TOTAL, CPU_TOTAL_COLUMNS, next_cpu_total_row, out, out_len, value);
    }
    return answer;
}

/* ---- The handler. ---- */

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
    netsnmp_request_info* request;
    (void)handler;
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
            answer = get_exact(vb->name, vb->name_length, &value);
        } else if (reqinfo->mode == MODE_GETNEXT) {
            answer = get_next(vb->name, vb->name_length, next, &next_len, &value);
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
        case ANSWER_END_OF_COLUMN: break; /* past our last object: snmpd asks the next subtree */
        case ANSWER_GEN_ERROR: netsnmp_set_request_error(reqinfo, request, SNMP_ERR_GENERR); break;
        }
    }
    return SNMP_ERR_NOERROR;
}

/* ---- Loading and unloading (snmpd calls these by the module's name). ---- */

static netsnmp_handler_registration* registration;

void init_vantel_snmp(void) {
    const int error = start_sampler();
    if (error != 0) {
        snmp_log(LOG_ERR, "vantel_snmp: cannot start the CPU sampler: %s\n", strerror(error));
        return;
    }
    registration = netsnmp_create_handler_registration("vantel", handle_request, kRoot, ROOT_LEN, HANDLER_CAN_RONLY);
    if (registration == NULL || netsnmp_register_handler(registration) != MIB_REGISTERED_OK) {
        snmp_log(LOG_ERR, "vantel_snmp: cannot register its subtree\n");
        registration = NULL;
        stop_sampler();
    }
}

void deinit_vantel_snmp(void) {
    if (registration != NULL) {
        netsnmp_unregister_handler(registration);
        registration = NULL;
    }
    stop_sampler();
}
