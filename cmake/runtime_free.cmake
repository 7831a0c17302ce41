# SPDX-License-Identifier: GPL-2.0-only
# The flags of C++ that needs the C library only (rtsmon, vorit-ir and the
# codec, also in the guest's program): no exceptions, RTTI or guarded local
# statics, so that nothing in it calls into the C++ runtime.
include_guard(GLOBAL)

# vorit_runtime_free(<target>...): compiles the targets so.
function(vorit_runtime_free)
  foreach(target IN LISTS ARGN)
    target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti
                                             -fno-threadsafe-statics)
    # Clang's sanitizer check of calls through function pointers compares
    # the C++ runtime's type information, which these programs lack.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      target_compile_options(${target} PRIVATE -fno-sanitize=function)
    endif()
  endforeach()
endfunction()

# vorit_runtime_free_program(<target>): also links the program through the C
# driver, and without the C++ runtime's libraries (libstdc++, libgcc_s) for
# every program of the calling folder, so that any need of them fails the
# link.
function(vorit_runtime_free_program target)
  vorit_runtime_free(${target})
  set_target_properties(${target} PROPERTIES LINKER_LANGUAGE C)
  set(CMAKE_CXX_IMPLICIT_LINK_LIBRARIES "" PARENT_SCOPE)
  set(CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES "" PARENT_SCOPE)
endfunction()
