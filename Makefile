# The two commands of the project: `make demo` and `make test`. Both install what they need
# through scripts/setup first, so a fresh Debian machine needs nothing else.
JOBS ?= $(shell nproc)
HOST := build/host
WIN32 := build/win32
CTEST_FLAGS ?= --output-on-failure -j $(JOBS)

.PHONY: all setup host win32 build test demo bench clean

all: build

setup:
	bash scripts/setup

host: setup
	cmake -S . -B $(HOST) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(HOST) -j $(JOBS)

win32: setup host
	cmake -S . -B $(WIN32) -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake \
		-DCMAKE_BUILD_TYPE=Release -DDROVEX_PACK=$(CURDIR)/$(HOST)/drovex-pack >/dev/null
	cmake --build $(WIN32) -j $(JOBS)

build: host win32

test: build
	cd $(HOST) && ctest $(CTEST_FLAGS)
	cd $(WIN32) && ctest $(CTEST_FLAGS)

demo: build
	bash scripts/demo

bench: build
	python3 bench/run

clean:
	rm -rf build
