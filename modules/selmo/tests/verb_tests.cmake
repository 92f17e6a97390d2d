# The verbs: their plans in-process, and end to end, the built binary against recording fake
# applications.
list(APPEND SELMO_TEST_SOURCES
     call_answer_test.cpp
     call_interrupt_test.cpp
     call_latency_test.cpp
     call_listen_test.cpp
     call_listen_reopen_test.cpp
     call_converse_test.cpp
     call_cut_test.cpp
     call_delivery_test.cpp
     call_ids_test.cpp
     call_life_test.cpp
     call_lost_session_test.cpp
     call_resume_test.cpp
     call_resume_failure_test.cpp
     call_resume_pace_test.cpp
     call_status_test.cpp
     hints_test.cpp
     verbs_documents_test.cpp
     verbs_generate_test.cpp
     verbs_output_test.cpp
     verbs_plan_test.cpp
     verbs_routed_test.cpp
     verbs_status_test.cpp
     verbs_studio_test.cpp
     trace_run_test.cpp
     verbs_table_test.cpp
     verb_lists.cpp)
