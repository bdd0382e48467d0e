# zembrolt_game_page(TARGET): links the game as zembrolt.js + zembrolt.wasm
# and puts the page (index.html) and the asset packages beside them in
# ${CMAKE_BINARY_DIR}/page, ready to serve (scripts/web.sh).
#
# Two packages: zembrolt.data (everything the age gate and the menu need,
# loaded before main()) and level.data + level.js (the level's scene and the
# prefabs only it uses), which the page fetches once the game runs
# (app/game/web/pre.js); a level load waits for it behind the loading screen.
set(ZEMBROLT_LEVEL_PACKAGE
  scenes/Smith1.json
  anim/human.json
  prefabs/Human_*.json
  prefabs/Vehicle_*.json
  prefabs/UI_Level*.json)

function(zembrolt_game_page target)
  set(page ${CMAKE_BINARY_DIR}/page)
  set(web ${PROJECT_SOURCE_DIR}/app/game/web)
  set(assets ${PROJECT_SOURCE_DIR}/assets)
  set(exclude)
  set(level_args)
  set(level_files)
  foreach(pattern ${ZEMBROLT_LEVEL_PACKAGE})
    file(GLOB matched RELATIVE ${assets} CONFIGURE_DEPENDS ${assets}/${pattern})
    if(NOT matched)
      message(FATAL_ERROR "level package: nothing matches assets/${pattern}")
    endif()
    foreach(f ${matched})
      list(APPEND level_args "${assets}/${f}@/assets/${f}")
      list(APPEND level_files "${assets}/${f}")
      # Exact paths (the option takes patterns, but a shell would expand them).
      list(APPEND exclude "SHELL:--exclude-file ${assets}/${f}")
    endforeach()
  endforeach()
  add_custom_command(OUTPUT ${page}/level.data ${page}/level.js
    COMMAND ${CMAKE_COMMAND} -E make_directory ${page}
    COMMAND ${CMAKE_COMMAND} -E env EMCC_SKIP_SANITY_CHECK=1
            python3 ${EMSCRIPTEN_ROOT_PATH}/tools/file_packager.py ${page}/level.data --no-node
            --js-output=${page}/level.js --preload ${level_args}
    DEPENDS ${level_files}
    COMMENT "Packaging the level's assets"
    VERBATIM)
  add_custom_target(${target}_level_package ALL DEPENDS ${page}/level.data ${page}/level.js)
  set_target_properties(${target} PROPERTIES SUFFIX ".js" RUNTIME_OUTPUT_DIRECTORY ${page})
  target_link_options(${target} PRIVATE
    -sENVIRONMENT=web
    -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=67108864 -sTOTAL_STACK=2097152
    -sEXIT_RUNTIME=0
    -sFORCE_FILESYSTEM=1 -lidbfs.js
    "-sEXPORTED_RUNTIME_METHODS=['FS','callMain','addRunDependency','removeRunDependency']"
    "-sEXPORTED_FUNCTIONS=['_main']"
    --pre-js ${web}/pre.js
    ${exclude}
    --preload-file ${assets}@/assets)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${web}/pre.js)
  configure_file(${web}/index.html ${page}/index.html COPYONLY)
endfunction()
