# The README's commands. Each installs what it needs first (scripts/install-deps is idempotent).
JOBS ?= $(shell nproc)
# How long `make fuzz` runs each fuzz target, in seconds.
FUZZ_SECONDS ?= 180

.PHONY: deps build run automation test test-asan test-tsan bench soak fuzz

deps:
	bash scripts/install-deps

build: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

# Needs a display; without one: scripts/with-display make run
run: build
	./build/default/pelmoran-play

# The build that WebKitWebDriver can drive (started with --automation): build/automation/pelmoran-play
automation: deps
	cmake --preset automation
	cmake --build --preset automation -j $(JOBS)

test: build automation
	bash scripts/test-all

test-asan: deps
	cmake --preset asan-ubsan
	cmake --build --preset asan-ubsan -j $(JOBS)
	bash scripts/native-tests asan-ubsan $(JOBS)

# The mixer, player and runtime tests under the thread sanitizer: the code that crosses threads.
# Only these targets are built, so ctest skips the placeholders of the others (*_NOT_BUILT). The
# two player tests that time cues to a few milliseconds are left out: the sanitizer slows every
# thread several times over, so they measure it, not the player (the default build runs them).
# Sound tests may run up to three times, as in scripts/native-tests.
TSAN_TESTS = pelmoran_audio_output_tests pelmoran_player_tests pelmoran_runtime_tests
TSAN_SKIP = _NOT_BUILT$$|StartsAndCutsLandAsFarApartAsTheCallsInsideTheQueuedSound|ABurstOfCuesIsHeardTogether
test-tsan: deps
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS) --target $(TSAN_TESTS)
	ctest --preset tsan -j $(JOBS) -E '$(TSAN_SKIP)' --label-exclude '^sound$$' --no-tests=error
	ctest --preset tsan -j $(JOBS) -E '$(TSAN_SKIP)' --label-regex '^sound$$' --no-tests=error --repeat until-pass:3

bench: build
	bash scripts/run-bench

# The real program under a long show for SOAK_MINUTES (default 30); not part of `make test`.
# Figures and any crash's backtrace land in build/real-program/soak.
SOAK_MINUTES ?= 30
soak: automation
	SOAK_MINUTES=$(SOAK_MINUTES) bash scripts/with-display bash tests/real-program/run.sh soak.js

# Builds the libFuzzer targets (clang) and runs each for FUZZ_SECONDS on its seed corpus.
fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	bash scripts/run-fuzz $(FUZZ_SECONDS)
