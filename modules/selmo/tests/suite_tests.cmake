list(APPEND SELMO_TEST_SOURCES
     endpoints_test.cpp
     exchange_test.cpp
     event_stream_test.cpp
     messages_test.cpp
     reply_test.cpp
     resumption_test.cpp
     revision_test.cpp
     routing_test.cpp
     session_test.cpp
     tools_test.cpp
     transport_failure_test.cpp
     transport_redirect_session_test.cpp
     transport_test.cpp)
