list(APPEND SELMO_TEST_SOURCES
     args_test.cpp
     document_test.cpp
     endpoints_test.cpp
     entry_test.cpp
     json_reader_test.cpp
     json_test.cpp
     json_writer_test.cpp
     output_test.cpp
     utf8_test.cpp)
