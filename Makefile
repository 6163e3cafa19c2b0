# Thin wrapper over the CMake presets (see CMakePresets.json).
#   make run    build the library and show what each call reports here
#   make test   the whole suite: host, lint, sanitizers, PowerPC under qemu-ppc
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: run test test-host test-sanitize test-ppc lint format clean

run:
	@scripts/setup run
	cmake --preset host -DKV_BUILD_TESTS=OFF >/dev/null
	cmake --build --preset host -j $(JOBS) --target vantel-probe
	./build/host/vantel-probe

test:
	@scripts/setup test
	$(MAKE) test-host
	$(MAKE) lint
	$(MAKE) test-sanitize
	$(MAKE) test-ppc

test-host test-sanitize test-ppc: test-%:
	cmake --preset $* -DKV_BUILD_TESTS=ON
	cmake --build --preset $* -j $(JOBS)
	ctest --preset $* -j $(JOBS)

lint:
	scripts/lint

format:
	clang-format -i $$(git ls-files '*.h' '*.cpp' '*.c')

clean:
	rm -rf build
