# make run   - install what is missing, build, start the demo bundle
# make test  - install what is missing, build, run every test, then all of
#              them again in an AddressSanitizer + UndefinedBehaviorSanitizer build
# make bench - build (Release) and run the benchmarks; one table, also in bench/RESULTS.md
# make install [PREFIX=...] - build, then install the demo game for the desktop
#              and the engine author's kit (default prefix ~/.local, no root needed)
# make install-kit [PREFIX=...]  - the kit alone (header, launcher, CMake and
#              pkg-config packages, the example under share/doc/wyvel)
# make install-demo [PREFIX=...] - the demo game alone
# make package - the demo's .deb, .rpm and .tar.gz in $(BUILD)
# make test-debian13 - make run, make test and make package in a fresh Debian 13
#              root (debootstrap; needs root or sudo), as a newcomer there meets them

BUILD      ?= build
ASAN_BUILD ?= build-asan
BENCH_BUILD ?= build-release
JOBS       ?= $(shell nproc)
SUDO       := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
PREFIX     ?= $(HOME)/.local

# What a build needs, and what only the tests, benchmarks and checks need on top.
# librsvg2-common is the SVG loader icon-bmp reads the icons with (only recommended
# by librsvg2-bin). Names renamed since (libasound2 is libasound2t64 on Debian 13)
# count as there when an installed package provides them.
# dpkg-dev and file: the .deb's dependencies are read from the binaries (dpkg-shlibdeps).
# libwayland-dev: the header of the Wayland calls the launcher makes (on the library
# SDL 2 loaded, so nothing links it).
BUILD_PACKAGES := cmake ninja-build pkg-config g++ \
  libsdl1.2-dev libplist-dev libgtk-3-dev libx11-dev libwayland-dev libdw-dev librsvg2-bin librsvg2-common \
  dpkg-dev file
# libclang-rt-dev is the sanitizers' runtime of the distribution's clang; llvm
# brings llvm-symbolizer, which names the sanitizers' frames. sway, wayland-scanner
# (libwayland-bin) and wayland-protocols: the Wayland activation test and its client.
TEST_PACKAGES := clang libclang-rt-dev llvm libgtest-dev libgmock-dev libbenchmark-dev \
  xvfb xauth xdotool x11-apps x11-utils openbox imagemagick \
  desktop-file-utils shared-mime-info xdg-utils libglib2.0-bin \
  appstream lintian rpm \
  weston sway libwayland-bin wayland-protocols \
  libasound2 libdrm2 libgbm1 libpulse0 libwayland-client0 libwayland-cursor0 \
  libwayland-egl1 libx11-6 libxcursor1 libxext6 libxfixes3 libxi6 libxkbcommon0 \
  libxrandr2 libxss1 libegl1 libgl1
# The SDL 1.2 over SDL 2 that most distributions ship (the packages that
# cmake/SdlCompatForTests.cmake names) is fetched into the build tree by the configure step,
# never installed: it would replace the classic library. The list above has what
# it needs beside them.
PACKAGES := $(BUILD_PACKAGES) $(TEST_PACKAGES)

BUNDLE_NAME := Ondavari Demo
BUNDLE_EXE  := $(BUILD)/bundle/$(BUNDLE_NAME).app/Contents/MacOS/$(BUNDLE_NAME)

.PHONY: all deps deps-build build test-build asan-build run install install-kit install-demo package test test-asan test-debian13 bench clean

all: build

# Installs the Debian packages of the list given that are missing: neither
# installed nor provided by an installed package.
define install_missing
	@have=" $$(dpkg-query -W -f='$${db:Status-Abbrev}|$${Package} $${Provides}\n' 2>/dev/null | \
	  sed -n 's/^ii *|//p' | sed 's/([^)]*)//g; s/[,:]/ /g' | tr -s ' \n' '  ') "; \
	missing=$$(for p in $(1); do case "$$have" in *" $$p "*) ;; *) echo $$p;; esac; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  $(SUDO) apt-get update -q && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -q --no-install-recommends $$missing; \
	fi
endef

deps-build:
	$(call install_missing,$(BUILD_PACKAGES))

deps:
	$(call install_missing,$(PACKAGES))

# A fresh build tree builds no tests (make test turns them on).
$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DONDAVARI_SANITIZE=ON -DONDAVARI_FUZZ=ON

build: deps-build $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

test-build: deps $(BUILD)/build.ninja
	cmake -S . -B $(BUILD) -DBUILD_TESTING=ON -DONDAVARI_COMPAT_TESTS=ON > /dev/null
	cmake --build $(BUILD) -j $(JOBS)

asan-build: deps $(ASAN_BUILD)/build.ninja
	cmake -S . -B $(ASAN_BUILD) -DONDAVARI_COMPAT_TESTS=ON > /dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)

run: build
	@if [ -z "$$DISPLAY$$WAYLAND_DISPLAY" ] && [ -z "$$SDL_VIDEODRIVER" ]; then \
	  echo "No display: running with SDL_VIDEODRIVER=dummy"; export SDL_VIDEODRIVER=dummy; fi; \
	"$(BUNDLE_EXE)" $(ARGS); \
	echo "Log: $$($(BUILD)/bin/log-path "$(BUNDLE_NAME)" "$(BUNDLE_NAME)")"

install: build
	cmake --install $(BUILD) --prefix "$(PREFIX)"

install-kit: build
	cmake --install $(BUILD) --prefix "$(PREFIX)" --component kit

install-demo: build
	cmake --install $(BUILD) --prefix "$(PREFIX)" --component demo

package: build
	cmake --build $(BUILD) --target package

test: test-build asan-build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

test-debian13:
	bash .ci/debian13

test-asan: asan-build
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

$(BENCH_BUILD)/build.ninja:
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DONDAVARI_COMPAT_TESTS=ON

# The commit measured; "-dirty" when files other than the results differ from it.
bench: deps $(BENCH_BUILD)/build.ninja
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target bench_driver
	@commit=$$(git rev-parse --short HEAD 2>/dev/null || echo unknown); \
	if [ -n "$$(git status --porcelain -- . ':!bench/RESULTS.md' ':!README.md' 2>/dev/null)" ]; then commit="$$commit-dirty"; fi; \
	$(BENCH_BUILD)/bin/bench_driver --bin $(BENCH_BUILD)/bin --engine $(BENCH_BUILD)/bin/test_engine.so \
	  --results bench/RESULTS.md --commit "$$commit"

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD) build-debian13
