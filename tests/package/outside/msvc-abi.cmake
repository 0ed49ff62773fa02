# clang for the MSVC ABI (MSVC_TARGET: i686-pc-windows-msvc or
# x86_64-pc-windows-msvc) with LLVM's linker, and no C run time, which this
# machine lacks: programs bring their own entry point and system libraries.
set(CMAKE_SYSTEM_NAME Windows)
if(MSVC_TARGET MATCHES "^x86_64")
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
else()
  set(CMAKE_SYSTEM_PROCESSOR x86)
endif()
if(NOT CMAKE_C_COMPILER)
  set(CMAKE_C_COMPILER clang)
endif()
set(CMAKE_C_COMPILER_TARGET ${MSVC_TARGET})
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "")
# MinGW's kernel32 objects carry no safe exception handler table.
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-fuse-ld=lld -nostdlib -Wl,/nodefaultlib,/entry:mainCRTStartup,/subsystem:console,/safeseh:no")
