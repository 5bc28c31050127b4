cadmira_embed_files(${top}_tests kEmbeddedSample "${dir}/data/embedded-sample.bin")
target_compile_definitions(${top}_tests PRIVATE
  EMBEDDED_SAMPLE_PATH="${dir}/data/embedded-sample.bin")
