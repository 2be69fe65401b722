# Deliverables ship stripped. Their debug information is kept beside the build's bin/ folder in
# debug/<file>.debug (never under bin/, so no install layout or update package takes it for a
# program file), and each stripped file names its debug file in a .gnu_debuglink section, so a
# crash dump can still be read with it. --strip-all rather than --strip-unneeded: on a PE image
# the latter keeps the import thunks' symbol names, which nothing at run time reads.
#   brivon_split_debug(<target>)
set(BRIVON_DEBUG_DIR ${CMAKE_BINARY_DIR}/debug)
function(brivon_split_debug target)
  set(_file $<TARGET_FILE:${target}>)
  set(_debug ${BRIVON_DEBUG_DIR}/$<TARGET_FILE_NAME:${target}>.debug)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${BRIVON_DEBUG_DIR}
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug ${_file} ${_debug}
    COMMAND ${CMAKE_OBJCOPY} --strip-all ${_file}
    COMMAND ${CMAKE_OBJCOPY} --add-gnu-debuglink=${_debug} ${_file}
    COMMENT "Stripping ${target}, debug information in debug/"
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY BRIVON_STRIPPED_FILES ${_file})
endfunction()
