# Manual pages of the programs, made at build time by help2man from their --help and
# --version (which need no display) and installed into share/man/man1.
find_program(HELP2MAN help2man)
if(NOT HELP2MAN)
  message(FATAL_ERROR "help2man makes the manual pages: install the Debian package help2man "
                      "(scripts/setup.sh does), or configure with -DKESTREL_MAN_PAGES=OFF")
endif()

# kestrel_man_page(target "what it is"): build/man/<target>.1 from the program's own texts.
function(kestrel_man_page target description)
  set(page ${CMAKE_BINARY_DIR}/man/${target}.1)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
            ${HELP2MAN} --no-info --section=1 --name=${description}
            --include=${CMAKE_SOURCE_DIR}/data/manpage-see-also.h2m --output=${page}
            $<TARGET_FILE:${target}>
    DEPENDS ${target} ${CMAKE_SOURCE_DIR}/data/manpage-see-also.h2m
    COMMENT "Manual page of ${target}"
    VERBATIM)
  add_custom_target(${target}_man_page ALL DEPENDS ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()
