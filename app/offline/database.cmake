# The offline database and local caches.
target_sources(korvi_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/bootstrap_answer_reader.cpp ${CMAKE_CURRENT_LIST_DIR}/bootstrap_answer_reader.h
  ${CMAKE_CURRENT_LIST_DIR}/cached_list_source.h
  ${CMAKE_CURRENT_LIST_DIR}/cached_list_source.cpp
  ${CMAKE_CURRENT_LIST_DIR}/database_connection.cpp ${CMAKE_CURRENT_LIST_DIR}/database_connection.h
  ${CMAKE_CURRENT_LIST_DIR}/database_json.cpp ${CMAKE_CURRENT_LIST_DIR}/database_json.h
  ${CMAKE_CURRENT_LIST_DIR}/database_statement.cpp ${CMAKE_CURRENT_LIST_DIR}/database_statement.h
    ${CMAKE_CURRENT_LIST_DIR}/database_worker.cpp ${CMAKE_CURRENT_LIST_DIR}/database_worker.h
  ${CMAKE_CURRENT_LIST_DIR}/local_caches.cpp ${CMAKE_CURRENT_LIST_DIR}/local_caches.h
  ${CMAKE_CURRENT_LIST_DIR}/local_reports.cpp ${CMAKE_CURRENT_LIST_DIR}/local_reports.h
  ${CMAKE_CURRENT_LIST_DIR}/offline_database.cpp ${CMAKE_CURRENT_LIST_DIR}/offline_database.h
  ${CMAKE_CURRENT_LIST_DIR}/offline_database_internal.h
  ${CMAKE_CURRENT_LIST_DIR}/offline_database_inventory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/offline_database_local_writes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/offline_database_outbox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/offline_database_refresh.cpp
  ${CMAKE_CURRENT_LIST_DIR}/offline_database_sales.cpp
  ${CMAKE_CURRENT_LIST_DIR}/offline_database_sends.cpp
  ${CMAKE_CURRENT_LIST_DIR}/offline_database_schema.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wal_checkpointer.cpp ${CMAKE_CURRENT_LIST_DIR}/wal_checkpointer.h
  ${CMAKE_CURRENT_LIST_DIR}/offline_database_exception.cpp ${CMAKE_CURRENT_LIST_DIR}/offline_database_exception.h
  ${CMAKE_CURRENT_LIST_DIR}/offline_database_types.h
  ${CMAKE_CURRENT_LIST_DIR}/outbox_operation.cpp ${CMAKE_CURRENT_LIST_DIR}/outbox_operation.h
  ${CMAKE_CURRENT_LIST_DIR}/wal_write_batching.cpp ${CMAKE_CURRENT_LIST_DIR}/wal_write_batching.h)
# The digests that tell an unchanged item of a refresh by its text.
target_sources(korvi_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/record_digest.cpp ${CMAKE_CURRENT_LIST_DIR}/record_digest.h)
target_include_directories(korvi_core PRIVATE ${XXHASH_INCLUDE_DIR})
# The statements of the local inventory lookups.
target_sources(korvi_core PRIVATE ${CMAKE_CURRENT_LIST_DIR}/inventory_lookup_sql.h)
# RapidJSON is header-only: left unoptimised in a debug build, its reader
# runs several times slower than Qt's own (an optimised library) and the
# bootstrap's reading would be measured as slower than it is. The streamed
# reader is built optimised in every build (without the target's
# precompiled header, which an optimised compile cannot use).
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/bootstrap_answer_reader.cpp
  TARGET_DIRECTORY korvi_core PROPERTIES COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU,Clang>:-O2>"
  SKIP_PRECOMPILE_HEADERS ON)
# The digest is inlined from xxHash's header: optimised in every build too.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/record_digest.cpp
  TARGET_DIRECTORY korvi_core PROPERTIES COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU,Clang>:-O2>"
  SKIP_PRECOMPILE_HEADERS ON)
