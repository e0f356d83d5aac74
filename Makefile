# Entry points: `make demo` and `make test` install what is missing, build and run.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CONFIGURE = cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
# What the demo runs: the program (its manual comes with it) and the two example makers.
DEMO_TARGETS = kelvora-kdm-vozururar make_example_certificates make_example_digest

.PHONY: all deps build-deps fuzz-deps configure configure-demo build test test-asan fuzz fuzz-smoke demo \
	screenshots measure-stop bench clean

all: build

# The packages of the build alone (the demo), with those of the tests and screenshots, or of fuzzing.
build-deps:
	@bash scripts/install-deps.sh build
deps:
	@bash scripts/install-deps.sh build test
fuzz-deps:
	@bash scripts/install-deps.sh build fuzz

# The demo configures without the test suite, whose packages it does without; every other entry point
# turns the suite on, also in a build folder that a demo configured first.
configure-demo: build-deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then $(CONFIGURE) -DKDM_TESTS=OFF; fi

configure: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ] || grep -q '^KDM_TESTS:BOOL=OFF' $(BUILD_DIR)/CMakeCache.txt; then \
	  $(CONFIGURE) -DKDM_TESTS=ON; \
	fi

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The fuzzing smoke run goes first, so that the test summary is the last thing printed.
test: build fuzz-smoke
	cd $(BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure --no-tests=error -j $(JOBS)

# The whole suite built with AddressSanitizer and its leak checker in build-asan/: a leak, also one in
# a program a test starts, fails that test. Known leaks of third-party libraries are left aside.
ASAN_BUILD_DIR ?= build-asan
test-asan: deps
	@if [ ! -f $(ASAN_BUILD_DIR)/build.ninja ]; then \
	  cmake -S . -B $(ASAN_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DCMAKE_CXX_FLAGS="-fsanitize=address -fno-omit-frame-pointer" \
	    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address -DKDM_TEST_TIMEOUT_FACTOR=4; \
	fi
	cmake --build $(ASAN_BUILD_DIR) -j $(JOBS)
	cd $(ASAN_BUILD_DIR) && ASAN_OPTIONS=detect_leaks=1 \
	  LSAN_OPTIONS="suppressions='$(CURDIR)/tests/lsan-suppressions.txt'" \
	  QT_QPA_PLATFORM=offscreen ctest --output-on-failure --no-tests=error -j $(JOBS)

# The fuzzing harnesses, built with clang and the sanitizers in build-fuzz/: FUZZ_SECONDS each.
FUZZ_SECONDS ?= 60
fuzz: fuzz-deps
	@JOBS=$(JOBS) bash scripts/fuzz.sh $(FUZZ_SECONDS)

# A few seconds each, so a crash on the seeds or close to them fails the tests.
fuzz-smoke: fuzz-deps
	@JOBS=$(JOBS) bash scripts/fuzz.sh 4

# Only what the demo runs is built: the test suite waits for `make test`.
demo: configure-demo
	cmake --build $(BUILD_DIR) -j $(JOBS) --target $(DEMO_TARGETS)
	@bash scripts/demo.sh $(BUILD_DIR)

screenshots: build
	@bash scripts/screenshots.sh $(BUILD_DIR)

# A 9,000-KDM run in the real window under Xvfb, stopped with a click: how fast Stop and the log are.
measure-stop: build
	@bash scripts/measure-window-stop.sh $(BUILD_DIR)

bench: build
	@$(BUILD_DIR)/tests/app/app_benchmark

clean:
	rm -rf $(BUILD_DIR) build-fuzz $(ASAN_BUILD_DIR)
