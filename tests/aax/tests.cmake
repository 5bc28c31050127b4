# The AAX tests also load the built Cadmira.so and register it with the test host.
add_dependencies(${top}_tests Cadmira)
target_link_libraries(${top}_tests PRIVATE ${CMAKE_DL_LIBS})
target_compile_definitions(${top}_tests PRIVATE CADMIRA_LIBRARY_PATH="$<TARGET_FILE:Cadmira>")
# The plug-in tests' sandbox: plug-ins read their configuration from the shared user folder.
target_sources(${top}_tests PRIVATE "${CMAKE_SOURCE_DIR}/tests/plugin/RPluginTestEnvironment.cpp")
# The product through the adapter in-process (its banks set through the host path).
target_link_libraries(${top}_tests PRIVATE cadmira_product)
