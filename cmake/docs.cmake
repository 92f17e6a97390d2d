# The manual page, the shell completions and the license: where `cmake --install` puts them, and
# their tests. SELMO_DEBIAN_LAYOUT installs them as a Debian package wants them (see package.cmake).
include(GNUInstallDirs)

set(SELMO_ZSH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/zsh/site-functions CACHE STRING
    "The zsh completion's folder, under the prefix unless absolute (Debian's zsh looks in share/zsh/vendor-completions)")
option(SELMO_DEBIAN_LAYOUT
       "Install as a Debian package: the manual page and changelog compressed, the license as the copyright file"
       OFF)
set(_docs_source ${CMAKE_CURRENT_LIST_DIR}/..)
set(SELMO_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/brovik-selmo)

# selmo_gzip(SOURCE NAME): NAME in the build folder, SOURCE compressed as Debian's tools compress
# (-9, no name or time stamp, so that the same source gives the same bytes), built with `all`.
function(selmo_gzip source name)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/${name})
    string(REGEX REPLACE "\\.gz$" "" plain ${out})
    add_custom_command(OUTPUT ${out}
                       COMMAND ${CMAKE_COMMAND} -E copy ${source} ${plain}
                       COMMAND gzip -9nf ${plain}
                       DEPENDS ${source} VERBATIM)
    string(MAKE_C_IDENTIFIER ${name} target)
    add_custom_target(gzip_${target} ALL DEPENDS ${out})
endfunction()

install(TARGETS brovik-selmo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(SELMO_DEBIAN_LAYOUT)
    selmo_gzip(${_docs_source}/doc/brovik-selmo.1 brovik-selmo.1.gz)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/brovik-selmo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
    install(FILES ${_docs_source}/doc/brovik-selmo.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${_docs_source}/LICENSE DESTINATION ${SELMO_DOC_DIR})
endif()
install(FILES ${_docs_source}/completions/brovik-selmo.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME brovik-selmo)
install(FILES ${_docs_source}/completions/_brovik-selmo DESTINATION ${SELMO_ZSH_COMPLETION_DIR})
install(FILES ${_docs_source}/completions/brovik-selmo.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)

if(SELMO_TESTS)
    set(_docs_check ${_docs_source}/completions/test/run.sh)
    add_test(NAME completion_bash COMMAND bash ${_docs_check} bash bash-plain)
    add_test(NAME completion_zsh COMMAND bash ${_docs_check} zsh)
    add_test(NAME completion_fish COMMAND bash ${_docs_check} fish)
    add_test(NAME manpage COMMAND bash ${_docs_check} man)
    add_test(NAME install_layout COMMAND bash ${_docs_check} install=${CMAKE_BINARY_DIR})
    set_tests_properties(completion_bash completion_zsh completion_fish manpage install_layout
                         PROPERTIES LABELS docs TIMEOUT 300)
    set_tests_properties(install_layout PROPERTIES ENVIRONMENT "CMAKE=${CMAKE_COMMAND}")
endif()
