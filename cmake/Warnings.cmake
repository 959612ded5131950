# SPDX-License-Identifier: MIT
# jpm_warnings(target): the project's warning set.
function(jpm_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow=local -Wno-missing-field-initializers)
  if(JPM_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
