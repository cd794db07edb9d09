# The README's commands. Each one installs the missing Debian build packages first.
BUILD_DIR ?= build
ASAN_DIR  ?= build-asan
BENCH_DIR ?= build-bench
JOBS      ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: setup build run test bench clean

setup:
	@scripts/setup

build: setup
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLYHOOK_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD_DIR) --target tallyhook >/dev/null

run: build
	@$(BUILD_DIR)/tallyhook $(ARGS)

# The suite twice: a plain build, then one under AddressSanitizer and UndefinedBehaviorSanitizer.
test: setup
	cmake -S . -B $(BUILD_DIR)-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALLYHOOK_WERROR=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR)-test -j $(JOBS)
	ctest --test-dir $(BUILD_DIR)-test --output-on-failure -j $(JOBS)
	cmake -S . -B $(ASAN_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTALLYHOOK_WERROR=ON -DTALLYHOOK_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(ASAN_DIR) -j $(JOBS)
	ctest --test-dir $(ASAN_DIR) --output-on-failure -j $(JOBS)

bench: setup
	cmake -S . -B $(BENCH_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALLYHOOK_TESTS=OFF -DTALLYHOOK_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BENCH_DIR) -j $(JOBS)
	@for b in $(BENCH_DIR)/bench_*; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD_DIR) $(BUILD_DIR)-test $(ASAN_DIR) $(BENCH_DIR)
