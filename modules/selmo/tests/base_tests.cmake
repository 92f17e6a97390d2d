list(APPEND SELMO_TEST_SOURCES
     json_compact_test.cpp
     json_reader_test.cpp
     json_text_test.cpp
     json_test.cpp
     json_writer_test.cpp
     numbers_test.cpp
     utf8_test.cpp)
