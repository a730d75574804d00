# Fetches the solid icon font of Font Awesome 5 Free through npm (its cache
# serves later builds offline); when npm is missing or cannot reach its
# registry, quietly falls back to the system's Font Awesome 4 font, whose
# code points cover the common glyphs.
#   cmake -DOUT=<ttf> -DWORK=<folder> -DFALLBACK=<ttf> -P fetch_icon_font.cmake
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
find_program(NPM npm)
set(_ok FALSE)
if(NPM)
  execute_process(
    COMMAND "${NPM}" pack "@fortawesome/fontawesome-free@5.13.0" --prefer-offline --silent
            --fetch-retries=0 --fetch-timeout=15000
    WORKING_DIRECTORY "${WORK}"
    RESULT_VARIABLE _rc OUTPUT_VARIABLE _tgz ERROR_QUIET TIMEOUT 60)
  string(STRIP "${_tgz}" _tgz)
  if(_rc EQUAL 0 AND EXISTS "${WORK}/${_tgz}")
    execute_process(COMMAND ${CMAKE_COMMAND} -E tar xzf "${_tgz}" package/webfonts/fa-solid-900.ttf
                    WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE _rc)
    if(_rc EQUAL 0 AND EXISTS "${WORK}/package/webfonts/fa-solid-900.ttf")
      file(COPY_FILE "${WORK}/package/webfonts/fa-solid-900.ttf" "${OUT}")
      set(_ok TRUE)
    endif()
  endif()
endif()
if(NOT _ok)
  file(COPY_FILE "${FALLBACK}" "${OUT}")
endif()
