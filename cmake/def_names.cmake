# lfxb_def_names(FILE OUT): the names a module-definition file exports, in
# its order (its lines of four spaces and a name): for the build, and for the
# scripts that check a built library or a package against the file.
function(lfxb_def_names file out)
  file(STRINGS ${file} lines REGEX "^    [A-Za-z_]+$")
  list(TRANSFORM lines STRIP)
  set(${out} ${lines} PARENT_SCOPE)
endfunction()
