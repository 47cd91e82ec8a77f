# Precompiled headers (ZV_PCH; on by default with clang, which every build of
# the test command uses). Most of the
# time of a test or widget source goes to parsing the same Qt,
# GoogleTest and standard headers again; clang reads a precompiled header
# lazily, so a source that includes the set below compiles three to four times
# faster. Only headers of Qt, GoogleTest and the standard library are
# precompiled, never our own, so an edit of ours never rebuilds them, and an
# include of ours that a file lacks still fails its build. GCC's precompiled
# headers are several hundred megabytes loaded whole into every compile (a
# widget test: 22 s without, 18 s with them), so a GCC build keeps them off.
# A file that lacks an include of Qt or of the standard library shows it only
# in a build without the set: CXX=g++ scripts/build, or -DZV_PCH=OFF.
#
# Every library of a kind reuses one set built once, by a small object
# library compiled with the libraries' flags (zv_pch_lib_donors, called before
# the layers are added); every test executable of a kind likewise reuses one
# set built by a small object library in tests/support compiled with the
# tests' flags (zv_pch_test_donor). A set of each library's own cost each
# sanitizer build thirteen sets where two serve.
# clang accepts the reuse when the reuser defines macros the set does not
# (a test's own definitions, Qt's per-folder QT_TESTCASE_BUILDDIR) and refuses
# it when a macro differs, so the donors link neither Qt Test nor a test's
# own definitions.
set(_zv_pch_default OFF)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(_zv_pch_default ON)
endif()
option(ZV_PCH "Precompile the Qt, GoogleTest and standard headers (default: with clang)" ${_zv_pch_default})
if(ZV_PCH AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # No header times in the precompiled files, so a compiler cache may hand one
  # made in another checkout to this one (clang then checks sizes only).
  add_compile_options(-Xclang -fno-pch-timestamp)
endif()
if(ZV_PCH AND CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
  # ccache caches a source compiled with a precompiled header only when told
  # that the header's macros and times need not be hashed apart.
  set(CMAKE_CXX_COMPILER_LAUNCHER
      env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()

set(ZV_PCH_CORE
    <algorithm> <atomic> <chrono> <condition_variable> <cstdint> <cstdlib> <cstring> <filesystem>
    <functional> <map> <memory> <mutex> <optional> <set> <string> <string_view> <thread>
    <unordered_map> <utility> <vector>
    <QByteArray> <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QList> <QObject>
    <QPointer> <QString> <QStringList> <QTimer> <QUrl> <QVariant>)
set(ZV_PCH_GUI
    ${ZV_PCH_CORE}
    <QAction> <QApplication> <QColor> <QComboBox> <QEvent> <QFontMetricsF> <QGuiApplication> <QIcon>
    <QImage> <QKeyEvent> <QLabel> <QLineEdit> <QMenu> <QMimeData> <QMouseEvent> <QPainter> <QPixmap>
    <QPushButton> <QScreen> <QScrollBar> <QVBoxLayout> <QWidget>)
set(ZV_PCH_TEST <gtest/gtest.h> <gmock/gmock.h>)

# The layers whose libraries are widgets (and so precompile the larger set).
set(ZV_PCH_GUI_LAYERS ui windows/find windows/results prefs online app)

# zv_precompile(<target> CORE|GUI): a library reuses the set of its kind
# (zv_pch_lib_donor_core / _gui, made by zv_pch_lib_donors).
function(zv_precompile target kind)
  if(ZV_PCH)
    _zv_pch_reuse(${target} lib ${kind})
  endif()
endfunction()

# _zv_pch_reuse(<target> <family> CORE|GUI): <target> reuses the set of its
# kind that the donor of its family (test or bench) builds.
function(_zv_pch_reuse target family kind)
  string(TOLOWER ${kind} _k)
  target_precompile_headers(${target} REUSE_FROM zv_pch_${family}_donor_${_k})
  # The export macro CMake defines for a shared library or an executable
  # with ENABLE_EXPORTS is used by nothing here; each would define another.
  set_target_properties(${target} PROPERTIES DEFINE_SYMBOL "")
endfunction()

# _zv_pch_donor(<family> CORE|GUI <libraries...>): the object library
# zv_pch_<family>_donor_<kind>, compiled with those libraries' flags, whose
# precompiled set (its headers given by the caller) every library or
# executable of that family and kind reuses.
function(_zv_pch_donor family kind)
  string(TOLOWER ${kind} _k)
  set(_donor zv_pch_${family}_donor_${_k})
  set(_src ${CMAKE_CURRENT_BINARY_DIR}/${_donor}.cpp)
  file(CONFIGURE OUTPUT ${_src} CONTENT "// The precompiled headers of the ${_k} ${family} targets are built here.\n")
  add_library(${_donor} OBJECT ${_src})
  target_link_libraries(${_donor} PRIVATE ${ARGN})
endfunction()

# zv_precompile_test(<target> CORE|GUI): a test executable reuses the set of
# its kind (zv_pch_test_donor_core / _gui, made in tests/support).
function(zv_precompile_test target kind)
  if(ZV_PCH)
    _zv_pch_reuse(${target} test ${kind})
  endif()
endfunction()

# zv_precompile_bench(<target> CORE|GUI): a benchmark (or the search driver)
# reuses the set of its kind made in bench/ (zv_pch_bench_donor), as the tests
# do theirs: each of them alone, a bench of the results window took as long as
# three of the window's own sources.
function(zv_precompile_bench target kind)
  if(ZV_PCH)
    _zv_pch_reuse(${target} bench ${kind})
  endif()
endfunction()

# zv_pch_bench_donor(<kind> <libraries...>): the object library that builds
# the precompiled set every benchmark of <kind> reuses; call it where the
# benchmarks' flags apply (bench/).
function(zv_pch_bench_donor kind)
  if(NOT ZV_PCH)
    return()
  endif()
  _zv_pch_donor(bench ${kind} ${ARGN})
  # Google Benchmark's header is left out: it defines a static object whose
  # constructor needs the library, which the search driver and the find road
  # bench do not link.
  string(TOLOWER ${kind} _k)
  target_precompile_headers(zv_pch_bench_donor_${_k} PRIVATE ${ZV_PCH_${kind}})
endfunction()

# zv_pch_test_donor(<kind> <libraries...>): the object library that builds the
# precompiled set every test of <kind> reuses; call it where the tests' flags
# apply (tests/support).
function(zv_pch_test_donor kind)
  if(NOT ZV_PCH)
    return()
  endif()
  _zv_pch_donor(test ${kind} ${ARGN})
  string(TOLOWER ${kind} _k)
  set(_donor zv_pch_test_donor_${_k})
  set(_headers ${ZV_PCH_${kind}} ${ZV_PCH_TEST})
  if(kind STREQUAL "GUI")
    # Qt Test's widget helpers, without its per-folder definitions.
    target_include_directories(${_donor} SYSTEM PRIVATE $<TARGET_PROPERTY:Qt6::Test,INTERFACE_INCLUDE_DIRECTORIES>)
    list(APPEND _headers <QtTest/QTest> <QSignalSpy>)
  endif()
  target_precompile_headers(${_donor} PRIVATE ${_headers})
endfunction()
# zv_pch_lib_donors(): the object libraries that build the two sets the
# libraries reuse; call it where the libraries' flags apply (the top folder,
# before the layers).
function(zv_pch_lib_donors)
  if(NOT ZV_PCH)
    return()
  endif()
  _zv_pch_donor(lib CORE Qt6::Core Threads::Threads)
  target_precompile_headers(zv_pch_lib_donor_core PRIVATE ${ZV_PCH_CORE})
  _zv_pch_donor(lib GUI Qt6::Widgets Threads::Threads)
  target_precompile_headers(zv_pch_lib_donor_gui PRIVATE ${ZV_PCH_GUI})
endfunction()
