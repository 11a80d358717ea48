# Thin front door: installs what is missing, configures, builds, runs.
BUILD ?= build
SAN_BUILD ?= build-san
JOBS ?= $(shell nproc)
ARGS ?=
CMAKE_FLAGS ?=

.PHONY: all deps app configure build run test test-native test-san test-app test-e2e bench clean

all: build

deps:
	@bash scripts/install-deps.sh

app: deps
	@if [ -f app/package.json ]; then cd app && npm run --silent build; fi

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORIN_BUILD_SHELL=ON -DQUORIN_SANITIZE=OFF $(CMAKE_FLAGS) >/dev/null

build: app configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "make run: no display found (DISPLAY and WAYLAND_DISPLAY are unset)."; \
	  echo "Start it from a desktop session, or under a virtual one: xvfb-run -a make run"; \
	  exit 1; \
	fi
	@$(BUILD)/desktop/quorin $(ARGS)

test: build
	@bash scripts/run-tests.sh

bench: build
	@bash scripts/run-bench.sh

clean:
	rm -rf $(BUILD) $(SAN_BUILD) app/dist
