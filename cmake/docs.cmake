# The manual page and the shell completions: where `cmake --install` puts them, and their tests.
include(GNUInstallDirs)

install(TARGETS brovik-selmo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/../doc/brovik-selmo.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/../completions/brovik-selmo.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME brovik-selmo)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/../completions/_brovik-selmo
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/site-functions)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/../completions/brovik-selmo.fish
        DESTINATION ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)

set(_docs_check ${CMAKE_CURRENT_LIST_DIR}/../completions/test/run.sh)
add_test(NAME completion_bash COMMAND bash ${_docs_check} bash bash-plain)
add_test(NAME completion_zsh COMMAND bash ${_docs_check} zsh)
add_test(NAME completion_fish COMMAND bash ${_docs_check} fish)
add_test(NAME manpage COMMAND bash ${_docs_check} man)
add_test(NAME install_layout COMMAND bash ${_docs_check} install=${CMAKE_BINARY_DIR})
set_tests_properties(completion_bash completion_zsh completion_fish manpage install_layout
                     PROPERTIES LABELS docs TIMEOUT 300)
set_tests_properties(install_layout PROPERTIES ENVIRONMENT "CMAKE=${CMAKE_COMMAND}")
