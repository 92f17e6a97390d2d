# simdjson, the reader for well-formed JSON text, as the target `selmo_simdjson`.
#
# Compiled into the program from Debian's source package of the release Debian ships
# (libsimdjson-dev), which `./dev` fetches through apt into `.deps/`. Linked as the shared library
# instead, it costs every run about 4 M more instructions at start-up (loading it and the C++
# runtime it needs), a quarter more than a whole tool call. Where `.deps/` holds no source (a
# build without `./dev`, a machine without apt), the installed shared library (libsimdjson-dev,
# Homebrew's simdjson) is used, as it is with SELMO_BUNDLED_SIMDJSON off. Nothing is downloaded
# here.
option(SELMO_BUNDLED_SIMDJSON "Compile simdjson in from its source in .deps/ when it is there" ON)
if(NOT TARGET selmo_simdjson)
    set(_sources "")
    if(SELMO_BUNDLED_SIMDJSON)
        get_filename_component(_deps ${CMAKE_CURRENT_LIST_DIR}/../.deps ABSOLUTE)
        file(GLOB _sources ${_deps}/simdjson-*/singleheader/simdjson.cpp)
    endif()
    if(_sources)
        # The newest release there, should several be.
        list(SORT _sources COMPARE NATURAL ORDER DESCENDING)
        list(GET _sources 0 _source)
        get_filename_component(_folder ${_source} DIRECTORY)
        message(STATUS "simdjson: compiled in from ${_folder}")
        add_library(selmo_simdjson STATIC ${_source})
        target_include_directories(selmo_simdjson SYSTEM PUBLIC ${_folder})
        # Its own warnings are not ours to fix.
        target_compile_options(selmo_simdjson PRIVATE -w)
    else()
        message(STATUS "simdjson: using the installed library (./dev fetches the source into .deps/)")
        find_package(simdjson REQUIRED)
        add_library(selmo_simdjson INTERFACE)
        target_link_libraries(selmo_simdjson INTERFACE simdjson::simdjson)
    endif()
endif()
