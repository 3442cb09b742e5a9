# The two commands of the project: `make demo` and `make test`. Both install what they need
# through scripts/setup first, so a fresh Debian machine needs nothing else. `make`,
# `make build` and `make install` call no package manager and change nothing outside the
# tree and the prefix.
JOBS ?= $(shell nproc)
HOST := build/host
WIN32 := build/win32
SANITIZE := build/host-sanitize
# Seconds that `make fuzz` runs each fuzz target.
FUZZ_TIME ?= 180
CTEST_FLAGS ?= --output-on-failure -j $(JOBS)
# Where `make install` puts bin/drovex-pack, share/drovex/Drovex.exe, the manual page, the
# CMake package (lib/cmake/drovex) and share/pkgconfig/drovex.pc.
PREFIX ?= /usr/local

.PHONY: all setup host win32 sanitize build test fuzz demo install bench clean

all: build

setup:
	bash scripts/setup

# The test and demo targets, and the measuring ones, set the machine up before any tree is
# configured.
ifneq ($(filter test demo fuzz fuzz-differential bench,$(MAKECMDGOALS)),)
host win32 sanitize: setup
endif

# The host build installs the stub that the cross build makes.
host:
	cmake -S . -B $(HOST) -DCMAKE_BUILD_TYPE=Release \
		-DDROVEX_STUB_FILE=$(CURDIR)/$(WIN32)/Drovex.exe >/dev/null
	cmake --build $(HOST) -j $(JOBS)

win32: host
	cmake -S . -B $(WIN32) -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake \
		-DCMAKE_BUILD_TYPE=Release -DDROVEX_PACK=$(CURDIR)/$(HOST)/drovex-pack >/dev/null
	cmake --build $(WIN32) -j $(JOBS)

# The host tree once more, built by clang with AddressSanitizer and UBSan, with the fuzz targets.
sanitize:
	cmake -S . -B $(SANITIZE) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
		-DCMAKE_BUILD_TYPE=RelWithDebInfo -DDROVEX_SANITIZE=ON \
		-DDROVEX_STUB_FILE=$(CURDIR)/$(WIN32)/Drovex.exe >/dev/null
	cmake --build $(SANITIZE) -j $(JOBS)

build: host win32

test: build sanitize
	cd $(HOST) && ctest $(CTEST_FLAGS)
	cd $(SANITIZE) && ctest $(CTEST_FLAGS)
	cd $(WIN32) && ctest $(CTEST_FLAGS)

fuzz: sanitize
	tests/fuzz/run-fuzz $(SANITIZE) $(FUZZ_TIME)

demo: build
	bash scripts/demo

install: build
	cmake --install $(HOST) --prefix $(PREFIX)

bench: build
	python3 bench/run

clean:
	rm -rf build

# `make fuzz` also runs the differential test of verify, extract and the stub on many more
# cases, from a new seed each time; DIFFERENTIAL_SEED=N runs a seed again.
DIFFERENTIAL_CASES ?= 3000
DIFFERENTIAL_SEED ?= $(shell date +%s)
.PHONY: fuzz-differential
fuzz: fuzz-differential
fuzz-differential: build
	python3 tests/e2e/differential_test.py --seed $(DIFFERENTIAL_SEED) --cases $(DIFFERENTIAL_CASES)
