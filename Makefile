# The two commands a newcomer needs:
#   make run   build, then start ZUB1 on a ready demo data file
#   make test  build and pass every test (normal and ASan+UBSan builds)
# Others: make install PREFIX=..., make bench, make fuzz, make soak, make clean.
# Parallel jobs: JOBS=N (make JOBS=4 test), or make's own -jN; otherwise one
# per processor.  The targets themselves run one after the other.

MAKE_JOBS = $(patsubst -j%,%,$(filter -j%,$(MAKEFLAGS)))
JOBS ?= $(or $(MAKE_JOBS),$(shell nproc 2>/dev/null || echo 2))
BUILD := build
ASAN := build-asan
RUNDIR := $(BUILD)/run

PREFIX ?= /usr/local

.PHONY: all configure build asan run run-build install test test-build test-asan bench fuzz fuzz-smoke soak clean
.NOTPARALLEL:

all: build

configure:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Only what `make run` runs: the two programs, the help file, the demo and
# the launcher's generator (no tests, no benchmarks).
run-build: configure
	cmake --build $(BUILD) -j $(JOBS) --target ZUB1 ZUB_UTIL zub_help_file zub_demo zub_launcher

asan:
	cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=Debug -DZUB_SANITIZE=ON >/dev/null
	cmake --build $(ASAN) -j $(JOBS)

# The shell in a scratch directory of its own, started through the launcher
# (so program items run and the shell comes back), on the demo data file.
# The demo file is copied once; delete build/run/DEMO.ZUB for a fresh one.
# The help file is the one the build makes from shell/help/topics/.
run: run-build
	mkdir -p $(RUNDIR)
	cp -f $(BUILD)/shell/ZUB1 $(BUILD)/util/ZUB_UTIL $(RUNDIR)/
	cp -f $(BUILD)/shell/ZUB.HLP $(RUNDIR)/
	test -f $(RUNDIR)/DEMO.ZUB || cp $(BUILD)/DEMO.ZUB $(RUNDIR)/DEMO.ZUB
	$(BUILD)/setup/zub_launcher $(RUNDIR)
	cd $(RUNDIR) && ./zub DEMO

# The programs and the launcher into PREFIX/bin, the help file, the demo
# and the installation notes into PREFIX/share/zub.
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# Every part runs, even after one failed; the last line says what passed:
# "N passed, M failed" (CI reads it).  A part that fails before its tests
# run (a build) counts as one failure.
TEST_LOG := $(BUILD)/test-summary.txt
TEST_PARTS := test-build test-asan fuzz-smoke
test:
	@mkdir -p $(BUILD); rm -f $(TEST_LOG); status=0; \
	for part in $(TEST_PARTS); do \
	  before=$$(cat $(TEST_LOG) 2>/dev/null | wc -l); \
	  $(MAKE) --no-print-directory $$part JOBS=$(JOBS) || status=1; \
	  [ "$$(cat $(TEST_LOG) 2>/dev/null | wc -l)" != "$$before" ] || echo "0 1 $$part" >> $(TEST_LOG); \
	done; \
	bash tests/summary.sh $(TEST_LOG); exit $$status

test-build: build
	@bash tests/ctest_part.sh $(TEST_LOG) "normal build" --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: asan
	@ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  bash tests/ctest_part.sh $(TEST_LOG) "ASan+UBSan build" --test-dir $(ASAN) --output-on-failure \
	  -j $(JOBS) -E '^e2e_'

# Every benchmark, then the idle shell's wake-ups in a real terminal and a
# commit set against sqlite3's on the same disk, then a short table of the
# ratios they measured against their references.
BENCH_OUT := $(BUILD)/bench-output.txt
bench: build
	rm -f $(BENCH_OUT)
	for b in $(BUILD)/bench/*_bench; do echo "== $$b"; $$b | tee -a $(BENCH_OUT); done
	bash bench/shell_idle_wakeups.sh $(BUILD) | tee -a $(BENCH_OUT)
	python3 bench/scroll_bytes.py $(BUILD) | tee -a $(BENCH_OUT)
	bash bench/store_commit_vs_sqlite.sh $(BUILD) | tee -a $(BENCH_OUT)
	bash bench/ratios.sh $(BENCH_OUT)

# libFuzzer harnesses, built with clang (see README).
FUZZ := build-fuzz
fuzz-build:
	cmake -S fuzz -B $(FUZZ) -DCMAKE_CXX_COMPILER=clang++ >/dev/null
	cmake --build $(FUZZ) -j $(JOBS)

# Ten seconds of each harness; its output goes to build-fuzz/NAME.log and
# is shown when it fails.  Inputs a harness once failed on are kept in
# fuzz/seeds/NAME and run first, every time; what a harness fails on now
# is written to build-fuzz/, never to the top of the tree.
fuzz-smoke: fuzz-build
	@mkdir -p $(BUILD); ok=0; bad=0; \
	for f in $(FUZZ)/*_fuzz; do [ -x "$$f" ] || continue; n=$$(basename $$f); \
	  mkdir -p $(FUZZ)/corpus/$$n; \
	  seeds=; [ -d fuzz/seeds/$$n ] && seeds=fuzz/seeds/$$n; \
	  if $$f -max_total_time=10 -rss_limit_mb=2048 -artifact_prefix=$(FUZZ)/ $(FUZZ)/corpus/$$n $$seeds > $(FUZZ)/$$n.log 2>&1; then \
	    echo "fuzz smoke: $$n ran 10 s, nothing found"; ok=$$((ok + 1)); \
	  else echo "fuzz smoke: $$n FAILED:"; cat $(FUZZ)/$$n.log; bad=$$((bad + 1)); fi; \
	done; \
	echo "$$ok $$bad fuzz smoke" >> $(TEST_LOG); [ $$bad = 0 ]

fuzz: fuzz-build
	for f in $(FUZZ)/*_fuzz; do n=$$(basename $$f); mkdir -p $(FUZZ)/corpus/$$n; \
	  $$f -max_total_time=$${SECONDS_EACH:-600} -artifact_prefix=$(FUZZ)/ $(FUZZ)/corpus/$$n $$([ -d fuzz/seeds/$$n ] && echo fuzz/seeds/$$n); done

# The randomised store tests with many more steps (ZUB_SOAK_STEPS each seed),
# and ZUB_UTIL's copies of many more damaged files (ZUB_SOAK_COPIES each).
soak: build
	ZUB_SOAK_STEPS=$${ZUB_SOAK_STEPS:-200000} $(BUILD)/store/store_tests --gtest_filter='*Random*'
	ZUB_SOAK_COPIES=$${ZUB_SOAK_COPIES:-200} $(BUILD)/util/util_tests --gtest_filter='UtilCopyRandom*'

clean:
	rm -rf $(BUILD) $(ASAN) $(FUZZ)
