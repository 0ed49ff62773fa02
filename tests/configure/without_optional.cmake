# cmake -DSOURCE_DIR=... -DWORK_DIR=... -P without_optional.cmake
# Configures the main job's build with nlohmann-json hidden
# (CMAKE_DISABLE_FIND_PACKAGE_nlohmann_json) and Node.js hidden (LFXB_NODE=OFF
# stands for a search that found nothing), then builds what the main job
# builds; then, without the tests, builds the OpenRGB test server.

# Runs a cmake command; stops with `failure` and its output if it fails, else
# leaves the output in `out`.
function(run_cmake failure)
  execute_process(COMMAND ${CMAKE_COMMAND} ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${failure}:\n${output}")
  endif()
  set(out "${output}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
run_cmake("the configure failed without nlohmann-json and Node.js" -S ${SOURCE_DIR} -B ${WORK_DIR} -G Ninja
          -DCMAKE_BUILD_TYPE=Release -DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=ON -DLFXB_NODE=OFF)
foreach(said "nlohmann-json3-dev is not installed" "Node.js is not installed")
  string(REGEX MATCHALL "${said}[^\n]*" lines "${out}")
  list(LENGTH lines count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one line '${said} ...', got ${count}:\n${out}")
  endif()
endforeach()
run_cmake("the main job's targets did not build" --build ${WORK_DIR} -j 2 --target lightfx-preview example_host)
# Nothing that needs them is left in the build.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR} --target help OUTPUT_VARIABLE targets)
foreach(target openrgb-test-server openrgb_server_test openrgb_unit_test lightfx-openrgb)
  if(targets MATCHES "(^|\n)${target}:")
    message(FATAL_ERROR "${target} is in a build without nlohmann-json")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})

# The OpenRGB test server with nlohmann-json but neither GoogleTest nor Node.js.
run_cmake("the configure failed without the tests" -S ${SOURCE_DIR} -B ${WORK_DIR} -G Ninja -DCMAKE_BUILD_TYPE=Release
          -DLFXB_TESTS=OFF -DLFXB_NODE=OFF)
run_cmake("the OpenRGB test server did not build without the tests" --build ${WORK_DIR} -j 2
          --target openrgb-test-server)
file(REMOVE_RECURSE ${WORK_DIR})
message("without nlohmann-json and Node.js: two lines say what is left out, the main job builds; "
        "without the tests the OpenRGB test server builds")
