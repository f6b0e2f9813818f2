# pv_layer(NAME [DIRS dir...] [PUBLIC lib...] [PRIVATE lib...])
# One static library per layer, made of every .cpp below the layer's folder(s), so that a
# new source file needs no edit here.
function(pv_layer name)
  cmake_parse_arguments(A "" "" "DIRS;PUBLIC;PRIVATE" ${ARGN})
  if(NOT A_DIRS)
    set(A_DIRS ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(srcs)
  foreach(d IN LISTS A_DIRS)
    file(GLOB s CONFIGURE_DEPENDS ${d}/*.cpp)
    list(APPEND srcs ${s})
  endforeach()
  if(NOT srcs)
    # A layer folder without sources (a build without that part) still gives a library.
    set(empty ${CMAKE_BINARY_DIR}/pv_empty_${name}.cpp)
    if(NOT EXISTS ${empty})
      file(WRITE ${empty} "// A layer without sources.\n")
    endif()
    set(srcs ${empty})
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_PUBLIC} PRIVATE ${A_PRIVATE})
endfunction()

# pv_mail_source(NAME CLASS class HEADER header [DIRS dir...] [PUBLIC lib...] [PRIVATE lib...])
# A mail source's layer (as pv_layer) and its registration: CLASS, declared in HEADER (a path
# below src/), is a MailSource with a default constructor.
function(pv_mail_source name)
  cmake_parse_arguments(M "" "CLASS;HEADER" "" ${ARGN})
  if(NOT M_CLASS OR NOT M_HEADER)
    message(FATAL_ERROR "pv_mail_source(${name}): CLASS and HEADER are needed")
  endif()
  pv_layer(${name} ${M_UNPARSED_ARGUMENTS})
  set_property(GLOBAL APPEND PROPERTY PV_MAIL_SOURCES "${name}|${M_HEADER}|${M_CLASS}")
endfunction()

# pv_link_mail_sources(TARGET TEMPLATE): links every mail source registered so far into
# TARGET and adds the source file made from TEMPLATE, whose @PV_MAIL_SOURCE_INCLUDES@ become
# their headers and @PV_MAIL_SOURCE_ADDS@ one sources.Add line each, in registration order.
function(pv_link_mail_sources target template)
  get_property(entries GLOBAL PROPERTY PV_MAIL_SOURCES)
  set(PV_MAIL_SOURCE_INCLUDES "")
  set(PV_MAIL_SOURCE_ADDS "")
  foreach(entry IN LISTS entries)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 lib)
    list(GET parts 1 header)
    list(GET parts 2 class)
    target_link_libraries(${target} PUBLIC ${lib})
    string(APPEND PV_MAIL_SOURCE_INCLUDES "#include \"${header}\"\n")
    string(APPEND PV_MAIL_SOURCE_ADDS "    sources.Add(std::make_unique<${class}>());\n")
  endforeach()
  get_filename_component(out ${template} NAME_WLE)
  configure_file(${template} ${CMAKE_CURRENT_BINARY_DIR}/${out} @ONLY)
  target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${out})
endfunction()

# pv_test(NAME DIR [LIBS lib...] [QT]): one GoogleTest program of every .cpp in DIR, linked
# with the layer it tests and the test support it needs (LIBS).
function(pv_test name dir)
  cmake_parse_arguments(A "QT" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set(env
    "TZ=UTC"
    "LANG=C.UTF-8"
    "LC_ALL=C.UTF-8"
    "POSTVAULT_ANSI_CODEPAGE=1252"
    "POSTVAULT_LOCALE=en-US"
    "QT_QPA_PLATFORM=offscreen"
    "ASAN_OPTIONS=detect_leaks=1"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
    "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    PROPERTIES ENVIRONMENT "${env}"
    DISCOVERY_TIMEOUT 60)
endfunction()
