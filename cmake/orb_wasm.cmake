# The WebAssembly build (the `wasm` preset, with emscripten's toolchain): the
# engine and its C interface as one standalone module that imports nothing
# but a few system calls, which web/orb.mjs answers. Its bytes are embedded
# in web/orb_wasm.mjs, so that a page, a worker, an audio worklet and node
# load it the same way: no fetch, no second file, nothing to download.
set(ORB_WASM_EXPORTS
  orb_player_new orb_player_free orb_player_open_memory orb_player_length_ms orb_player_render
  orb_engine_new orb_engine_free orb_engine_render orb_engine_set_volume
  orb_stream_open_memory orb_stream_open_live orb_stream_post_midi orb_stream_close orb_stream_state
  orb_stream_pause orb_stream_resume orb_stream_set_loop orb_stream_set_volume orb_stream_set_tempo
  orb_stream_seek orb_stream_position_ms orb_stream_length_ms orb_stream_mute_channel orb_stream_solo_channel
  orb_stream_metadata orb_stream_next_text
  orb_result_name orb_result_text orb_version malloc free)
list(TRANSFORM ORB_WASM_EXPORTS PREPEND "_")
list(JOIN ORB_WASM_EXPORTS "," ORB_WASM_EXPORT_LIST)

# The FM voices render side by side in WebAssembly's 128-bit vectors: on the
# MIDI corpus in node, 0.66 of the time voice by voice takes, with the same
# bytes. Only the lane kernel is built for them: the rest of the engine
# built with -msimd128 was no faster and larger. Without the option the
# kernel's file builds empty and every voice renders on its own.
option(ORB_WASM_SIMD "Render the FM voices in WebAssembly SIMD lanes" ON)
if(ORB_WASM_SIMD)
  set_source_files_properties(fm/orb_fmlanes_wasm.cpp PROPERTIES COMPILE_OPTIONS -msimd128)
  target_compile_definitions(orb_engine PRIVATE ORB_WASM_SIMD)
endif()

add_executable(orb_wasm web/orb_wasm.cpp)
target_link_libraries(orb_wasm PRIVATE orb_engine)
target_compile_options(orb_wasm PRIVATE ${ORB_WARNINGS})
set_target_properties(orb_wasm PROPERTIES SUFFIX ".wasm")
target_link_options(orb_wasm PRIVATE
  --no-entry -sSTANDALONE_WASM=1 -sFILESYSTEM=0 "-sEXPORTED_FUNCTIONS=${ORB_WASM_EXPORT_LIST}"
  # A player holds about 20 KB and its input's copy; the memory grows for
  # large inputs. A small stack leaves room for many players in a worklet.
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=1MB -sTOTAL_STACK=64KB)

# Another place serves builds made for comparison.
set(ORB_WASM_MODULE ${CMAKE_CURRENT_SOURCE_DIR}/web/orb_wasm.mjs CACHE FILEPATH "where the embedded module is written")
add_custom_command(TARGET orb_wasm POST_BUILD
  COMMAND node ${CMAKE_CURRENT_SOURCE_DIR}/web/tools/embed_wasm.mjs $<TARGET_FILE:orb_wasm> ${ORB_WASM_MODULE}
  COMMENT "Embedding the WebAssembly module in ${ORB_WASM_MODULE}" VERBATIM)
