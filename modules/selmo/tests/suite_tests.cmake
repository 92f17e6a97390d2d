list(APPEND SELMO_TEST_SOURCES
     event_stream_test.cpp
     reply_test.cpp
     routing_test.cpp
     session_test.cpp
     tools_test.cpp
     transport_test.cpp)
