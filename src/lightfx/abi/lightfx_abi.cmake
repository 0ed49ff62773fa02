# The LightFX ABI (lightfx_abi.h and its entry-point table), header-only, for
# the bridge, the stand-in and the OpenRGB runtime; and the entry points'
# names, read from the table, for what the build makes of them: the export
# lists of the runtimes and the stand-in's variants.
add_library(lfxb_lightfx_abi INTERFACE)
target_include_directories(lfxb_lightfx_abi INTERFACE ${CMAKE_CURRENT_LIST_DIR})

set(LFXB_LIGHTFX_TABLE ${CMAKE_CURRENT_LIST_DIR}/lightfx_entry_points.inc)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${LFXB_LIGHTFX_TABLE})
file(STRINGS ${LFXB_LIGHTFX_TABLE} lfxb_table_lines REGEX "^LFX_ENTRY\\(")
set(LFXB_LIGHTFX_ENTRY_POINTS)
foreach(line IN LISTS lfxb_table_lines)
  if(NOT line MATCHES "^LFX_ENTRY\\([^,]+, *(LFX_[A-Za-z]+),")
    message(FATAL_ERROR "${LFXB_LIGHTFX_TABLE}: cannot read the entry point's name in: ${line}")
  endif()
  list(APPEND LFXB_LIGHTFX_ENTRY_POINTS ${CMAKE_MATCH_1})
endforeach()
list(LENGTH LFXB_LIGHTFX_ENTRY_POINTS lfxb_table_count)
if(NOT lfxb_table_count EQUAL 18)
  message(FATAL_ERROR "${LFXB_LIGHTFX_TABLE} lists ${lfxb_table_count} entry points, not the runtime's 18")
endif()

# lfxb_lightfx_def(FILE LIBRARY [NAMES...]): writes a module-definition file
# for LIBRARY that exports the table's entry points and then NAMES; a file
# that would not change is left as it is, so that nothing relinks for it.
function(lfxb_lightfx_def file library)
  set(text "LIBRARY ${library}\nEXPORTS\n")
  foreach(name IN LISTS LFXB_LIGHTFX_ENTRY_POINTS ARGN)
    string(APPEND text "    ${name}\n")
  endforeach()
  file(CONFIGURE OUTPUT ${file} CONTENT "${text}" @ONLY)
endfunction()

# The export list of every library that is a LightFX runtime (LightFx.dll).
set(LFXB_LIGHTFX_DEF ${CMAKE_BINARY_DIR}/def/LightFx.def)
lfxb_lightfx_def(${LFXB_LIGHTFX_DEF} LightFx.dll)
