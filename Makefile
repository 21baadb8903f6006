# Front door: one command each from a fresh clone. run, test, build and bench
# first install what the machine lacks through tools/install-deps.
#   make run      build the program alone, then start the editor on the shipped demo
#   make test     build, then every test through ctest
#   make build    the program at build/tavro, with the tests and benchmarks
#   make deps     install what the tests and benchmarks need, and no more
#   make sanitize every test, end-to-end ones too, under AddressSanitizer and UBSan
#   make fuzz     the fuzz targets for a short run (clang)
#   make format   reformat the sources; make format-check only checks
#   make install  the program alone, its manual page, tables and completions
#                 under PREFIX (/usr/local), staged under DESTDIR when given
#   make uninstall removes what make install put there
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
PREFIX ?= /usr/local
FUZZ_SECONDS ?= 60
# Tracked files and new ones not yet added (but not ignored ones).
SOURCES = $(shell git ls-files --cached --others --exclude-standard 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 2>/dev/null)

.PHONY: deps build test run sanitize fuzz format format-check install uninstall bench clean

deps:
	tools/install-deps test bench

build:
	tools/install-deps test
	cmake --preset default -DTAVRO_BUILD_TESTS=ON -DTAVRO_BUILD_BENCH=ON >/dev/null
	cmake --build --preset default -j $(JOBS)

test: build
	ctest --preset default

# The editor alone: a fresh build/ is configured without the tests and
# benchmarks, and an existing one is left as it is, with only the program built.
run:
	tools/install-deps program
	[ -f build/CMakeCache.txt ] || \
	  cmake --preset default -DTAVRO_BUILD_TESTS=OFF -DTAVRO_BUILD_BENCH=OFF >/dev/null
	cmake --build --preset default -j $(JOBS) --target tavro
	rm -rf build/demo && mkdir -p build/demo
	cp tables/kana.tbl build/demo/ASCII.TBL
	cp tables/ASCII.TBL build/demo/plain.tbl
	cp tables/kana.tbl build/demo/kana.tbl
	cp tables/hiragana.tbl tables/sjis.tbl build/demo/
	cp tables/demo.dat build/demo/Temp.dat
	cp tables/demo.dat build/demo/script.dat
	cp tables/font.dat build/demo/font.dat
	cd build/demo && ../tavro

sanitize:
	tools/install-deps test
	cmake --preset sanitize >/dev/null
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize

fuzz:
	tools/install-deps fuzz
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	@for f in build-fuzz/fuzz_*; do \
	  name=$${f#build-fuzz/fuzz_}; corpus=tests/fuzz/corpus/$$name; \
	  mkdir -p build-fuzz/corpus-$$name; \
	  [ -d $$corpus ] || corpus=; \
	  log=build-fuzz/$$name.log; \
	  if ! $$f -max_total_time=$(FUZZ_SECONDS) -max_len=70000 -print_final_stats=1 \
	    build-fuzz/corpus-$$name $$corpus >$$log 2>&1; then tail -60 $$log; exit 1; fi; \
	  echo "fuzz_$$name: no crash in $(FUZZ_SECONDS) s"; grep -E '^stat::(number_of_executed_units|average_exec_per_sec)' $$log; \
	done

bench:
	tools/install-deps test bench
	$(MAKE) build
	./build/tavro_bench

format:
	clang-format -i $(SOURCES)

format-check:
	@clang-format --dry-run --Werror $(SOURCES)

# Needs only what the program needs: a build/ configured without the tests and
# benchmarks when there is none, and only the program built in either case.
install:
	tools/install-deps program
	[ -f build/CMakeCache.txt ] || \
	  cmake --preset default -DTAVRO_BUILD_TESTS=OFF -DTAVRO_BUILD_BENCH=OFF >/dev/null
	cmake --build --preset default -j $(JOBS) --target tavro
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)"

uninstall:
	tools/uninstall "$(DESTDIR)$(PREFIX)"

clean:
	rm -rf build build-sanitize build-fuzz
