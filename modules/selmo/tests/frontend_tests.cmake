list(APPEND SELMO_TEST_SOURCES
     document_test.cpp
     entry_test.cpp
     options_test.cpp
     output_test.cpp)
