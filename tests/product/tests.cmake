add_dependencies(${top}_tests Cadmira)
target_compile_definitions(${top}_tests PRIVATE
  CADMIRA_LIBRARY_PATH="$<TARGET_FILE:Cadmira>" CADMIRA_EXPORTS_FILE="${CADMIRA_EXPORTS_FILE}")
# The product class itself, with its embedded trees.
target_link_libraries(${top}_tests PRIVATE cadmira_product)
target_compile_definitions(${top}_tests PRIVATE
  CADMIRA_PRODUCT_TREES_DIR="${CMAKE_BINARY_DIR}/product")
