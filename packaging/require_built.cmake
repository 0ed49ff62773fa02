# lfxb_require_built(COMPONENT TARGET...): installing COMPONENT (so also
# packaging it) stops with an error unless each TARGET is built as its sources
# now are. Otherwise a build that failed would leave an older library, or none,
# to be packaged as if it were the new one.
function(lfxb_require_built component)
  string(CONCAT code "set(lfxb_build_dir [==[${CMAKE_BINARY_DIR}]==])\n"
                     "set(lfxb_generator [==[${CMAKE_GENERATOR}]==])\n"
                     "set(lfxb_targets ${ARGN})\n"
                     "include([==[${CMAKE_CURRENT_FUNCTION_LIST_DIR}/check_built.cmake]==])\n")
  install(CODE "${code}" COMPONENT ${component})
endfunction()
