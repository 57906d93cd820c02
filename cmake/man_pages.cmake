# Man pages of quarnctl and quarn-sim, written by help2man from their --help
# and --version when it is installed (Debian: help2man), compressed as
# Debian keeps them. help2man reads the help through a filter that names
# its headings as man pages do ("options:" is OPTIONS, "commands:" a
# COMMANDS section); the include files of packaging/man add ENVIRONMENT,
# FILES (both pages alike) and each program's EXAMPLES. Sanitizer builds make none: their programs are not
# shipped, and a sanitizer's report at exit would fail help2man.
if(QUARN_SANITIZE OR QUARN_TSAN)
  return()
endif()
find_program(QUARN_HELP2MAN help2man)
find_program(QUARN_GZIP gzip)
if(NOT QUARN_HELP2MAN OR NOT QUARN_GZIP)
  message(STATUS "The man pages are not made: help2man is not installed (apt-get install help2man)")
  return()
endif()
set(man_dir ${PROJECT_BINARY_DIR}/man)
set(man_pages "")
foreach(entry "quarnctl|call the exports of QuarnDll on a card printer/encoder"
              "quarn-sim|simulate the card printer/encoder on a pseudo-terminal")
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 program)
  list(GET entry 1 summary)
  set(page ${man_dir}/${program}.1)
  set(help ${man_dir}/${program}-help)
  file(GENERATE OUTPUT ${help}
    CONTENT "#!/bin/sh\n\"$<TARGET_FILE:${program}>\" \"$@\" | sed -e 's/^options:$/Options:/' -e 's/^commands:$/*Commands*/'\n"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(includes ${PROJECT_SOURCE_DIR}/packaging/man/library.h2m ${PROJECT_SOURCE_DIR}/packaging/man/${program}.h2m)
  list(TRANSFORM includes PREPEND --include= OUTPUT_VARIABLE include_options)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${QUARN_HELP2MAN} --no-info --section=1 --name=${summary} ${include_options} --output=${page} ${help}
    COMMAND ${QUARN_GZIP} -9nf ${page}
    DEPENDS ${program} ${help} ${includes}
    COMMENT "Man page of ${program}"
    VERBATIM)
  list(APPEND man_pages ${page}.gz)
endforeach()
add_custom_target(man_pages ALL DEPENDS ${man_pages})
install(FILES ${man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
