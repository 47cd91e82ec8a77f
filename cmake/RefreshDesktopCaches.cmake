# Run by `cmake --install` after the files are in place (ZV_INSTALL_DATA is
# the install's share folder): refreshes the desktop's caches of that
# prefix. File managers learn the ".zvn" type from the MIME database
# (update-mime-database share/mime); GIO (Thunar, Nautilus) offers Zelvane as
# the application of a ".zvn" file only through
# share/applications/mimeinfo.cache (update-desktop-database), which nothing
# else writes under a user prefix such as ~/.local. A missing tool is named,
# not an error. A staged install (DESTDIR) refreshes nothing: caches written
# there would describe the staged files alone, and the package's own
# triggers refresh the real ones.
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  message(STATUS "DESTDIR is set: run update-mime-database ${ZV_INSTALL_DATA}/mime and "
                 "update-desktop-database ${ZV_INSTALL_DATA}/applications on the installed system")
  return()
endif()
foreach(_zv_step IN ITEMS "update-mime-database;mime" "update-desktop-database;applications")
  list(GET _zv_step 0 _zv_tool)
  list(GET _zv_step 1 _zv_folder)
  set(_zv_folder "${ZV_INSTALL_DATA}/${_zv_folder}")
  find_program(_zv_tool_path ${_zv_tool})
  if(NOT _zv_tool_path)
    message(STATUS "${_zv_tool} not found: run `${_zv_tool} ${_zv_folder}` so that file managers open .zvn files "
                   "with Zelvane")
  else()
    message(STATUS "Refreshing: ${_zv_tool} ${_zv_folder}")
    execute_process(COMMAND "${_zv_tool_path}" "${_zv_folder}" RESULT_VARIABLE _zv_rc)
    if(NOT _zv_rc EQUAL 0)
      message(WARNING "${_zv_tool} ${_zv_folder} failed: ${_zv_rc}")
    endif()
  endif()
  unset(_zv_tool_path CACHE)
  unset(_zv_tool_path)
endforeach()
