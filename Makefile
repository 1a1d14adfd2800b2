# make run   - install what is missing, build, start the demo bundle
# make test  - install what is missing, build, run every test, then all of
#              them again in an AddressSanitizer + UndefinedBehaviorSanitizer build
# make bench - build (Release) and run the benchmarks; one table, also in bench/RESULTS.md
# make install [PREFIX=...] - build, then install the demo game for the desktop
#              and the engine author's kit (default prefix ~/.local, no root needed)

BUILD      ?= build
ASAN_BUILD ?= build-asan
BENCH_BUILD ?= build-release
JOBS       ?= $(shell nproc)
SUDO       := $(shell [ "$$(id -u)" = 0 ] || echo sudo)
PREFIX     ?= $(HOME)/.local

PACKAGES := cmake ninja-build pkg-config g++ clang libclang-rt-14-dev \
  libsdl1.2-dev libplist-dev libgtk-3-dev libx11-dev libgtest-dev libgmock-dev libbenchmark-dev \
  xvfb xauth xdotool x11-apps x11-utils openbox imagemagick \
  desktop-file-utils shared-mime-info xdg-utils librsvg2-bin libglib2.0-bin

BUNDLE_NAME := Ondavari Demo
BUNDLE_EXE  := $(BUILD)/bundle/$(BUNDLE_NAME).app/Contents/MacOS/$(BUNDLE_NAME)

.PHONY: all deps build asan-build run install test test-asan bench clean

all: build

deps:
	@missing=$$(for p in $(PACKAGES); do dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q 'install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	  echo "Installing:" $$missing; \
	  $(SUDO) apt-get update -q && \
	  DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -q --no-install-recommends $$missing; \
	fi

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DONDAVARI_SANITIZE=ON -DONDAVARI_FUZZ=ON

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

asan-build: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)

run: build
	@if [ -z "$$DISPLAY$$WAYLAND_DISPLAY" ] && [ -z "$$SDL_VIDEODRIVER" ]; then \
	  echo "No display: running with SDL_VIDEODRIVER=dummy"; export SDL_VIDEODRIVER=dummy; fi; \
	"$(BUNDLE_EXE)" $(ARGS); \
	echo "Log: $$HOME/Library/Application Support/Ondavari/$(BUNDLE_NAME)/$(BUNDLE_NAME).txt"

install: build
	cmake --install $(BUILD) --prefix "$(PREFIX)"

test: build asan-build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: asan-build
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

$(BENCH_BUILD)/build.ninja:
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release

# The commit measured; "-dirty" when files other than the results differ from it.
bench: deps $(BENCH_BUILD)/build.ninja
	cmake --build $(BENCH_BUILD) -j $(JOBS) --target bench_driver
	@commit=$$(git rev-parse --short HEAD 2>/dev/null || echo unknown); \
	if [ -n "$$(git status --porcelain -- . ':!bench/RESULTS.md' ':!README.md' 2>/dev/null)" ]; then commit="$$commit-dirty"; fi; \
	$(BENCH_BUILD)/bin/bench_driver --bin $(BENCH_BUILD)/bin --engine $(BENCH_BUILD)/bin/test_engine.so \
	  --results bench/RESULTS.md --commit "$$commit"

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD)
