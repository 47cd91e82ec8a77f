# The layers and what each may include, lowest first. A layer is a source
# folder (or a library subfolder such as fs/pictures); a source of a layer may
# include headers of the layers listed for it and no others. An include is
# told apart by its path: "fs/Ref.h" belongs to fs, "fs/pictures/Icons.h" to
# fs/pictures (the longest layer name that starts the path); includes of no
# layer (Qt, the standard library, "zv/Version.h") are not checked.
#
# Every library made by zv_library is checked when it is built: an include
# that points up a layer, or sideways into a peer, fails the build.
set(ZV_LAYERS platform core fs fs/pictures search results ui windows/find windows/results prefs online app helper)

set(ZV_LAYER_ALLOWS_platform platform)
set(ZV_LAYER_ALLOWS_core core platform)
set(ZV_LAYER_ALLOWS_fs fs core platform)
set(ZV_LAYER_ALLOWS_fs/pictures fs/pictures fs core platform)
set(ZV_LAYER_ALLOWS_search search fs core platform)
set(ZV_LAYER_ALLOWS_results results search fs/pictures fs core platform)
set(ZV_LAYER_ALLOWS_ui ui results search fs/pictures fs core platform)
set(ZV_LAYER_ALLOWS_windows/find windows/find ${ZV_LAYER_ALLOWS_ui})
set(ZV_LAYER_ALLOWS_windows/results windows/results ${ZV_LAYER_ALLOWS_ui})
set(ZV_LAYER_ALLOWS_prefs prefs ${ZV_LAYER_ALLOWS_ui})
set(ZV_LAYER_ALLOWS_online online ${ZV_LAYER_ALLOWS_ui})
set(ZV_LAYER_ALLOWS_app app windows/find windows/results prefs online ${ZV_LAYER_ALLOWS_ui})
set(ZV_LAYER_ALLOWS_helper helper core platform)

# zv_check_layers(<target> <layer> <sources...>): checks the include lines of
# the sources against <layer>'s list whenever one of them changes; the check
# runs in every build of the tree and before <target> is compiled.
function(zv_check_layers target layer)
  if(NOT DEFINED ZV_LAYER_ALLOWS_${layer})
    message(FATAL_ERROR "zv_check_layers: ${layer} is not a layer (cmake/Layers.cmake)")
  endif()
  zv_check_includes(${target} "${layer}" "${ZV_LAYER_ALLOWS_${layer}}" ${ARGN})
endfunction()

# zv_check_includes(<target> <name> <allowed-layers> <sources...>): the same
# with a list of its own (the zvsearch driver: the engine and below).
function(zv_check_includes target name allowed)
  set(_list ${CMAKE_CURRENT_BINARY_DIR}/${target}.layer-sources)
  string(REPLACE ";" "\n" _lines "${ARGN}")
  file(WRITE ${_list}.new "${_lines}\n")
  file(COPY_FILE ${_list}.new ${_list} ONLY_IF_DIFFERENT)
  string(REPLACE ";" "," _allowed "${allowed}")
  string(REPLACE ";" "," _layers "${ZV_LAYERS}")
  set(_stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.layers-checked)
  add_custom_command(OUTPUT ${_stamp}
    COMMAND ${CMAKE_COMMAND} -DNAME=${name} -DALLOWED=${_allowed} -DLAYERS=${_layers}
            -DROOT=${PROJECT_SOURCE_DIR} -DSOURCES=${_list} -DSTAMP=${_stamp}
            -P ${PROJECT_SOURCE_DIR}/cmake/LayerCheck.cmake
    DEPENDS ${ARGN} ${_list} ${PROJECT_SOURCE_DIR}/cmake/LayerCheck.cmake ${PROJECT_SOURCE_DIR}/cmake/Layers.cmake
    COMMENT "Checking the includes of ${name}"
    VERBATIM)
  add_custom_target(${target}_layers ALL DEPENDS ${_stamp})
  get_target_property(_type ${target} TYPE)
  if(NOT _type STREQUAL "INTERFACE_LIBRARY")
    add_dependencies(${target} ${target}_layers)
  endif()
endfunction()
