# Run while installing (lfxb_require_built): asks the build tool, without
# building anything, what it would still do for lfxb_targets in lfxb_build_dir;
# anything at all means the last build of them failed or is out of date.
if(NOT lfxb_generator MATCHES "Ninja|Makefiles")
  message(WARNING "not checked that ${lfxb_targets} are built (${lfxb_generator} has no dry run here)")
  return()
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${lfxb_build_dir}" --target ${lfxb_targets} -- -n
                OUTPUT_VARIABLE lfxb_pending ERROR_VARIABLE lfxb_pending RESULT_VARIABLE lfxb_dry_run)
# Ninja numbers each step it would take; the Makefiles echo what they would build.
if(NOT lfxb_dry_run EQUAL 0 OR lfxb_pending MATCHES "(^|\n)\\[[0-9]+/[0-9]+\\] |\"(Building|Linking|Generating) ")
  string(REGEX REPLACE "\n$" "" lfxb_pending "${lfxb_pending}")
  string(REPLACE "\n" "\n    " lfxb_pending "${lfxb_pending}")
  message(FATAL_ERROR "${lfxb_targets}: not built as the sources now are (the last build failed, or has not run "
                      "since they changed), so nothing is installed or packaged from ${lfxb_build_dir}. "
                      "Build it first: cmake --build ${lfxb_build_dir}\n"
                      "What the build would still do:\n    ${lfxb_pending}")
endif()
