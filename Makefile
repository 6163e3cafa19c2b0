# Thin wrapper over the CMake presets (see CMakePresets.json). `make help`
# lists the targets and the lanes of make test.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 60
FUZZ_SMOKE_SECONDS ?= 5
PRESET ?= host
PREFIX ?= /usr/local
DESTDIR ?=
INSTALL_BUILD = build/install-$(PRESET)
PPC_SOFT_BUILD ?= build/ppc-soft
RUN_ROWS ?= 10
.DEFAULT_GOAL := run
# Sub-makes (CMake's, the example module's) keep their directory lines to themselves.
MAKEFLAGS += --no-print-directory

.PHONY: help run bench test check format clean distclean fuzz fuzz-build
.PHONY: test-sweep
.PHONY: install install-strip install-runtime uninstall install-build

# The lanes of make test, in the order it runs them, one line each: @, the
# lane's target, its time limit where it needs more than LANE_LIMIT
# (limit=Nm), then what it checks (an @ only there). make help prints these
# lines and make test's closing table names them. A lane passes with exit
# status 0, says it was skipped with 77 and fails with any other: its recipe's
# last command, put after $(LANE_RECORD), which scripts/lanes sets to keep
# that status where it reads it. The limits are several times each lane's
# time on a fresh clone on 15 cores (tests/README.md).
LANE_LIMIT ?= 30m
LANE_TABLE :=
LANE_TABLE += @test-host the suite on this host (build/host): unit, end-to-end, shared object, header, install, probe, fault sweep
LANE_TABLE += @test-snmpd the example module (examples/snmpd-module) inside an snmpd of its own
LANE_TABLE += @test-valgrind the end-to-end tests under memcheck, from build/host
LANE_TABLE += @lint layering of src/, clang-format, clang-tidy, cppcheck, shellcheck, pyflakes, the lane runner's own check
LANE_TABLE += @test-sanitize the suite under ASan+UBSan (build/sanitize)
LANE_TABLE += @test-tsan the suite under ThreadSanitizer (build/tsan)
LANE_TABLE += @fuzz-smoke every fuzzer for FUZZ_SMOKE_SECONDS (default 5), side by side
LANE_TABLE += @test-ppc the PowerPC build's suite under qemu-ppc (build/ppc)
LANE_TABLE += @test-ppc-soft limit=60m the soft-float PowerPC build (its glibc built once into build/roots/soft-float): C tests under qemu-ppc as a 405
LANE_TABLE += @test-ppc-models the PowerPC suite under qemu-ppc's e300c3 and 7400, the calls under 440epx, e500mc, 460exb, 603e, g2 and 750, traps under e500v2 and 405
LANE_TABLE += @test-sdk the library built with an imitation card SDK (e300c3) and installed into a root
LANE_TABLE += @test-glibc-2.31 the PowerPC library and probe over Debian 11's glibc 2.31 under qemu-ppc
LANE_TABLE += @test-debian11-toolchain limit=60m the library built, installed and consumed with Debian 11's CMake 3.18 and gcc 10, for the host and the card (as root)
LANE_TABLE += @test-ppc-system limit=60m the PowerPC suite in a booted 32-bit big-endian PowerPC system, an e500mc (qemu-system)
LANE_TABLE += @test-ppc-system-e500v2 limit=60m the same on an e500v2 whose kernel emulates the FP instructions (their count must be above 0), and the soft-float build's C tests there, which must emulate none
LANE_TABLE += @test-ppc-snmpd limit=60m the example module inside the card's own snmpd (cross-built) on a booted e500mc, walked from this host over UDP
LANES := $(patsubst @%,%,$(filter @%,$(LANE_TABLE)))
.PHONY: $(LANES)

# The builds PRESET may name: make run takes host alone, the install targets
# these three. Any other value stops every target here, before it builds.
PRESETS := host ppc ppc-soft
ifeq ($(filter $(PRESETS),$(PRESET)),)
$(error PRESET=$(PRESET) is not a preset here; PRESET is one of: $(PRESETS) (make run takes host alone))
endif
ifneq ($(PRESET),host)
ifneq ($(filter run,$(or $(MAKECMDGOALS),run)),)
$(error make run builds for this machine: PRESET=host, not $(PRESET) (the card builds: make install PRESET=$(PRESET)))
endif
endif

# A value for the shell, in single quotes.
quote = '$(subst ','\'',$1)'

help:
	@echo 'make run              build the library and vantel-probe (build/run) and show what each call answers here,'
	@echo '                      the first $(RUN_ROWS) rows of the process table (RUN_ROWS=N for more)'
	@echo 'make check            the quick tier, after a change: $(CHECK_LANES), then their table'
	@echo 'make test             everything: every lane below, in this order, then a table of each one'"'"'s result and'
	@echo '                      time. Each lane has a time limit (LANE_LIMIT=$(LANE_LIMIT) unless its entry says more);'
	@echo '                      its output goes to build/lanes/LANE.log (V=1: to the terminal too). scripts/setup test'
	@echo '                      installs their packages first. make LANE runs one as it is, unbounded, its output here'
	@scripts/lanes help $(call quote,$(LANE_TABLE))
	@echo 'make test-sweep       the fault sweep alone (host, ASan+UBSan, PowerPC)'
	@echo 'make build-P          configure and build preset P of CMakePresets.json: $(BUILDS)'
	@echo 'make bench            each call beside its floor (Google Benchmark, build/bench)'
	@echo 'make fuzz             every fuzzer for FUZZ_SECONDS (default 60), side by side'
	@echo 'make install          optimised build installed under DESTDIR + PREFIX (default /usr/local); PRESET=ppc or ppc-soft for the card'
	@echo 'make install-strip    the same, stripped'
	@echo 'make install-runtime  only the shared object and its SONAME link (same PRESET, PREFIX, DESTDIR)'
	@echo 'make uninstall        removes the files an install wrote while they are still those, and the directories it made once empty (same PRESET, PREFIX, DESTDIR)'
	@echo 'make format           clang-format in place'
	@echo 'make clean            remove build/ but the target roots (build/roots, minutes to make again)'
	@echo 'make distclean        remove build/, the target roots too'
	@echo 'JOBS=N                parallel jobs (default: nproc)'

# One preset configured and built; every lane builds through these. The
# presets turn the tests on (CMakePresets.json); run, bench and fuzz are
# what a user starts by hand, their configure quiet, each after the
# packages it needs.
BUILDS := host sanitize tsan ppc ppc-soft run bench fuzz
QUIET_BUILDS := run bench fuzz
SETUP_run := run
SETUP_bench := bench
BUILD_TARGETS := $(addprefix build-,$(BUILDS))
.PHONY: $(BUILD_TARGETS) soft-float-root

quiet = $(filter $*,$(QUIET_BUILDS))
$(BUILD_TARGETS): build-%:
	$(if $(SETUP_$*),@scripts/setup $(SETUP_$*))
	$(if $(quiet),@echo 'build/$*: configure and build (the build'"'"'s output: build/$*/build.log)')
	$(if $(quiet),@)cmake --preset $*$(if $(quiet), >/dev/null)
	$(if $(quiet),@)cmake --build --preset $* -j $(JOBS)$(if $(quiet), >build/$*/build.log 2>&1 || { cat build/$*/build.log; exit 1; })

# The build for cards without an FPU: soft-float code against a soft-float
# glibc root built once from Debian's glibc and gcc-12 sources into
# build/roots/soft-float (tests/roots/soft-float/build), its tests (the C
# ones: the target's libstdc++ is hard-float) under qemu-ppc as a 405.
build-ppc-soft: soft-float-root
soft-float-root:
	JOBS=$(JOBS) tests/roots/soft-float/build

# The run preset has its own build directory, with the tests off, so that it
# never flips the test build's KV_BUILD_TESTS. Every row of the walk costs
# one listing of the whole process table, so the report stops after RUN_ROWS
# rows: a few seconds however many processes the machine has.
run: build-run
	@./build/run/vantel-probe --rows $(RUN_ROWS)

bench: build-bench
	./build/bench/bench/kv_bench $(BENCH_ARGS)

# The lanes through scripts/lanes, each bounded, its output in its log
# (V=1: on the terminal too), then one table:  $(call run_lanes,GOAL,LANE...)
run_lanes = @LANE_MAKE=$(call quote,$(MAKE)) LANE_TABLE=$(call quote,$(LANE_TABLE)) LANE_LIMIT=$(call quote,$(LANE_LIMIT)) \
	LANE_GOAL=$1 V=$(call quote,$(V)) scripts/lanes run $2

test:
	@scripts/setup test
	$(call run_lanes,test,$(LANES))

# The quick tier, to run after a change: the host's suite (the C host's cases
# among it), lint and the fuzz smoke run.
CHECK_LANES := test-host lint fuzz-smoke
check:
	@scripts/setup check
	$(call run_lanes,check,$(CHECK_LANES))

test-host test-sanitize test-tsan test-ppc test-ppc-soft: test-%: build-%
	$(LANE_RECORD) ctest --preset $* -j $(JOBS)

# The fault sweep alone (its tests are part of test-host, test-sanitize and
# test-ppc): every libc call the library makes failed in turn, on the host,
# ASan+UBSan and PowerPC builds.
SWEEP_BUILDS := host sanitize ppc
test-sweep: $(addprefix build-,$(SWEEP_BUILDS))
	for preset in $(SWEEP_BUILDS); do ctest --preset $$preset -L fault_sweep -j $(JOBS) || exit 1; done

# The example snmpd module (examples/snmpd-module) built against the host
# build's library and run inside Debian's snmpd, driven by snmpwalk/snmpget.
test-snmpd: build-host
	$(LANE_RECORD) tests/snmpd/run build/host

# The end-to-end suite under memcheck, from the host build (its tests
# labelled valgrind).
test-valgrind: build-host
	$(LANE_RECORD) ctest --preset valgrind -j $(JOBS)

# The PowerPC build under qemu-ppc's CPU models: the suite under e300c3 and
# 7400, a C host under 440epx, and the control that e500v2 and 405 (no
# classic FPU) trap.
test-ppc-models: build-ppc
	$(LANE_RECORD) env JOBS=$(JOBS) tests/ppc-models/run build/ppc

# The library as a card's SDK builds it: an imitation SDK made from Debian's
# cross compiler (e300c3), its toolchain file naming the processor after the
# tune, the Runtime component installed into a scratch root and checked.
test-sdk:
	$(LANE_RECORD) env JOBS=$(JOBS) tests/sdk/run build/sdk

# The PowerPC library over Debian 11's glibc 2.31 under qemu-ppc, that glibc
# fetched once into build/roots/oldglibc (tests/roots/oldglibc/build); without
# it the lane fails, naming what is missing (build/roots/oldglibc.log keeps why).
test-glibc-2.31: build-ppc
	@scripts/setup glibc-2.31
	tests/roots/oldglibc/build
	$(LANE_RECORD) tests/glibc-2.31/run build/ppc build/roots/oldglibc

# The library built, installed and consumed with Debian 11's CMake 3.18 and
# gcc 10, for the host and the card, in a Debian 11 root made once into
# build/roots/debian11 (tests/debian11-toolchain/README.md). Needs root.
test-debian11-toolchain:
	$(LANE_RECORD) env JOBS=$(JOBS) tests/debian11-toolchain/run

# The PowerPC build's tests in a booted 32-bit big-endian PowerPC system
# (qemu-system-ppc64, e500mc): kernel, dash, procps ps and BusyBox built once
# from Debian's packages into build/roots/ppc-system
# (tests/roots/ppc-system/build), booted by tests/ppc-system/run. The tests
# that need the host's tools are left to test-ppc.
# test-ppc-system-e500v2 does the same on an e500v2 board, whose kernel
# emulates the FP instructions the hard-float build runs, and fails unless it
# counted some. It also runs the tests of a soft-float build there, in a root
# of its own, which must make it emulate none: PPC_SOFT_BUILD, by default the
# ppc-soft preset's build/ppc-soft (built first); another DIR is taken as
# built, and PPC_SOFT_BUILD= leaves the soft-float build out.
test-ppc-system: build-ppc
	$(LANE_RECORD) env JOBS=$(JOBS) tests/ppc-system/run build/ppc

test-ppc-system-e500v2: build-ppc $(if $(filter build/ppc-soft,$(PPC_SOFT_BUILD)),build-ppc-soft)
	$(LANE_RECORD) env JOBS=$(JOBS) tests/ppc-system/run -c e500v2 $(if $(PPC_SOFT_BUILD),-s $(PPC_SOFT_BUILD)) build/ppc

# The example module and the PowerPC library inside the card's own snmpd
# (net-snmp cross-built once into build/roots/snmpd by tests/roots/snmpd/build)
# on a booted e500mc with a network card (its kernel and userland from
# tests/roots/ppc-system/build), walked by this host's net-snmp tools
# (tests/ppc-snmpd/README.md).
test-ppc-snmpd: build-ppc
	$(LANE_RECORD) env JOBS=$(JOBS) tests/ppc-snmpd/run build/ppc

# fuzz-build is the older name of build-fuzz.
fuzz-build: build-fuzz

fuzz: build-fuzz
	scripts/fuzz $(FUZZ_SECONDS)

fuzz-smoke: build-fuzz
	$(LANE_RECORD) scripts/fuzz $(FUZZ_SMOKE_SECONDS)

# The preset's optimised build (RelWithDebInfo, the library made for size)
# without the test suite and without -Werror, in its own directory; install
# keeps the debug information, install-strip strips it. PREFIX and DESTDIR
# reach the shell as one word each, blanks and quotes included. The build is
# configured with each PRESET's toolchain file, as CMakePresets.json names
# it, and not through the presets, which need CMake 3.25: make install works
# with any CMake the library's floor takes.
INSTALL_TOOLCHAIN_ppc = -DCMAKE_TOOLCHAIN_FILE=$(call quote,$(CURDIR)/cmake/powerpc-linux-gnu.cmake)
INSTALL_TOOLCHAIN_ppc-soft = -DCMAKE_TOOLCHAIN_FILE=$(call quote,$(CURDIR)/cmake/powerpc-linux-gnu-soft.cmake)

install-build:
	@case $(call quote,$(PREFIX)) in /*) ;; *) echo "PREFIX must be an absolute path, not "$(call quote,$(PREFIX)) >&2; exit 1 ;; esac
	@scripts/setup $(if $(filter host,$(PRESET)),run,cross)
	$(if $(filter ppc-soft,$(PRESET)),JOBS=$(JOBS) tests/roots/soft-float/build)
	cmake -S . -B $(call quote,$(INSTALL_BUILD)) $(INSTALL_TOOLCHAIN_$(PRESET)) -DKV_BUILD_TESTS=OFF -DKV_WERROR=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	      -DCMAKE_INSTALL_PREFIX=$(call quote,$(PREFIX)) >/dev/null
	cmake --build $(call quote,$(INSTALL_BUILD)) -j $(JOBS)

install: install-build
	DESTDIR=$(call quote,$(DESTDIR)) cmake --install $(call quote,$(INSTALL_BUILD))

install-strip: install-build
	DESTDIR=$(call quote,$(DESTDIR)) cmake --install $(call quote,$(INSTALL_BUILD)) --strip

install-runtime: install-build
	DESTDIR=$(call quote,$(DESTDIR)) cmake --install $(call quote,$(INSTALL_BUILD)) --component Runtime

uninstall:
	scripts/uninstall $(call quote,$(DESTDIR)) $(call quote,$(PREFIX)) $(call quote,$(INSTALL_BUILD))/install_manifest.txt \
	                  $(call quote,$(INSTALL_BUILD))/install_manifest_Runtime.txt

lint:
	$(LANE_RECORD) scripts/lint

format:
	clang-format -i $$(git ls-files '*.h' '*.cpp' '*.c')

# clean keeps the target roots (build/roots: minutes to make again; each
# builder makes its own afresh when its inputs change); distclean removes
# them too.
clean:
	[ ! -d build ] || find build -mindepth 1 -maxdepth 1 ! -name roots -exec rm -rf {} +

distclean:
	rm -rf build

# Anything else is not a target here; nor is a directory of the tree (bench
# and fuzz are targets too), which as a goal would otherwise be up to date.
TREE_DIRECTORIES := $(filter-out bench fuzz,$(patsubst %/,%,$(wildcard */)))
.PHONY: $(TREE_DIRECTORIES)
.DEFAULT $(TREE_DIRECTORIES):
	$(error no target '$@' here; make help lists them)
