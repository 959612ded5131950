# SPDX-License-Identifier: MIT
# jpm_warnings(target): the project's warning set.
function(jpm_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
  # clang knows only the plain -Wshadow, which would also flag members.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wshadow=local)
  endif()
  if(JPM_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
