# Hostile applications and hostile input, through the built binary; the table runners and reply
# builders they share live in hostile_fixture.cpp.
list(APPEND SELMO_TEST_SOURCES
     hostile_fixture.cpp
     hostile_http_test.cpp
     hostile_input_test.cpp
     hostile_json_test.cpp
     hostile_many_members_test.cpp
     hostile_memory_test.cpp
     hostile_redirect_test.cpp
     hostile_stream_test.cpp)
