list(APPEND SELMO_TEST_SOURCES hostile_test.cpp)
