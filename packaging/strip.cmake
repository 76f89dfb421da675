# Run by CPack on the installed tree before it is packed: the program loses its symbols and
# debugging information, and the .comment and .note sections that say which compiler made it,
# as the programs of a Debian package do.
file(GLOB programs ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_Q71_PROGRAM})
if(NOT programs)
  message(FATAL_ERROR "no program at ${CPACK_Q71_PROGRAM} in ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(program IN LISTS programs)
  execute_process(COMMAND objcopy --strip-unneeded --remove-section=.comment --remove-section=.note
                          ${program} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "objcopy failed on ${program}")
  endif()
endforeach()
