# The WebAssembly build (the `wasm` preset, with emscripten's toolchain): the
# engine and its C interface as one standalone module that imports nothing
# but a few system calls, which web/orb.mjs answers. Its bytes are embedded
# in web/orb_wasm.mjs, so that a page, a worker, an audio worklet and node
# load it the same way: no fetch, no second file, nothing to download.
set(ORB_WASM_EXPORTS
  orb_player_new orb_player_free orb_player_open_memory orb_player_length_ms orb_player_render
  orb_result_name orb_result_text orb_version malloc free)
list(TRANSFORM ORB_WASM_EXPORTS PREPEND "_")
list(JOIN ORB_WASM_EXPORTS "," ORB_WASM_EXPORT_LIST)

add_executable(orb_wasm web/orb_wasm.cpp)
target_link_libraries(orb_wasm PRIVATE orb_engine)
target_compile_options(orb_wasm PRIVATE ${ORB_WARNINGS})
set_target_properties(orb_wasm PROPERTIES SUFFIX ".wasm")
target_link_options(orb_wasm PRIVATE
  --no-entry -sSTANDALONE_WASM=1 -sFILESYSTEM=0 "-sEXPORTED_FUNCTIONS=${ORB_WASM_EXPORT_LIST}"
  # A player holds about 20 KB and its input's copy; the memory grows for
  # large inputs. A small stack leaves room for many players in a worklet.
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=1MB -sTOTAL_STACK=64KB)

add_custom_command(TARGET orb_wasm POST_BUILD
  COMMAND node ${CMAKE_CURRENT_SOURCE_DIR}/web/tools/embed_wasm.mjs
          $<TARGET_FILE:orb_wasm> ${CMAKE_CURRENT_SOURCE_DIR}/web/orb_wasm.mjs
  COMMENT "Embedding the WebAssembly module in web/orb_wasm.mjs" VERBATIM)
