# The library as it ships in the wheels, the .nupkg and the Windows kit:
# DIR/NAME stripped, its debug information in DIR/NAME.debug, which
# debuggers find through the stripped file's .gnu_debuglink. Made each time
# TARGET links; the path of the stripped file is put in OUT_VAR.
function(quarn_stripped_copy target dir name out_var)
  if(NOT CMAKE_OBJCOPY OR NOT CMAKE_STRIP)
    message(FATAL_ERROR "objcopy and strip of the toolchain are needed for the stripped ${target}")
  endif()
  set(stripped ${dir}/${name})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug $<TARGET_FILE:${target}> ${stripped}.debug
    COMMAND ${CMAKE_STRIP} --strip-all -o ${stripped} $<TARGET_FILE:${target}>
    COMMAND ${CMAKE_COMMAND} -E chdir ${dir} ${CMAKE_OBJCOPY} --add-gnu-debuglink=${name}.debug ${name}
    BYPRODUCTS ${stripped} ${stripped}.debug
    VERBATIM)
  set(${out_var} ${stripped} PARENT_SCOPE)
endfunction()
