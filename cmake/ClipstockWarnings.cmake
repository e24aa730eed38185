# clipstock_warnings(target): the project's warning set, errors in CI (CLIPSTOCK_WERROR).
function(clipstock_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                         -Wno-sign-conversion)
  if(CLIPSTOCK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
