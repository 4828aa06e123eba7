# Quorvane: the commands a newcomer types. See README.md.
BUILD      ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS       ?= $(shell nproc)
CMAKE_GEN  := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
# ccache, where installed, makes rebuilds in several checkouts cheap.
CMAKE_GEN  += $(shell command -v ccache >/dev/null 2>&1 && echo "-DCMAKE_CXX_COMPILER_LAUNCHER=ccache")

.PHONY: all deps configure build install run test test-linux test-windows windows test-sanitize test-asan test-tsan fuzz demo demo-window bench format tidy clean

all: build

deps:
	@tools/install-deps.sh

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

configure: $(BUILD)/CMakeCache.txt

build: deps configure
	cmake --build $(BUILD) -j $(JOBS)

# Both programs (Release, stripped), the desktop entry (the dock's progress
# names it), the icon, the manual pages and the bash completion; for this user
# unless PREFIX says otherwise. Built in a folder of its own, without tests.
PREFIX ?= $(HOME)/.local
install: deps
	cmake -S . -B $(BUILD)-release $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release \
	  -DQUORVANE_BUILD_TESTS=OFF -DQUORVANE_BUILD_BENCH=OFF
	cmake --build $(BUILD)-release -j $(JOBS)
	cmake --install $(BUILD)-release --prefix $(PREFIX) --strip

run: build
	$(BUILD)/quorvane

# The Linux suites, then the Windows suites under Wine.
test: test-linux test-windows

test-linux: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# Windows: cross-built with mingw-w64 into build-windows/ (quorvane-cli.exe,
# the test suites and quorvane-<version>-windows-x64.zip); the suites run under Wine in
# a prefix of the build's own, made on first use.
WIN_BUILD ?= build-windows
$(WIN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(WIN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake

windows: deps $(WIN_BUILD)/CMakeCache.txt
	cmake --build $(WIN_BUILD) -j $(JOBS)

# The private Wine prefix is made once, before the suites start in parallel.
test-windows: windows
	cmake/wine-run.sh $(abspath $(WIN_BUILD))/wine cmd /c exit
	ctest --test-dir $(WIN_BUILD) --output-on-failure -j $(JOBS)

# The engine and command-line suites again under AddressSanitizer+UBSan and
# under ThreadSanitizer (the window is left out: Qt itself is not instrumented).
test-sanitize: test-asan test-tsan

test-asan: deps
	cmake -S . -B $(BUILD)-asan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug \
	  -DQUORVANE_SANITIZE=address -DQUORVANE_BUILD_APP=OFF -DQUORVANE_BUILD_BENCH=OFF
	cmake --build $(BUILD)-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(BUILD)-asan --output-on-failure -j $(JOBS)

test-tsan: deps
	cmake -S . -B $(BUILD)-tsan $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug \
	  -DQUORVANE_SANITIZE=thread -DQUORVANE_BUILD_APP=OFF -DQUORVANE_BUILD_BENCH=OFF
	cmake --build $(BUILD)-tsan -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1 ctest --test-dir $(BUILD)-tsan --output-on-failure -j $(JOBS)

# The libFuzzer targets (clang), each for FUZZ_SECONDS, seeded from the sample
# register's pages; the corpus grows in $(BUILD)-fuzz/fuzz-corpus.
FUZZ_SECONDS ?= 180
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(BUILD)-fuzz $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DQUORVANE_BUILD_FUZZ=ON -DQUORVANE_BUILD_APP=OFF -DQUORVANE_BUILD_TESTS=OFF \
	  -DQUORVANE_BUILD_BENCH=OFF
	cmake --build $(BUILD)-fuzz -j $(JOBS) --target fuzz_text fuzz_result_page \
	  fuzz_condominium_detail fuzz_rental_detail fuzz_settings
	fuzz/run.sh $(BUILD)-fuzz $(FUZZ_SECONDS)

# A whole retrieval of both kinds, offline, against the bundled sample register.
demo: build
	tools/demo.sh $(BUILD)

# The window, in a folder of its own whose qvn.ini points at the sample register.
demo-window: build
	tools/demo-window.sh $(BUILD)

bench: build
	$(BUILD)/bench/quorvane-bench

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

tidy: configure
	git ls-files 'src/*.cpp' | xargs clang-tidy -p $(BUILD) --quiet

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan $(WIN_BUILD) $(BUILD)-release
