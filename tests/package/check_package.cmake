# Makes the package with CPack and checks it: exactly the expected files, the
# bridge and the OpenRGB runtime each exporting exactly the names of its
# module-definition file, the Windows DLLs importing system DLLs only (the
# bridge exactly those the host guide lists), the
# header declaring exactly the bridge's names; and `cmake --install` placing
# the same files under a prefix.
#   cmake -DBUILD_DIR= -DWORK_DIR= -DCPACK= -DOBJDUMP= -DPLATFORM=windows|linux -DDEF_FILE= -DRUNTIME_DEF_FILE=
#         -P check_package.cmake
cmake_minimum_required(VERSION 3.20)
function(fail message)
  message(SEND_ERROR "${message}")
endfunction()

function(expect_same_list what expected actual)
  list(SORT expected)
  list(SORT actual)
  if(NOT expected STREQUAL actual)
    set(missing ${expected})
    set(extra ${actual})
    if(actual)
      list(REMOVE_ITEM missing ${actual})
    endif()
    if(expected)
      list(REMOVE_ITEM extra ${expected})
    endif()
    fail("${what}: missing [${missing}], unexpected [${extra}]")
  endif()
endfunction()

# The names a module-definition file exports, which must be `count` names.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/def_names.cmake)
function(def_names file count out)
  lfxb_def_names(${file} names)
  list(LENGTH names found)
  if(NOT found EQUAL count)
    fail("${file} lists ${found} names, not ${count}")
  endif()
  set(${out} ${names} PARENT_SCOPE)
endfunction()
def_names(${DEF_FILE} 34 export_names)
def_names(${RUNTIME_DEF_FILE} 18 runtime_export_names)

set(doc_images actions all_lights_off bonus bonus_chosen default_state muzzle_flash player_death player_hurt progress
    showcase)
list(TRANSFORM doc_images PREPEND docs/images/)
list(TRANSFORM doc_images APPEND .png)
set(common_files README.md LICENSE include/lightfx_bridge.h lib/lightfx_bridge.def docs/host-guide.md docs/effects.md
    ${doc_images} lib/cmake/lightfx_bridge/lightfx_bridge-config.cmake
    lib/cmake/lightfx_bridge/lightfx_bridge-config-version.cmake
    examples/example_host.c examples/bridge_loader.h examples/bridge_loader_posix.c examples/bridge_loader_win32.c
    test-tools/stand-in-runtime/README.md test-tools/stand-in-runtime/sim_api.h openrgb-runtime/README.md
    openrgb-runtime/openrgb.md openrgb-runtime/openrgb-players.md openrgb-runtime/lightfx-openrgb.sample.ini)
if(PLATFORM STREQUAL "windows")
  set(bridge_file bin/lightfx_bridge.dll)
  # MinGW's and MSVC's import libraries.
  set(link_files lib/liblightfx_bridge.dll.a lib/lightfx_bridge.lib)
  set(runtime_file test-tools/stand-in-runtime/LightFx.dll)
  set(openrgb_file openrgb-runtime/LightFx.dll)
  set(tool_file openrgb-runtime/lightfx-openrgb.exe)
  set(package_glob *.zip)
else()
  set(bridge_file lib/liblightfx_bridge.so)
  set(link_files lib/pkgconfig/lightfx_bridge.pc)
  set(runtime_file test-tools/stand-in-runtime/libLightFx.so)
  set(openrgb_file openrgb-runtime/libLightFx.so)
  set(tool_file openrgb-runtime/lightfx-openrgb)
  set(package_glob *.tar.gz)
endif()
set(expected_files ${common_files} ${bridge_file} ${link_files} ${runtime_file} ${openrgb_file} ${tool_file})

# Every file below `root`, relative to it.
function(files_below root out)
  file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE ${root} ${root}/*)
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The exported names, and the imported DLLs (Windows), as objdump -p shows them.
function(dynamic_table file out_exports out_imports)
  if(PLATFORM STREQUAL "windows")
    execute_process(COMMAND ${OBJDUMP} -p ${file} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
    string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n(\t\\[ *[0-9]+\\] [^\n]*\n)*" names_block "${dump}")
    # Brackets would confuse CMake's lists: the entries become plain names first.
    string(REPLACE "[Ordinal/Name Pointer] Table\n" "" names_block "${names_block}")
    string(REGEX REPLACE "\t\\[ *[0-9]+\\] ([^\n]*)\n" "\\1;" names "${names_block}")
    string(REGEX MATCHALL "DLL Name: [^\n]+" dlls "${dump}")
  else()
    execute_process(COMMAND ${OBJDUMP} -T ${file} OUTPUT_VARIABLE dump RESULT_VARIABLE status)
    # Defined (not *UND*) global symbols.
    string(REGEX MATCHALL "\n[0-9a-f]+ g[^\n]*\\.text[^\n]* [A-Za-z_][A-Za-z0-9_]*" names "${dump}")
    set(dlls)
  endif()
  if(NOT status EQUAL 0)
    fail("${OBJDUMP} failed on ${file}")
  endif()
  set(exports)
  foreach(entry IN LISTS names)
    string(REGEX MATCH "[A-Za-z_][A-Za-z0-9_@]*\n?$" name "${entry}")
    string(STRIP "${name}" name)
    list(APPEND exports ${name})
  endforeach()
  set(imports)
  foreach(entry IN LISTS dlls)
    string(REPLACE "DLL Name: " "" dll "${entry}")
    string(STRIP "${dll}" dll)
    list(APPEND imports ${dll})
  endforeach()
  set(${out_exports} ${exports} PARENT_SCOPE)
  set(${out_imports} ${imports} PARENT_SCOPE)
endfunction()

# DLLs every Windows installation has; a MinGW run-time DLL is not among them.
set(system_dlls kernel32.dll msvcrt.dll shell32.dll user32.dll advapi32.dll ole32.dll shlwapi.dll ntdll.dll ws2_32.dll
    mswsock.dll)
function(check_system_imports file)
  dynamic_table(${file} exports imports)
  if(NOT imports)
    fail("${file}: no imported DLLs found")
  endif()
  foreach(dll IN LISTS imports)
    string(TOLOWER "${dll}" lower)
    if(NOT lower IN_LIST system_dlls)
      fail("${file} imports ${dll}, which is not a Windows system DLL")
    endif()
  endforeach()
endfunction()

# --- the package ---
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/extracted)
execute_process(COMMAND ${CPACK} --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}/packages
                RESULT_VARIABLE status OUTPUT_VARIABLE cpack_output ERROR_VARIABLE cpack_output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cpack failed:\n${cpack_output}")
endif()
file(GLOB packages ${WORK_DIR}/packages/${package_glob})
list(LENGTH packages package_count)
if(NOT package_count EQUAL 1)
  message(FATAL_ERROR "expected one ${package_glob} package, found: ${packages}")
endif()
message(STATUS "package: ${packages}")
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${packages} WORKING_DIRECTORY ${WORK_DIR}/extracted
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${packages}")
endif()
# Everything sits in one folder named after the package.
get_filename_component(package_name ${packages} NAME)
string(REGEX REPLACE "\\.(zip|tar\\.gz)$" "" package_stem "${package_name}")
set(root ${WORK_DIR}/extracted/${package_stem})
if(NOT IS_DIRECTORY ${root})
  message(FATAL_ERROR "${package_name} does not unpack into ${package_stem}/")
endif()
files_below(${WORK_DIR}/extracted all_files)
list(TRANSFORM all_files REPLACE "^${package_stem}/" "")
expect_same_list("${package_name} contents" "${expected_files}" "${all_files}")

dynamic_table(${root}/${bridge_file} exports imports)
expect_same_list("${bridge_file} exports" "${export_names}" "${exports}")
# The OpenRGB runtime, and not the stand-in (which exports more), in its folder.
dynamic_table(${root}/${openrgb_file} exports imports)
expect_same_list("${openrgb_file} exports" "${runtime_export_names}" "${exports}")
if(PLATFORM STREQUAL "windows")
  check_system_imports(${root}/${bridge_file})
  # Exactly the DLLs the host guide lists.
  dynamic_table(${root}/${bridge_file} exports imports)
  expect_same_list("${bridge_file} imports" "ADVAPI32.dll;KERNEL32.dll;msvcrt.dll;SHELL32.dll" "${imports}")
  check_system_imports(${root}/${runtime_file})
  check_system_imports(${root}/${openrgb_file})
  check_system_imports(${root}/${tool_file})
  # Run as the player, not elevated and without file virtualisation: a save
  # under Program Files must fail and say so, not land in a per-user copy.
  file(STRINGS ${root}/${tool_file} manifest REGEX "requestedExecutionLevel level=\"asInvoker\"")
  if(NOT manifest)
    fail("${tool_file} has no manifest asking to run as the invoker")
  endif()
endif()

# The header declares exactly the exported names.
file(READ ${root}/include/lightfx_bridge.h header)
string(REGEX MATCHALL "LIGHTFX_BRIDGE_CALL [A-Za-z_]+\\(" declared "${header}")
list(TRANSFORM declared REPLACE "LIGHTFX_BRIDGE_CALL ([A-Za-z_]+)\\(" "\\1")
expect_same_list("lightfx_bridge.h declarations" "${export_names}" "${declared}")

# Every relative link in the Markdown files under `root` leads to a file there.
function(check_links root where)
  file(GLOB_RECURSE markdown_files ${root}/*.md)
  foreach(markdown IN LISTS markdown_files)
    file(READ ${markdown} text)
    # Brackets would confuse CMake's lists.
    string(REPLACE "[" "<" text "${text}")
    string(REPLACE "]" ">" text "${text}")
    get_filename_component(folder ${markdown} DIRECTORY)
    file(RELATIVE_PATH shown ${root} ${markdown})
    string(REGEX MATCHALL ">\\([^)]+\\)" links "${text}")
    foreach(link IN LISTS links)
      string(REGEX REPLACE "^>\\(([^)#]*).*" "\\1" target "${link}")
      if(target STREQUAL "" OR target MATCHES "^[a-z]+:")
        continue()
      endif()
      if(NOT EXISTS ${folder}/${target})
        fail("${shown} links to ${target}, which ${where} lacks")
      endif()
    endforeach()
  endforeach()
endfunction()
check_links(${root} "the package")

# --- cmake --install ---
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix
                RESULT_VARIABLE status OUTPUT_VARIABLE install_output ERROR_VARIABLE install_output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${install_output}")
endif()
foreach(file IN LISTS expected_files)
  if(NOT EXISTS ${WORK_DIR}/prefix/${file})
    fail("cmake --install did not install ${file}")
  endif()
endforeach()

# The bridge's component alone links only to what it installs.
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix-bridge --component bridge
                RESULT_VARIABLE status OUTPUT_VARIABLE install_output ERROR_VARIABLE install_output)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install --component bridge failed:\n${install_output}")
endif()
check_links(${WORK_DIR}/prefix-bridge "the bridge component")
