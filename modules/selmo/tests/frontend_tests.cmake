list(APPEND SELMO_TEST_SOURCES
     document_test.cpp
     entry_test.cpp
     live_line_terminal_test.cpp
     live_line_test.cpp
     options_test.cpp
     output_test.cpp
     terminal_test.cpp
     visible_test.cpp)
