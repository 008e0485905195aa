# Thin wrapper over CMake. The build tree is torv/build; binaries land in torv/build/bin.
BUILD ?= torv/build
JOBS ?= $(shell nproc)

.PHONY: all build test deps asan langdata clean

all: build

deps:
	bash scripts/install-deps.sh

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer.
asan:
	$(MAKE) test BUILD=torv/build-asan CMAKE_FLAGS="-DCMAKE_BUILD_TYPE=Debug -DTORV_SANITIZE=ON -DTORV_BUILD_PERF=OFF $(CMAKE_FLAGS)"

langdata:
	bash torv/tools/langdata/run.sh

clean:
	rm -rf $(BUILD) torv/build-asan
