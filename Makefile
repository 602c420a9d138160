# make run   - install what is missing, build, start the desktop program
#              (without a display: the velta-cli sample)
# make test  - install what is missing, build, run every test
# make bench - build and run the benchmarks against the GNU tools
# make soak  - 200 random pipelines checked against a model
# make package - the Debian package (build/velta_VERSION_ARCH.deb)
# make readme - README.md's copy of velta-cli --help brought up to date
.PHONY: all deps build run test test-loaded test-asan bench soak fuzz screenshots readme package install clean

BUILD ?= build
JOBS ?= $(shell nproc)

all: build

deps:
	@scripts/install-deps

build: deps
	cmake --preset default >/dev/null
	cmake --build --preset default -j $(JOBS)

run: build
	@scripts/run $(BUILD)

test: build
	ctest --preset default -j $(JOBS)

test-loaded: build
	scripts/test-under-load

test-asan: deps
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

bench: build
	bench/run

soak: build
	bench/soak/run

fuzz: deps
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	fuzz/run

screenshots: build
	$(BUILD)/velta-screenshots $(BUILD)/screenshots

readme: build
	scripts/readme-help $(BUILD)/velta-cli

# The Debian package of the built tree, in $(BUILD).
package: build
	cd $(BUILD) && cpack -G DEB

# Installs into PREFIX (default /usr/local).
PREFIX ?= /usr/local
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf build build-asan build-fuzz
