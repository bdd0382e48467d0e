# zembrolt_game_page(TARGET): links the game as zembrolt.js + zembrolt.wasm
# and puts the page (index.html) and the asset packages beside them in
# ${CMAKE_BINARY_DIR}/page, ready to serve (scripts/web.sh).
function(zembrolt_game_page target)
  set(page ${CMAKE_BINARY_DIR}/page)
  set(web ${PROJECT_SOURCE_DIR}/app/game/web)
  set_target_properties(${target} PROPERTIES SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY ${page})
  target_link_options(${target} PRIVATE
    -sENVIRONMENT=web
    -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=67108864 -sTOTAL_STACK=2097152
    -sEXIT_RUNTIME=0
    -sFORCE_FILESYSTEM=1 -lidbfs.js
    "-sEXPORTED_RUNTIME_METHODS=['FS','callMain','addRunDependency','removeRunDependency']"
    "-sEXPORTED_FUNCTIONS=['_main']"
    --pre-js ${web}/pre.js
    --preload-file ${PROJECT_SOURCE_DIR}/assets@/assets)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${web}/pre.js)
  configure_file(${web}/index.html ${page}/index.html COPYONLY)
endfunction()
