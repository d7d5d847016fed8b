# The two commands of the README. Both install what the machine lacks first.
.PHONY: run test build bench

# Builds the client (release) and starts it.
run:
	@bash scripts/run.sh

# Builds everything (sanitizer build) and runs every test suite.
test:
	@bash scripts/test.sh

# Release build only, without starting the client.
build:
	@VARNEX_NO_START=1 bash scripts/run.sh

# The benchmark programs (release build, build/release/bench_*); run by hand.
bench: build
	@cmake --build --preset release --target bench -j "$${JOBS:-$$(nproc)}"
