add_dependencies(${top}_tests Cadmira)
target_compile_definitions(${top}_tests PRIVATE
  CADMIRA_LIBRARY_PATH="$<TARGET_FILE:Cadmira>" CADMIRA_EXPORTS_FILE="${CADMIRA_EXPORTS_FILE}")
