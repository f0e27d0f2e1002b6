# Configures the project (core only) against copies of the installed stb headers, some with another
# stated version, and checks that configuring stops exactly when a version differs, with the message
# that names the header, both versions and the checks concerned.
#   cmake -DSOURCE_DIR=<repo> -DWORK_DIR=<scratch> -DSTB_DIR=<installed headers>
#         -DCXX=<compiler> -DGENERATOR=<generator> -P stb_versions_test.cmake

# The configure step's output with runs of blanks and line breaks made one space: CMake wraps and
# indents the text of an error.
function(configure_with name truetype_line image_write_line result output)
  set(stb "${WORK_DIR}/${name}/stb")
  file(REMOVE_RECURSE "${WORK_DIR}/${name}")
  foreach(header stb_truetype.h stb_image_write.h)
    file(READ "${STB_DIR}/${header}" text)
    set(line "${truetype_line}")
    if(header STREQUAL "stb_image_write.h")
      set(line "${image_write_line}")
    endif()
    if(NOT line STREQUAL "")
      string(REGEX REPLACE "^[^\n]*" "${line}" text "${text}")
    endif()
    file(WRITE "${stb}/${header}" "${text}")
  endforeach()
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${WORK_DIR}/${name}/build" -G "${GENERATOR}"
            "-DCMAKE_CXX_COMPILER=${CXX}" "-DSTB_INCLUDE_DIR=${stb}"
            -DQUORVANE_BUILD_MODULE=OFF -DQUORVANE_BUILD_TESTS=OFF
    RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \n]+" " " text "${out} ${err}")
  set(${result} "${code}" PARENT_SCOPE)
  set(${output} "${text}" PARENT_SCOPE)
endfunction()

set(failures 0)
function(expect_refusal name truetype_line image_write_line message)
  configure_with(${name} "${truetype_line}" "${image_write_line}" code text)
  string(FIND "${text}" "${message}" at)
  if(code EQUAL 0 OR at EQUAL -1)
    message(SEND_ERROR "${name}: configure gave ${code}, expected a failure with\n  ${message}\n"
      "got:\n  ${text}")
  endif()
endfunction()

set(review "Review them against the installed header before raising the version that CMakeLists.txt expects.")
expect_refusal(truetype_newer "// stb_truetype.h - v1.27 - public domain" ""
  "${WORK_DIR}/truetype_newer/stb/stb_truetype.h is version 1.27, but the font checks of src/render/font_check.cpp were written for version 1.26. ${review}")
expect_refusal(truetype_unstated "// stb_truetype.h - public domain" ""
  "${WORK_DIR}/truetype_unstated/stb/stb_truetype.h is of no stated version, but the font checks of src/render/font_check.cpp were written for version 1.26. ${review}")
expect_refusal(image_write_older "" "/* stb_image_write - v1.15 - public domain - http://nothings.org/stb"
  "${WORK_DIR}/image_write_older/stb/stb_image_write.h is version 1.15, but the PNG size limits of src/render/png_output.cpp were written for version 1.16. ${review}")

configure_with(as_installed "" "" code text)
if(NOT code EQUAL 0)
  message(SEND_ERROR "as_installed: configure failed:\n  ${text}")
endif()
file(REMOVE_RECURSE "${WORK_DIR}")
