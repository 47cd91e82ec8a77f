# Sanitizer builds. Each is a build folder of its own, made by a script:
#   ZV_ASAN  AddressSanitizer + UndefinedBehaviorSanitizer (scripts/asan, with
#            clang and precompiled headers: cmake/Precompiled.cmake; the test
#            command runs the whole suite so; test sources themselves at -O0:
#            tests/CMakeLists.txt)
#   ZV_TSAN  ThreadSanitizer (scripts/tsan, clang with precompiled headers;
#            the tests of the threaded code and of the GUI layers over it)
#   ZV_FUZZ  libFuzzer targets with ASan + UBSan (scripts/fuzz; clang only),
#            alone or within the ASan build (scripts/asan turns it on there)
#
# The ASan build is optimised at -O1 with line tables only: it compiles and
# links about twice as fast as -O2 -g, keeps every frame of a report
# (-fno-omit-frame-pointer, no tail calls merged away) and still finds what
# -O2 would. Any report stops the test that made it (-fno-sanitize-recover).
option(ZV_TSAN "Build with ThreadSanitizer" OFF)
option(ZV_ASAN "Build with AddressSanitizer and UndefinedBehaviorSanitizer (scripts/asan)" OFF)
option(ZV_FUZZ "Build the libFuzzer targets of fuzz/ (clang only; scripts/fuzz)" OFF)

# How long one test executable may run before CTest stops it: the sanitizer
# runtimes make a test several times slower.
set(ZV_TEST_TIMEOUT 300)
if(ZV_ASAN OR ZV_TSAN)
  set(ZV_TEST_TIMEOUT 900)
endif()

if(ZV_TSAN)
  # As the ASan build: -O1 with line tables, which name every frame of a report.
  add_compile_options(-O1 -g1 -fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(ZV_ASAN)
  # Given after CMAKE_CXX_FLAGS_<CONFIG>, so these levels win over -O2 -g.
  add_compile_options(-O1 -g1 -fsanitize=address,undefined -fno-sanitize-recover=all
                      -fno-omit-frame-pointer -fno-optimize-sibling-calls)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()
if(ZV_FUZZ AND ZV_ASAN)
  # The fuzz targets built within the AddressSanitizer build (scripts/asan):
  # one build serves the test suite and the fuzz targets. Everything is
  # instrumented for the fuzzer's coverage counters only, without the
  # comparison hooks, which would slow every test and guide only long runs
  # (the test command runs each target a few seconds over its seed corpus).
  add_compile_options(-fsanitize-coverage=inline-8bit-counters,pc-table)
  # What the fuzz targets reach is the libraries' code; the tests' and the
  # benchmarks' own sources take the counters off again (tests/, bench/),
  # which cost their compiles and runs and counted nothing a fuzzer reads.
  set(ZV_NO_FUZZ_COVERAGE -fno-sanitize-coverage=inline-8bit-counters,pc-table)
elseif(ZV_FUZZ)
  # Everything the targets link is instrumented for coverage and checked by
  # the sanitizers; only the fuzz targets themselves get libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -g)
  add_link_options(-fsanitize=address,undefined)
endif()
