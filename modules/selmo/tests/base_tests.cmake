list(APPEND SELMO_TEST_SOURCES
     json_reader_test.cpp
     json_test.cpp
     json_writer_test.cpp
     numbers_test.cpp
     peer_message_test.cpp
     text_test.cpp
     trace_test.cpp
     utf8_test.cpp)
