# The README's commands. Each installs what it needs first (scripts/install-deps is idempotent).
JOBS ?= $(shell nproc)

.PHONY: deps build test test-native test-ui test-asan bench

deps:
	bash scripts/install-deps

build: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

test: build
	bash scripts/test-all

test-asan: deps
	cmake --preset asan-ubsan
	cmake --build --preset asan-ubsan -j $(JOBS)
	ctest --preset asan-ubsan -j $(JOBS)

bench: build
	bash scripts/run-bench
