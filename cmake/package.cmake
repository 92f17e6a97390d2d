# The packages: `cpack -G DEB` (Debian, from a build configured as `./dev package` configures it)
# and `cpack -G TGZ` (bin/ and share/ under one folder, for a prefix such as Homebrew's). The
# Debian files beside the program (copyright, changelog) are made here; docs.cmake installs the
# rest.
set(SELMO_PACKAGE_MAINTAINER "brovik-selmo authors <brovik-selmo@example.org>" CACHE STRING
    "The Debian package's Maintainer field")

if(SELMO_DEBIAN_LAYOUT)
    # The changelog's newest entry names the version the package carries: a release that bumps
    # project() adds its entry (CONTRIBUTING.md, "Cutting a release").
    set(_changelog ${CMAKE_CURRENT_LIST_DIR}/../packaging/changelog)
    file(STRINGS ${_changelog} _newest LIMIT_COUNT 1)
    string(REGEX MATCH "^brovik-selmo \\(([^)]*)\\)" _newest "${_newest}")
    if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
        message(FATAL_ERROR "packaging/changelog's newest entry is '${CMAKE_MATCH_1}', project() "
                            "says ${PROJECT_VERSION}: add the release's entry at its top")
    endif()
    selmo_gzip(${_changelog} changelog.gz)

    # The copyright file: the program's name, then LICENSE as it stands.
    set(_license ${CMAKE_CURRENT_LIST_DIR}/../LICENSE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_license} ${_changelog})
    file(READ ${_license} _text)
    if(NOT _text MATCHES "\nCopyright \\(c\\) [^\n]+\n")
        message(FATAL_ERROR "LICENSE has no copyright line")
    endif()
    file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/copyright @ONLY CONTENT
"brovik-selmo, a command-line client for the Quenda Selmo video suite.

@_text@")
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
            DESTINATION ${SELMO_DOC_DIR})
endif()

set(CPACK_PACKAGE_NAME brovik-selmo)
set(CPACK_PACKAGE_VENDOR "brovik-selmo authors")
set(CPACK_PACKAGE_CONTACT ${SELMO_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command-line client for the Quenda Selmo video suite")
# The extended description: Debian's tools show it as it is, so its lines stay short.
set(CPACK_PACKAGE_DESCRIPTION
    "brovik-selmo turns one verb into one MCP tool call on the right application
of the suite: the studio (images, clips, music, speech, storyboard renders,
projects, gallery) or the editor (timeline renders, trims, stitching, audio
measurement), both on loopback ports. It shows the outcome to a person, or
with --json as exactly one JSON line for scripts, and exits 0 or 1.

Includes the manual page and the bash, zsh and fish completions.")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_LIST_DIR}/../LICENSE)
set(CPACK_STRIP_FILES ON)
# Directories as Debian has them, whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
    GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends from the libraries the binary links (dpkg-shlibdeps).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
