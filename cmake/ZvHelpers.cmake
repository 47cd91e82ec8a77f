include(${CMAKE_CURRENT_LIST_DIR}/Layers.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/Precompiled.cmake)

# Unity builds of the libraries: each library's sources are compiled in
# batches, ZV_UNITY_BATCH files to one translation unit, so the headers the
# files share are read once per batch rather than once per file. On in every
# build, so a name two files of one library both define at file scope (a
# helper in an anonymous namespace, a static function, a macro) fails a
# developer's build as it would the test command's. Such a helper gets a name
# or a namespace of its own; a file that must stay apart is marked with
# SKIP_UNITY_BUILD_INCLUSION in its library's CMakeLists.txt, with why.
# Test executables have one source each and are left as they are.
option(ZV_UNITY "Compile each library's sources in unity batches" ON)
set(ZV_UNITY_BATCH 16 CACHE STRING "Library sources per unity translation unit")
function(zv_unity target)
  if(ZV_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ZV_UNITY_BATCH})
  endif()
endfunction()

# The layers' libraries are static, so the programs carry what they use.
# The sanitizer builds make them shared (scripts/asan, scripts/tsan): there
# some two hundred test and fuzz executables link the whole instrumented
# tree, and a static link copied it into each of them, a third of the
# processor time their builds took; a link against the shared libraries
# reads only their symbol tables.
option(ZV_SHARED "Build the layers' libraries as shared libraries" OFF)
set(ZV_LIBRARY_TYPE STATIC)
if(ZV_SHARED)
  set(ZV_LIBRARY_TYPE SHARED)
endif()

# zv_library(NAME <target> [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
# One library per source folder (ZV_LIBRARY_TYPE). Sources are globbed so that a new
# file needs no edit here; the include root is the repository root, so code
# includes "fs/Ref.h", "core/Tr.h" and so on. The folder is the library's
# layer: its includes are checked against cmake/Layers.cmake.
function(zv_library)
  cmake_parse_arguments(ZV "" "NAME" "PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER _srcs EXCLUDE REGEX "/(tests|bench)/")
  # A subfolder with a CMakeLists.txt of its own is a library of its own.
  file(GLOB_RECURSE _subs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(_sub ${_subs})
    get_filename_component(_subdir ${_sub} DIRECTORY)
    list(FILTER _srcs EXCLUDE REGEX "^${_subdir}/")
  endforeach()
  set(_cpp ${_srcs})
  list(FILTER _cpp INCLUDE REGEX "\\.(cpp|c)$")
  file(RELATIVE_PATH _layer ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(_cpp)
    add_library(${ZV_NAME} ${ZV_LIBRARY_TYPE} ${_srcs})
    zv_unity(${ZV_NAME})
    target_include_directories(${ZV_NAME} PUBLIC ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${ZV_NAME} PUBLIC ${ZV_PUBLIC_DEPS} PRIVATE ${ZV_PRIVATE_DEPS})
    if(_layer IN_LIST ZV_PCH_GUI_LAYERS)
      zv_precompile(${ZV_NAME} GUI)
    else()
      zv_precompile(${ZV_NAME} CORE)
    endif()
  else()
    # Nothing to compile yet: a header-only layer.
    add_library(${ZV_NAME} INTERFACE)
    target_include_directories(${ZV_NAME} INTERFACE ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${ZV_NAME} INTERFACE ${ZV_PUBLIC_DEPS} ${ZV_PRIVATE_DEPS})
  endif()
  zv_check_layers(${ZV_NAME} ${_layer} ${_srcs})
endfunction()

# zv_tests([GUI] [WRAP cmd...] DEPS ...): every *_test.cpp in the calling folder becomes one
# test executable. Names come from the folder's path below tests/, so
# tests/windows/results/foo_test.cpp builds windows_results_foo_test and is
# registered with CTest as windows.results.foo_test. Each runs with the
# isolated environment of the test-support main (HOME and XDG_* in a temporary
# folder, removed at exit). GUI tests get a QApplication on the offscreen
# platform instead of a QCoreApplication. WRAP runs each test under a command
# (e.g. "xvfb-run -a" for a display). BUS runs every test of the folder, and
# BUS_TESTS the tests named, on a session bus of its own that knows only the
# services the test brings (tests/support/private-bus); any other test finds
# no session bus at all (zvtest/Environment.h).
function(zv_tests)
  cmake_parse_arguments(ZV "GUI;BUS" "" "DEPS;WRAP;BUS_TESTS" ${ARGN})
  file(RELATIVE_PATH _rel ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" "_" _prefix ${_rel})
  string(REPLACE "/" "." _label ${_rel})
  set(_support zv_testsupport)
  set(_kind CORE)
  if(ZV_GUI)
    set(_support zv_guitestsupport)
    set(_kind GUI)
  endif()
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(_t ${_tests})
    get_filename_component(_n ${_t} NAME_WE)
    set(_exe ${_prefix}_${_n})
    add_executable(${_exe} ${_t})
    target_link_libraries(${_exe} PRIVATE ${_support} ${ZV_DEPS})
    set_target_properties(${_exe} PROPERTIES ENABLE_EXPORTS ON)
    zv_precompile_test(${_exe} ${_kind})
    # QTEST_QPA_MOUSE_HANDLING (pointer events sent through the window, as a
    # desktop sends them) works only when defined before Qt Test is read: a
    # test that defines it is compiled without the precompiled set, which
    # has read Qt Test already without it.
    # A test source without a class of its own for moc needs no moc step:
    # the classes it uses were run through moc in their own libraries.
    file(STRINGS ${_t} _moc_classes REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE")
    if(NOT _moc_classes)
      set_target_properties(${_exe} PROPERTIES AUTOMOC OFF)
    endif()
    file(STRINGS ${_t} _qpa_mouse REGEX "^#define QTEST_QPA_MOUSE_HANDLING")
    if(_qpa_mouse)
      set_source_files_properties(${_t} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
    # Where the repository's own files (examples, fixtures) are: never
    # derived from __FILE__, which a compiler cache may make relative.
    target_compile_definitions(${_exe} PRIVATE ZV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    set(_bus)
    if(ZV_BUS OR _n IN_LIST ZV_BUS_TESTS)
      set(_bus ${ZV_PRIVATE_BUS} --)
    endif()
    add_test(NAME ${_label}.${_n} COMMAND ${ZV_WRAP} ${_bus} $<TARGET_FILE:${_exe}>)
    set_tests_properties(${_label}.${_n} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT ${ZV_TEST_TIMEOUT} LABELS ${_label})
    # The slowest tests start first (ZV_TEST_COSTS, tests/CMakeLists.txt).
    set(_cost ${ZV_TEST_COSTS})
    list(FILTER _cost INCLUDE REGEX "^${_label}\\.${_n}=")
    if(_cost)
      string(REGEX REPLACE "^.*=" "" _cost "${_cost}")
      set_tests_properties(${_label}.${_n} PROPERTIES COST ${_cost})
    endif()
  endforeach()
endfunction()
