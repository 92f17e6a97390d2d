# End-to-end tests of the verbs: the built binary against recording fake applications.
list(APPEND SELMO_TEST_SOURCES
     verbs_documents_test.cpp
     verbs_generate_test.cpp
     verbs_output_test.cpp
     verbs_routed_test.cpp
     verbs_status_test.cpp
     verbs_studio_test.cpp)
