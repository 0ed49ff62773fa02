# Links a host against the package that package_contents unpacked, as a game's
# build does, and runs it with the stand-in runtime beside the bridge:
#   MODE=cmake       a project of its own finds the package (find_package) and
#                    links lightfx_bridge::lightfx_bridge (Linux; MinGW; with
#                    -DMSVC_TARGET= clang for the MSVC ABI, outside/msvc-abi.cmake)
#   MODE=pkg-config  the compiler given what pkg-config says (Linux)
#   MODE=msvc        clang for the MSVC ABI and lld-link against
#                    lib/lightfx_bridge.lib, no C run time (Windows)
# Windows hosts run under Wine: -DWINE_RUN=cmake/wine-run.sh -DWINE_DIR= -DWINE_ARCH=.
#   cmake -DMODE= -DPACKAGE_WORK_DIR= -DWORK_DIR= -DSOURCE_DIR= -DVERSION= -DC_COMPILER= [-DSANITIZE=ON]
#         [-DGENERATOR= -DMAKE_PROGRAM= -DTOOLCHAIN_FILE=] [-DPKG_CONFIG=] [-DMSVC_TARGET= -DKERNEL32=] [-DLLD_LINK=]
#         -P check_linking.cmake
cmake_minimum_required(VERSION 3.20)

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} failed (${status}):\n${output}")
  endif()
  message(STATUS "${what}: done\n${output}")
endfunction()

file(GLOB roots LIST_DIRECTORIES true ${PACKAGE_WORK_DIR}/extracted/lightfx_bridge-*)
list(LENGTH roots root_count)
if(NOT root_count EQUAL 1)
  message(FATAL_ERROR "expected one unpacked package in ${PACKAGE_WORK_DIR}/extracted, found [${roots}]")
endif()
set(root ${roots})
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/run)

set(flags)
if(SANITIZE)
  # The bridge was built with the sanitizers: so is its host.
  set(flags -fsanitize=address,undefined)
endif()
set(definition "-DLFXB_EXPECTED_VERSION=\"${VERSION}\"")

if(MODE STREQUAL "cmake")
  set(toolchain)
  if(MSVC_TARGET)
    set(toolchain -DCMAKE_TOOLCHAIN_FILE=${SOURCE_DIR}/outside/msvc-abi.cmake -DMSVC_TARGET=${MSVC_TARGET}
                  -DKERNEL32=${KERNEL32})
  elseif(TOOLCHAIN_FILE)
    set(toolchain -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE})
  endif()
  set(flag_settings)
  if(flags)
    list(JOIN flags " " flags_text)
    set(flag_settings "-DCMAKE_C_FLAGS=${flags_text}" "-DCMAKE_EXE_LINKER_FLAGS=${flags_text}")
  endif()
  run("configuring the outside project"
      ${CMAKE_COMMAND} -S ${SOURCE_DIR}/outside -B ${WORK_DIR}/build -G ${GENERATOR} -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}
      -DCMAKE_C_COMPILER=${C_COMPILER} ${toolchain} ${flag_settings} -DCMAKE_PREFIX_PATH=${root} -DEXPECTED_VERSION=${VERSION}
      -DCHECKS_DIR=${SOURCE_DIR})
  run("building the outside project" ${CMAKE_COMMAND} --build ${WORK_DIR}/build)
  file(GLOB host ${WORK_DIR}/build/linked_host ${WORK_DIR}/build/linked_host.exe)
elseif(MODE STREQUAL "pkg-config")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${root}/lib/pkgconfig PKG_CONFIG_PATH=
                          ${PKG_CONFIG} --print-errors --cflags --libs "lightfx_bridge = ${VERSION}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE pkg_flags ERROR_VARIABLE pkg_error
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "pkg-config finds no lightfx_bridge ${VERSION} in ${root}/lib/pkgconfig:\n${pkg_error}")
  endif()
  message(STATUS "pkg-config --cflags --libs lightfx_bridge: ${pkg_flags}")
  separate_arguments(pkg_flags UNIX_COMMAND "${pkg_flags}")
  set(host ${WORK_DIR}/linked_host)
  run("compiling and linking with pkg-config's flags"
      ${C_COMPILER} -Wall -Wextra -Werror ${flags} ${definition} -I${SOURCE_DIR} ${SOURCE_DIR}/outside/linked_host.c
      ${SOURCE_DIR}/linked_checks.c ${pkg_flags} -Wl,-rpath,${root}/lib -o ${host})
elseif(MODE STREQUAL "msvc")
  set(objects)
  foreach(source msvc_host.c linked_checks.c)
    get_filename_component(stem ${source} NAME_WE)
    run("compiling ${source} for ${MSVC_TARGET}"
        ${C_COMPILER} --target=${MSVC_TARGET} -c -O2 -Wall -Wextra -Werror ${definition}
        "-DLIGHTFX_BRIDGE_API=__declspec(dllimport)" -I${root}/include -I${SOURCE_DIR} ${SOURCE_DIR}/${source}
        -o ${WORK_DIR}/${stem}.obj)
    list(APPEND objects ${WORK_DIR}/${stem}.obj)
  endforeach()
  set(host ${WORK_DIR}/msvc_host.exe)
  # MinGW's kernel32 objects carry no safe exception handler table.
  run("linking with lld-link against lib/lightfx_bridge.lib"
      ${LLD_LINK} /subsystem:console /entry:mainCRTStartup /nodefaultlib /safeseh:no ${objects}
      ${root}/lib/lightfx_bridge.lib ${KERNEL32} /out:${host})
else()
  message(FATAL_ERROR "MODE must be cmake, pkg-config or msvc, not '${MODE}'")
endif()
if(NOT EXISTS "${host}")
  message(FATAL_ERROR "no host was built in ${WORK_DIR}")
endif()

if(WINE_RUN)
  # The host, the bridge and the stand-in side by side, as a game's folder holds them.
  file(COPY ${host} ${root}/bin/lightfx_bridge.dll ${root}/test-tools/stand-in-runtime/LightFx.dll
       DESTINATION ${WORK_DIR}/run)
  get_filename_component(host_name ${host} NAME)
  run("running ${host_name} under Wine" ${WINE_RUN} ${WINE_DIR} ${WINE_ARCH} ${WORK_DIR}/run/${host_name})
else()
  # The log goes to this folder's desktop, the stand-in is found by the
  # linker's search.
  file(MAKE_DIRECTORY ${WORK_DIR}/home/Desktop)
  run("running the host"
      ${CMAKE_COMMAND} -E env HOME=${WORK_DIR}/home XDG_CONFIG_HOME=${WORK_DIR}/home/.config
      LD_LIBRARY_PATH=${root}/test-tools/stand-in-runtime ${host})
endif()
