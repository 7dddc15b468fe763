# Run by cmake --install: rebuilds the MIME database and the desktop entries' MIME cache
# under the prefix, so that the desktop knows the program's file types at once. A staged
# install (DESTDIR) leaves that to the package's own scripts.
if(NOT "$ENV{DESTDIR}" STREQUAL "")
  return()
endif()

function(rebuild_cache tool folder)
  find_program(program_${tool} ${tool})
  set(program "${program_${tool}}")
  if(NOT program)
    message(STATUS "${tool} not found: ${folder} is not brought up to date")
    return()
  endif()
  execute_process(COMMAND "${program}" "${folder}" RESULT_VARIABLE failed)
  if(failed)
    message(WARNING "${tool} ${folder} failed: the desktop may not know the file types yet")
  endif()
endfunction()

set(share "${CMAKE_INSTALL_PREFIX}/${KESTREL_SHARE_DIR}")
rebuild_cache(update-mime-database "${share}/mime")
rebuild_cache(update-desktop-database "${share}/applications")
