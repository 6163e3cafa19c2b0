# Thin wrapper over the CMake presets (see CMakePresets.json).
#   make run    build the library and show what each call reports here
#   make test   the whole suite: host, valgrind, lint, sanitizers, ThreadSanitizer, fuzz smoke,
#               PowerPC under qemu-ppc, and in a booted PowerPC system under qemu-system
#   make bench  each call's cost beside its floor (Google Benchmark), with the ratios
#   make fuzz   each parser's fuzzer for FUZZ_SECONDS (default 60) under ASan and UBSan
#   make install        an optimised build installed under DESTDIR + PREFIX (default /usr/local);
#                       PRESET=ppc installs the PowerPC build, e.g. into a target root:
#                       make install PRESET=ppc PREFIX=/usr DESTDIR=$ROOTFS
#   make install-strip  the same, stripped
#   make uninstall      removes what make install put there (same PRESET, PREFIX, DESTDIR)
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 60
FUZZ_SMOKE_SECONDS ?= 5
PRESET ?= host
PREFIX ?= /usr/local
DESTDIR ?=
INSTALL_BUILD = build/install-$(PRESET)

.PHONY: run bench test test-host test-sanitize test-ppc lint format clean fuzz fuzz-smoke fuzz-build
.PHONY: test-tsan test-valgrind test-ppc-system
.PHONY: install install-strip uninstall install-build

run:
	@scripts/setup run
	cmake --preset host -DKV_BUILD_TESTS=OFF >/dev/null
	cmake --build --preset host -j $(JOBS) --target vantel-probe
	./build/host/vantel-probe

bench:
	@scripts/setup bench
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS)
	./build/bench/bench/kv_bench $(BENCH_ARGS)

test:
	@scripts/setup test
	$(MAKE) test-host
	$(MAKE) test-valgrind
	$(MAKE) lint
	$(MAKE) test-sanitize
	$(MAKE) test-tsan
	$(MAKE) fuzz-smoke
	$(MAKE) test-ppc
	$(MAKE) test-ppc-system

test-host test-sanitize test-tsan test-ppc: test-%:
	cmake --preset $* -DKV_BUILD_TESTS=ON
	cmake --build --preset $* -j $(JOBS)
	ctest --preset $* -j $(JOBS)

# The end-to-end suite under memcheck, from the host build (its tests
# labelled valgrind).
test-valgrind:
	cmake --preset host -DKV_BUILD_TESTS=ON
	cmake --build --preset host -j $(JOBS)
	ctest --preset valgrind -j $(JOBS)

# The PowerPC build's tests in a booted 32-bit big-endian PowerPC system
# (qemu-system-ppc64, e500mc): kernel, dash, procps ps and BusyBox built once
# from Debian's packages into build/ppc-system (scripts/ppc-system/run). The
# tests that need the host's tools are left to test-ppc.
test-ppc-system:
	cmake --preset ppc -DKV_BUILD_TESTS=ON
	cmake --build --preset ppc -j $(JOBS)
	JOBS=$(JOBS) scripts/ppc-system/run build/ppc

fuzz-build:
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)

fuzz: fuzz-build
	scripts/fuzz $(FUZZ_SECONDS)

fuzz-smoke: fuzz-build
	scripts/fuzz $(FUZZ_SMOKE_SECONDS)

# The preset's optimised build (RelWithDebInfo, the library made for size)
# without the test suite, in its own directory; install keeps the debug
# information, install-strip strips it.
install-build:
	$(if $(filter host ppc,$(PRESET)),,$(error PRESET is host or ppc, not $(PRESET)))
	@scripts/setup $(if $(filter ppc,$(PRESET)),cross,run)
	cmake --preset $(PRESET) -B $(INSTALL_BUILD) -DKV_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	      -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	cmake --build $(INSTALL_BUILD) -j $(JOBS)

install: install-build
	DESTDIR='$(DESTDIR)' cmake --install $(INSTALL_BUILD)

install-strip: install-build
	DESTDIR='$(DESTDIR)' cmake --install $(INSTALL_BUILD) --strip

uninstall:
	scripts/uninstall $(INSTALL_BUILD)/install_manifest.txt '$(DESTDIR)' '$(PREFIX)'

lint:
	scripts/lint

format:
	clang-format -i $$(git ls-files '*.h' '*.cpp' '*.c')

clean:
	rm -rf build
