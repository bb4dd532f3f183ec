# Build rules shared by every folder, so that adding code never touches the build:
#  - every .cpp below FOLDER goes into the static library FOLDER, except tests (*Test.cpp) and the
#    programs in FOLDER/bin (see belv_programs);
#  - every directory below FOLDER that holds *Test.cpp files becomes one test executable
#    (engine/platform -> engine_platform_tests), labelled FOLDER for CTest;
#  - *TestSupport.cpp files below FOLDER form FOLDER_testsupport, linked into those tests;
#  - a test file whose name ends in ThreadTest.cpp is also built into FOLDER_thread_tests,
#    which the ThreadSanitizer pass of scripts/test runs.

set(BELV_ALL_TEST_TARGETS "" CACHE INTERNAL "")

function(belv_folder folder)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  set(root ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${root}/*.cpp)
  # FOLDER/bin holds the main() of programs (belv_programs), never library code.
  list(FILTER all EXCLUDE REGEX "^${root}/bin/")
  set(lib_sources "")
  set(support_sources "")
  set(test_dirs "")
  foreach(f IN LISTS all)
    if(f MATCHES "Test\\.cpp$")
      get_filename_component(d ${f} DIRECTORY)
      list(APPEND test_dirs ${d})
    elseif(f MATCHES "TestSupport\\.cpp$")
      list(APPEND support_sources ${f})
    else()
      list(APPEND lib_sources ${f})
    endif()
  endforeach()

  if(lib_sources)
    add_library(${folder} STATIC ${lib_sources})
    target_include_directories(${folder} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${folder} PUBLIC ${ARG_LIBS})
  else()
    add_library(${folder} INTERFACE)
    target_include_directories(${folder} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${folder} INTERFACE ${ARG_LIBS})
  endif()

  if(NOT BELV_TESTS)
    return()
  endif()
  if(support_sources)
    add_library(${folder}_testsupport STATIC ${support_sources})
    target_link_libraries(${folder}_testsupport PUBLIC ${folder} GTest::gtest)
    set(support ${folder}_testsupport)
  else()
    set(support "")
  endif()

  list(REMOVE_DUPLICATES test_dirs)
  foreach(d IN LISTS test_dirs)
    file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${d})
    string(REPLACE "/" "_" name ${rel})
    file(GLOB tests CONFIGURE_DEPENDS ${d}/*Test.cpp)
    add_executable(${name}_tests ${tests})
    # Tests may use our writers in tools/ for their fixtures.
    target_link_libraries(${name}_tests PRIVATE ${folder} ${support} tools host_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name}_tests PRIVATE BELV_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
    target_compile_options(${name}_tests PRIVATE ${BELV_TEST_COMPILE_OPTIONS})
    # Tests that open a real window or audio device (their names say Sdl) share one X server and
    # would steal each other's focus: they take the display one at a time.
    if(BELV_TESTS_PER_PROGRAM)
      # One test per program and kind: each program starts once, which saves the start of a
      # sanitized process per case.
      add_test(NAME ${name}_tests COMMAND ${name}_tests --gtest_filter=-*Sdl*)
      set_tests_properties(${name}_tests PROPERTIES LABELS ${folder} ENVIRONMENT "BELVARENNE_BACKEND=headless")
      add_test(NAME ${name}_sdl_tests COMMAND ${name}_tests --gtest_filter=*Sdl*)
      set_tests_properties(${name}_sdl_tests PROPERTIES LABELS ${folder} ENVIRONMENT "BELVARENNE_BACKEND=headless"
        RESOURCE_LOCK display)
    else()
      gtest_discover_tests(${name}_tests TEST_FILTER "-*Sdl*"
        PROPERTIES LABELS ${folder} ENVIRONMENT "BELVARENNE_BACKEND=headless"
        DISCOVERY_TIMEOUT 60)
      gtest_discover_tests(${name}_tests TEST_FILTER "*Sdl*"
        PROPERTIES LABELS ${folder} ENVIRONMENT "BELVARENNE_BACKEND=headless" RESOURCE_LOCK display
        DISCOVERY_TIMEOUT 60)
    endif()
    set(BELV_ALL_TEST_TARGETS ${BELV_ALL_TEST_TARGETS} ${name}_tests CACHE INTERNAL "")

    file(GLOB thread_tests CONFIGURE_DEPENDS ${d}/*ThreadTest.cpp)
    if(thread_tests)
      add_executable(${name}_thread_tests ${thread_tests})
      target_link_libraries(${name}_thread_tests PRIVATE ${folder} ${support} tools host_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
      target_compile_definitions(${name}_thread_tests PRIVATE BELV_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
      add_test(NAME ${name}_thread_tests COMMAND ${name}_thread_tests)
      set_tests_properties(${name}_thread_tests PROPERTIES LABELS "threads" ENVIRONMENT "BELVARENNE_BACKEND=headless")
    endif()
  endforeach()
endfunction()

# Every .cpp file in DIR is the main() of one program named after the file.
function(belv_programs dir)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB mains CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  foreach(m IN LISTS mains)
    get_filename_component(name ${m} NAME_WE)
    add_executable(${name} ${m})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  endforeach()
endfunction()
