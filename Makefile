# The two everyday commands: `make run` starts the game, `make test` builds and
# runs the test suite. Both install missing build packages first.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
RUN_ARGS ?=
# The game's work folder: the one the release build keeps up to date with
# the demo data it makes (the player's saves stay there), unless another data
# folder is named (make run DATA=/path/to/data).
DATA ?= build/release/data

.PHONY: run test deps build-game build-release build-dev bench clean

deps:
	@echo "== checking build packages (scripts/install-deps)"
	@scripts/install-deps

# The game, the content tools and the demo data only: no tests, benchmarks
# or seed runners.
build-game: deps
	@echo "== configuring the release preset and building the game, its tools and the demo data"
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target dm_game

build-release: deps
	@echo "== configuring and building the release preset"
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

build-dev: deps
	@echo "== configuring and building the dev preset (sanitizers on)"
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)

run: build-game
	@echo "== starting build/release/bin/duskmoor $(RUN_ARGS) in $(DATA)"
	cd "$(DATA)" && "$(CURDIR)/build/release/bin/duskmoor" $(RUN_ARGS)

test: build-dev
	@echo "== running the tests"
	ctest --preset dev -j $(JOBS)

bench: deps
	@echo "== configuring the release preset and building the benchmarks"
	cmake --preset release
	cmake --build --preset release -j $(JOBS) --target dm_benchmarks
	@failed=""; for b in build/release/bin/*_bench; do \
	  echo "== $$b"; $$b || failed="$$failed $$(basename $$b)"; \
	done; \
	if [ -n "$$failed" ]; then echo "== benchmarks that failed:$$failed"; exit 1; fi

clean:
	rm -rf build
