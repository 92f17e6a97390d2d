list(APPEND SELMO_TEST_SOURCES args_test.cpp)
