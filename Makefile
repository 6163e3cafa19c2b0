# Thin wrapper over the CMake presets (see CMakePresets.json).
#   make run    build the library and show what each call reports here
#   make test   the whole suite: host, valgrind, lint, sanitizers, ThreadSanitizer, fuzz smoke,
#               PowerPC under qemu-ppc, PowerPC over Debian 11's glibc 2.31, the library
#               inside Debian's snmpd (test-agent), and the PowerPC suite in a booted PowerPC
#               system under qemu-system, on an e500mc (test-ppc-system) and on an e500v2
#               whose kernel emulates the FP instructions (test-ppc-system-e500v2)
#   make test-sweep  the fault sweep alone (host, ASan+UBSan, PowerPC; part of make test)
#   make bench  each call's cost beside its floor (Google Benchmark), with the ratios
#   make fuzz   each parser's fuzzer for FUZZ_SECONDS (default 60) under ASan and UBSan
#   make install        an optimised build installed under DESTDIR + PREFIX (default /usr/local);
#                       PRESET=ppc installs the PowerPC build, e.g. into a target root:
#                       make install PRESET=ppc PREFIX=/usr DESTDIR=$ROOTFS
#   make install-strip  the same, stripped
#   make install-runtime  only what a card needs at run time: the shared object and its SONAME
#                       link (same PRESET, PREFIX, DESTDIR)
#   make uninstall      removes what make install or install-runtime put there (same PRESET,
#                       PREFIX, DESTDIR)
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 60
FUZZ_SMOKE_SECONDS ?= 5
PRESET ?= host
PREFIX ?= /usr/local
DESTDIR ?=
INSTALL_BUILD = build/install-$(PRESET)

.PHONY: run bench test test-host test-sanitize test-ppc lint format clean fuzz fuzz-smoke fuzz-build
.PHONY: test-tsan test-valgrind test-oldglibc test-agent test-sweep test-ppc-system test-ppc-system-e500v2
.PHONY: install install-strip install-runtime uninstall install-build

# Its own build directory, so it never flips the test build's KV_BUILD_TESTS.
run:
	@scripts/setup run
	cmake --preset host -B build/run -DKV_BUILD_TESTS=OFF >/dev/null
	cmake --build build/run -j $(JOBS) --target vantel-probe
	./build/run/vantel-probe

bench:
	@scripts/setup bench
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS)
	./build/bench/bench/kv_bench $(BENCH_ARGS)

test:
	@scripts/setup test
	$(MAKE) test-host
	$(MAKE) test-agent
	$(MAKE) test-valgrind
	$(MAKE) lint
	$(MAKE) test-sanitize
	$(MAKE) test-tsan
	$(MAKE) fuzz-smoke
	$(MAKE) test-ppc
	$(MAKE) test-oldglibc
	$(MAKE) test-ppc-system
	$(MAKE) test-ppc-system-e500v2

test-host test-sanitize test-tsan test-ppc: test-%:
	cmake --preset $* -DKV_BUILD_TESTS=ON
	cmake --build --preset $* -j $(JOBS)
	ctest --preset $* -j $(JOBS)

# The fault sweep alone (its tests are part of test-host, test-sanitize and
# test-ppc): every libc call the library makes failed in turn, on the host,
# ASan+UBSan and PowerPC builds.
test-sweep:
	for preset in host sanitize ppc; do \
	    cmake --preset $$preset -DKV_BUILD_TESTS=ON >/dev/null && \
	    cmake --build --preset $$preset -j $(JOBS) --target kv_fault_sweep && \
	    ctest --preset $$preset -L fault_sweep -j $(JOBS) || exit 1; \
	done

# The example snmpd module (examples/snmp-agent) built against the host
# build's library and run inside Debian's snmpd, driven by snmpwalk/snmpget.
test-agent:
	cmake --preset host -DKV_BUILD_TESTS=ON >/dev/null
	cmake --build --preset host -j $(JOBS) --target kestro_vantel
	tests/scripts/check_snmp_agent.sh build/host

# The end-to-end suite under memcheck, from the host build (its tests
# labelled valgrind).
test-valgrind:
	cmake --preset host -DKV_BUILD_TESTS=ON
	cmake --build --preset host -j $(JOBS)
	ctest --preset valgrind -j $(JOBS)

# The PowerPC library over Debian 11's glibc 2.31 under qemu-ppc, that glibc
# fetched once into build/oldglibc (scripts/setup oldglibc); without it the
# lane says so and passes, and the symbol check of the shared object still
# keeps the library at GLIBC_2.17.
test-oldglibc:
	@scripts/setup oldglibc
	cmake --preset ppc -DKV_BUILD_TESTS=ON >/dev/null
	cmake --build --preset ppc -j $(JOBS) --target kestro_vantel
	tests/oldglibc/run.sh build/ppc build/oldglibc/root

# The PowerPC build's tests in a booted 32-bit big-endian PowerPC system
# (qemu-system-ppc64, e500mc): kernel, dash, procps ps and BusyBox built once
# from Debian's packages into build/ppc-system (scripts/ppc-system/run). The
# tests that need the host's tools are left to test-ppc.
# test-ppc-system-e500v2 does the same on an e500v2 board, whose kernel
# emulates the FP instructions the hard-float build runs, and fails unless it
# counted some; PPC_SOFT_BUILD=DIR adds the tests of a soft-float build, in a
# root of its own there, which must make it emulate none.
test-ppc-system:
	cmake --preset ppc -DKV_BUILD_TESTS=ON
	cmake --build --preset ppc -j $(JOBS)
	JOBS=$(JOBS) scripts/ppc-system/run build/ppc

test-ppc-system-e500v2:
	cmake --preset ppc -DKV_BUILD_TESTS=ON
	cmake --build --preset ppc -j $(JOBS)
	JOBS=$(JOBS) scripts/ppc-system/run -c e500v2 $(if $(PPC_SOFT_BUILD),-s $(PPC_SOFT_BUILD)) build/ppc

fuzz-build:
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)

fuzz: fuzz-build
	scripts/fuzz $(FUZZ_SECONDS)

fuzz-smoke: fuzz-build
	scripts/fuzz $(FUZZ_SMOKE_SECONDS)

# The preset's optimised build (RelWithDebInfo, the library made for size)
# without the test suite and without -Werror, in its own directory; install
# keeps the debug information, install-strip strips it.
install-build:
	$(if $(filter host ppc,$(PRESET)),,$(error PRESET is host or ppc, not $(PRESET)))
	@scripts/setup $(if $(filter ppc,$(PRESET)),cross,run)
	cmake --preset $(PRESET) -B $(INSTALL_BUILD) -DKV_BUILD_TESTS=OFF -DKV_WERROR=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	      -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	cmake --build $(INSTALL_BUILD) -j $(JOBS)

install: install-build
	DESTDIR='$(DESTDIR)' cmake --install $(INSTALL_BUILD)

install-strip: install-build
	DESTDIR='$(DESTDIR)' cmake --install $(INSTALL_BUILD) --strip

install-runtime: install-build
	DESTDIR='$(DESTDIR)' cmake --install $(INSTALL_BUILD) --component Runtime

uninstall:
	scripts/uninstall '$(DESTDIR)' '$(PREFIX)' $(INSTALL_BUILD)/install_manifest.txt \
	                  $(INSTALL_BUILD)/install_manifest_Runtime.txt

lint:
	scripts/lint

format:
	clang-format -i $$(git ls-files '*.h' '*.cpp' '*.c')

clean:
	rm -rf build
