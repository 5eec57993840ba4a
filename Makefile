# Two set-up commands: `make test` and `make demo`. Everything else is a helper.
BUILD_TYPE ?= Release
CMAKE_FLAGS ?=

# ccache, when present, lets every checkout of the tree share compiled
# objects: paths below the checkout are hashed relative to it.
ifneq ($(shell command -v ccache 2>/dev/null),)
CMAKE_FLAGS += -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1
# The test programs compile with a precompiled header, which ccache caches
# only with these.
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime
endif

# The Linux builds compile each target's sources in batches (unity builds,
# see cmake/Velmor.cmake): a fresh build takes about a third less time.
# Builds configured by hand keep one object per source, which rebuilds less
# after an edit.
UNITY_FLAGS = -DCMAKE_UNITY_BUILD=ON

.PHONY: test deps build sanitize tsan portable check-portable fuzz demo bench clean windows-deps windows windows-host-tools test-windows dist-windows macos-deps macos dist-macos install \
	format format-check tidy tidy-check

test: build
	cd build && ctest --output-on-failure -j2

deps:
	@bash scripts/install-deps

CONFIGURE_BUILD = test -f build/build.ninja || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(UNITY_FLAGS) $(CMAKE_FLAGS)

build: deps
	@$(CONFIGURE_BUILD)
	cmake --build build

# The sanitizer builds keep line tables only (-g1): enough for the reports'
# stack traces, and a tenth less compile time than full debug information.
SANITIZE_FLAGS = -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1

# Same tests under AddressSanitizer and UndefinedBehaviorSanitizer, compiled
# without precompiled headers: a source that forgot an #include fails here.
sanitize: deps
	@test -f build-asan/build.ninja || cmake -S . -B build-asan -G Ninja $(SANITIZE_FLAGS) "-DVELMOR_SANITIZE=address;undefined" -DVELMOR_PCH=OFF $(UNITY_FLAGS) $(CMAKE_FLAGS)
	cmake --build build-asan
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j2

# Engine and server tests under ThreadSanitizer: only the test programs
# labelled tsan are built.
tsan: deps
	@test -f build-tsan/build.ninja || cmake -S . -B build-tsan -G Ninja $(SANITIZE_FLAGS) -DVELMOR_SANITIZE=thread $(UNITY_FLAGS) $(CMAKE_FLAGS)
	cmake --build build-tsan --target tsan_tests
	cd build-tsan && ctest --output-on-failure -j2 -L tsan

# The renderer and its tests built with clang-16 and libc++ (the standard
# library macOS has) and with the portable loops non-x86 targets take: it
# shows what only libstdc++ or g++ accepted. -O1 (with assertions) is enough
# for that and compiles in half the time of -O3.
PORTABLE_FLAGS = -DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE=-O1 -DCMAKE_CXX_FLAGS_RELEASE=-O1 \
	-DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 -DCMAKE_CXX_FLAGS=-stdlib=libc++ \
	-DCMAKE_EXE_LINKER_FLAGS=-stdlib=libc++ -DCMAKE_SHARED_LINKER_FLAGS=-stdlib=libc++ \
	-DVELMOR_PORTABLE=ON -DVELMOR_NO_SIMD=ON -DVELMOR_PCH=OFF
portable: deps check-portable
	@httplib=$$(bash scripts/install-portable-deps) || exit 1; \
	  test -f build-portable/build.ninja || cmake -S . -B build-portable -G Ninja $(PORTABLE_FLAGS) \
	    -DVELMOR_HTTPLIB_INCLUDE=$$httplib $(UNITY_FLAGS) $(CMAKE_FLAGS)
	cmake --build build-portable
	cd build-portable && ctest --output-on-failure -j2

# Fails when the renderer or the platform code calls something only Linux has.
check-portable:
	@bash scripts/check-portable

# libFuzzer targets built with clang-16 in build-fuzz, each run for
# FUZZ_SECONDS (default 60); FUZZ_TARGETS picks some of them.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
fuzz: deps
	@bash scripts/install-fuzz-deps
	FUZZ_SECONDS=$(FUZZ_SECONDS) bash fuzz/run $(FUZZ_TARGETS)

# Style (not part of `make test`): format-check lists the files that
# clang-format 16 would change and format rewrites them; tidy-check lists the
# names out of clang-tidy 16's naming style and tidy renames them across the
# tree (then run `make format`).
format format-check tidy tidy-check:
	@bash scripts/install-style-deps
	@bash scripts/$(subst -check,,$@) $(if $(findstring -check,$@),--check)

demo: build
	@bash scripts/demo

# Benchmarks are not part of the default build: bench/run builds them.
bench: build
	@bash bench/run

# Installs velmor-render, oskel-sketchup-mcp and oskel-release into
# $(DESTDIR)$(PREFIX)/bin.
PREFIX ?= /usr/local
install: build
	DESTDIR=$(DESTDIR) cmake --install build --prefix $(PREFIX)

# Windows: oskel-sketchup-mcp.exe and velmor-render.exe cross-built with
# MinGW-w64, tested under Wine.
WINDOWS_BUILD ?= build-windows
WINDOWS_CONFIGURE = cmake -S . -B $(WINDOWS_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release \
	-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64-x86_64.cmake -DVELMOR_HOST_BUILD_DIR=$(CURDIR)/build $(CMAKE_FLAGS)

windows-deps: deps
	@bash scripts/build-windows-deps

windows: windows-deps
	@test -f $(WINDOWS_BUILD)/build.ninja || $(WINDOWS_CONFIGURE)
	cmake --build $(WINDOWS_BUILD) --target oskel-sketchup-mcp oskel-release velmor-render

# The zip and the MCP Bundle, in build-windows/dist/.
dist-windows: windows
	cmake --build $(WINDOWS_BUILD) --target dist-windows

# The Linux build provides the programs the Windows tests talk to (the fake
# extension, the release signer, the fake Gemini): only those are built there. A Wine start
# occasionally fails before the test program runs (no output, exit in
# milliseconds), so a failed test gets one more run. The tests pack their
# bundle with dist-windows-test: dist-windows refuses the test settings.
windows-host-tools: deps
	@$(CONFIGURE_BUILD)
	cmake --build build --target fake_sketchup_extension oskel-release render_fake_gemini

test-windows: windows windows-host-tools
	cmake --build $(WINDOWS_BUILD) --target all dist-windows-test
	cd $(WINDOWS_BUILD) && ctest --output-on-failure -j2 --repeat until-pass:2; rc=$$?; \
	  WINEPREFIX=$(CURDIR)/$(WINDOWS_BUILD)/wineprefix wineserver -k 2>/dev/null; exit $$rc

# macOS: velmor-render cross-built with Zig for arm64 and x86_64, joined into
# one universal binary, build-macos/velmor-render, which its check accepts.
# Opt-in: a cold build (Zig's libc++, the libraries, the program, twice) takes
# hours on a loaded machine. JOBS (default: the build tool's own) limits the
# parallel jobs of the libraries' and the program's builds alike.
MACOS_BUILD ?= build-macos
MACOS_ARCHS = arm64 x86_64
macos-deps:
	@bash scripts/build-macos-deps

macos: macos-deps
	@set -e; for arch in $(MACOS_ARCHS); do \
	  test -f $(MACOS_BUILD)/$$arch/build.ninja || cmake -S . -B $(MACOS_BUILD)/$$arch -G Ninja \
	    -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/zig-macos.cmake \
	    -DVELMOR_MACOS_ARCH=$$arch $(UNITY_FLAGS) $(CMAKE_FLAGS); \
	  cmake --build $(MACOS_BUILD)/$$arch --target velmor-render $(if $(JOBS),-j $(JOBS)); \
	done
	llvm-lipo-16 -create -output $(MACOS_BUILD)/velmor-render \
	  $(foreach arch,$(MACOS_ARCHS),$(MACOS_BUILD)/$(arch)/render/cmd/velmor-render/velmor-render)
	python3 tests/macos/check_macho.py $(MACOS_BUILD)/velmor-render

# The tarball and the MCP Bundle, in build-macos/dist/ (mcpb from tests/node,
# installed by deps).
dist-macos: deps macos
	python3 dist/pack.py macos $(MACOS_BUILD)/velmor-render $(MACOS_BUILD)/dist \
	  "--mcpb=node $(CURDIR)/tests/node/node_modules/@anthropic-ai/mcpb/dist/cli/cli.js" \
	  "--license=$(VELMOR_LICENSE)" "--homepage=$(VELMOR_HOMEPAGE)"

clean:
	rm -rf build build-asan build-tsan build-portable build-fuzz build-tidy $(WINDOWS_BUILD) $(MACOS_BUILD)
