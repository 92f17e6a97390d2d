# simdjson, the reader for well-formed JSON text, as the target `selmo_simdjson`.
#
# The release Debian ships (libsimdjson-dev 3.0.1, whose header this is) is compiled into the
# program from Debian's own source package. Linked as the shared library instead, it costs every
# run about 4 M more instructions at start-up (loading it and the C++ runtime it needs), a
# quarter more than a whole tool call. Where the source cannot be fetched, the installed shared
# library (libsimdjson-dev, Homebrew's simdjson) is used.
set(SELMO_SIMDJSON_VERSION 3.0.1)
set(SELMO_SIMDJSON_URL
    http://deb.debian.org/debian/pool/main/s/simdjson/simdjson_${SELMO_SIMDJSON_VERSION}.orig.tar.gz)
set(SELMO_SIMDJSON_SHA256 156b1bc5eb0561b2bd166b46d191fd3d95a3e709cc63761477d3b7aec2b6e9ed)
# Kept beside the sources, so that every build folder of a checkout shares one download.
set(SELMO_SIMDJSON_DIR ${CMAKE_CURRENT_LIST_DIR}/../.deps/simdjson-${SELMO_SIMDJSON_VERSION})

if(NOT TARGET selmo_simdjson)
    set(_source ${SELMO_SIMDJSON_DIR}/singleheader/simdjson.cpp)
    if(NOT EXISTS ${_source})
        set(_tarball ${SELMO_SIMDJSON_DIR}.tar.gz)
        file(DOWNLOAD ${SELMO_SIMDJSON_URL} ${_tarball} STATUS _status TIMEOUT 120
             INACTIVITY_TIMEOUT 30)
        list(GET _status 0 _code)
        set(_hash "")
        if(_code EQUAL 0)
            file(SHA256 ${_tarball} _hash)
        endif()
        if(_hash STREQUAL SELMO_SIMDJSON_SHA256)
            file(ARCHIVE_EXTRACT INPUT ${_tarball} DESTINATION ${SELMO_SIMDJSON_DIR}/..
                 PATTERNS simdjson-${SELMO_SIMDJSON_VERSION}/singleheader/simdjson.cpp
                          simdjson-${SELMO_SIMDJSON_VERSION}/singleheader/simdjson.h)
        else()
            message(STATUS "simdjson: could not fetch ${SELMO_SIMDJSON_URL} (${_status}); "
                           "using the installed library")
        endif()
        file(REMOVE ${_tarball})
    endif()

    if(EXISTS ${_source})
        add_library(selmo_simdjson STATIC ${_source})
        target_include_directories(selmo_simdjson SYSTEM PUBLIC ${SELMO_SIMDJSON_DIR}/singleheader)
        # Its own warnings are not ours to fix.
        target_compile_options(selmo_simdjson PRIVATE -w)
    else()
        find_package(simdjson REQUIRED)
        add_library(selmo_simdjson INTERFACE)
        target_link_libraries(selmo_simdjson INTERFACE simdjson::simdjson)
    endif()
endif()
