# The Linux package's build: libraries and programs that load on Debian 11 (glibc 2.31, GCC 10) and
# every later system, as the runtimes that Linux games commonly run in are. clang compiles with this system's GCC
# headers and links their libstdc++ in, its symbols hidden, against the C library of a Debian 11
# tree (scripts/debian11-tree.sh makes it; GCC's own driver would take this system's C library).
set(LFXB_DEBIAN11 /var/cache/lightfx-bridge/bullseye)
if(DEFINED ENV{LFXB_DEBIAN11})
  set(LFXB_DEBIAN11 $ENV{LFXB_DEBIAN11})
endif()
if(NOT EXISTS ${LFXB_DEBIAN11}/.lightfx-tree)
  message(FATAL_ERROR "no Debian 11 tree at ${LFXB_DEBIAN11}: sh scripts/setup.sh package makes it")
endif()
set(CMAKE_SYSROOT ${LFXB_DEBIAN11})
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET x86_64-linux-gnu)
set(CMAKE_CXX_COMPILER_TARGET x86_64-linux-gnu)
# This system's GCC, not the tree's GCC 10, whose library lacks what the sources use.
set(CMAKE_C_COMPILER_EXTERNAL_TOOLCHAIN /usr)
set(CMAKE_CXX_COMPILER_EXTERNAL_TOOLCHAIN /usr)
# Headers and libraries from the tree alone; programs (cmake, the linker) from this system.
set(CMAKE_FIND_ROOT_PATH ${LFXB_DEBIAN11})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# GCC 12's libstdc++ and libgcc_eh refer to C library functions of glibc 2.32 to 2.36. What the
# code uses of them links against the shim below; the rest, never called, goes with its sections.
# The unwinder comes from the system's libgcc_s, which every Linux has. Before glibc 2.34 the
# thread functions that libstdc++ calls are in libpthread.
set(CMAKE_C_FLAGS_INIT "-ffunction-sections -fdata-sections")
set(CMAKE_CXX_FLAGS_INIT "-ffunction-sections -fdata-sections")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-pthread -Wl,--exclude-libs,ALL -Wl,--gc-sections")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-pthread -Wl,--exclude-libs,ALL -Wl,--gc-sections")
# On C++ links only: a C program's link would call it unused.
set(CMAKE_CXX_STANDARD_LIBRARIES_INIT "-static-libstdc++")
set(LFXB_LIBC_SHIM ${CMAKE_CURRENT_LIST_DIR}/debian11_libc_shim.c)
