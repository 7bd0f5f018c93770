# `make run` and `make test` do everything on a fresh Debian machine:
# install the packages, configure, build, then start the program or run the tests.
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
# Set (e.g. make fuzz FUZZ_RUNS=20000) for a fixed number of inputs from a fixed seed.
FUZZ_RUNS ?=
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTRAWLEX_WERROR=ON
# make install PREFIX=... DESTDIR=...: where the programs go.
PREFIX ?= /usr/local
DESTDIR ?=
PKG_DIR ?= build-pkg

.PHONY: setup configure build run test test-asan fuzz clean install package check-install translations

setup:
	bash scripts/setup.sh

configure: setup
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/trawlex

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Refreshes translations/trawlex_en.ts from the sources (lupdate): new texts
# arrive unfinished, to be translated before the tests pass again.
translations: configure
	cmake --build $(BUILD) --target update_translations

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The Debian package (PKG_DIR/trawlex_VERSION_ARCH.deb), from the same build.
package: build
	bash scripts/setup.sh --package
	cd $(BUILD) && cpack -G DEB -B "$(abspath $(PKG_DIR))"

# Installs into a scratch folder and validates what it put there, then builds
# the package and runs lintian on it (packaging/check.sh); reuses BUILD.
check-install: build
	bash scripts/setup.sh --package
	bash packaging/check.sh $(BUILD) $(PKG_DIR)

test-asan: setup
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTRAWLEX_WERROR=ON -DTRAWLEX_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The libFuzzer targets of tests/fuzz/, built with clang, ASan and UBSan in
# their own folder, each run for FUZZ_SECONDS after replaying its saved
# inputs, as many at once as there are cores.
fuzz:
	bash scripts/setup.sh --fuzz
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=Fuzz -DCMAKE_CXX_COMPILER=clang++-14 -DTRAWLEX_FUZZ=ON -DTRAWLEX_WERROR=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	FUZZ_SECONDS=$(FUZZ_SECONDS) FUZZ_RUNS=$(FUZZ_RUNS) FUZZ_JOBS=$(JOBS) bash tests/fuzz/run.sh $(FUZZ_BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(PKG_DIR)
