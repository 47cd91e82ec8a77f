# zv_library(NAME <target> [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
# One static library per source folder. Sources are globbed so that a new
# file needs no edit here; the include root is the repository root, so code
# includes "fs/Ref.h", "core/Tr.h" and so on.
function(zv_library)
  cmake_parse_arguments(ZV "" "NAME" "PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER _srcs EXCLUDE REGEX "/(tests|bench)/")
  set(_cpp ${_srcs})
  list(FILTER _cpp INCLUDE REGEX "\\.(cpp|c)$")
  if(_cpp)
    add_library(${ZV_NAME} STATIC ${_srcs})
    target_include_directories(${ZV_NAME} PUBLIC ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${ZV_NAME} PUBLIC ${ZV_PUBLIC_DEPS} PRIVATE ${ZV_PRIVATE_DEPS})
  else()
    # Nothing to compile yet: a header-only layer.
    add_library(${ZV_NAME} INTERFACE)
    target_include_directories(${ZV_NAME} INTERFACE ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${ZV_NAME} INTERFACE ${ZV_PUBLIC_DEPS} ${ZV_PRIVATE_DEPS})
  endif()
endfunction()

# zv_tests(DEPS ...): every *_test.cpp in the calling folder becomes one test
# executable registered with CTest under <folder>.<file>. Each runs with the
# isolated environment of the test-support main (HOME and XDG_* in a temp folder).
function(zv_tests)
  cmake_parse_arguments(ZV "" "" "DEPS" ${ARGN})
  get_filename_component(_folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  foreach(_t ${_tests})
    get_filename_component(_n ${_t} NAME_WE)
    set(_exe ${_folder}_${_n})
    add_executable(${_exe} ${_t})
    target_link_libraries(${_exe} PRIVATE zv_testsupport ${ZV_DEPS})
    set_target_properties(${_exe} PROPERTIES ENABLE_EXPORTS ON)
    add_test(NAME ${_folder}.${_n} COMMAND ${_exe})
    set_tests_properties(${_folder}.${_n} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300 LABELS ${_folder})
  endforeach()
endfunction()
