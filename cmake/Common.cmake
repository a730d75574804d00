# Shared build settings and helpers for every component.

add_compile_options(-Wall -Wextra)

if(DS_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "DS_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  if(DS_SANITIZE OR DS_TSAN)
    message(FATAL_ERROR "DS_FUZZ brings its own sanitizers; leave DS_SANITIZE and DS_TSAN off")
  endif()
  # Coverage for libFuzzer everywhere; only the fuzz targets link its driver.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(DS_SANITIZE AND DS_TSAN)
  message(FATAL_ERROR "DS_SANITIZE and DS_TSAN exclude each other")
endif()
if(DS_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(DS_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

find_package(Threads REQUIRED)
# Header-only helpers of every component's tests (testing/support): a fresh
# folder per test, and skips for lack of what the test machine is meant to
# have. ds_add_test links it, and so does ds_add_bench (benchmarks set up
# their networks with the tests' helpers).
add_library(test_support INTERFACE)
target_include_directories(test_support INTERFACE ${PROJECT_SOURCE_DIR}/testing/support/include)
if(DS_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
  target_link_libraries(test_support INTERFACE GTest::gtest)
  # Every test program's own names for what the machine shares
  # (testing/support/src/test_environment.cpp).
  add_library(ds_test_environment OBJECT ${PROJECT_SOURCE_DIR}/testing/support/src/test_environment.cpp)
  target_include_directories(ds_test_environment PRIVATE ${PROJECT_SOURCE_DIR}/testing/support/include)
endif()

# The launcher that runs a test on an X server of its own
# (testing/display), and the software GL driver's threads per context there.
set(DS_PRIVATE_DISPLAY_DIR ${PROJECT_BINARY_DIR}/testing/display)
set(DS_PRIVATE_DISPLAY ${DS_PRIVATE_DISPLAY_DIR}/ds-private-display)
set(DS_GL_THREADS 2)

# ds_display_tests(<target> <properties-variable>)
# The cases of test program <target> each run on an X server of their own:
# they map windows, read the screen back and move the pointer beside any
# other test. The variable named gets the test properties that limit the
# software GL driver's threads and count each case as that many of ctest's
# jobs: its drawing takes those threads beside the test's own, and a GUI
# test process under the sanitizers holds 0.5 to 1 GB, so that a run with
# `-j $(nproc)` keeps half as many of them at once.
function(ds_display_tests target props)
  set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR ${DS_PRIVATE_DISPLAY})
  add_dependencies(${target} ds_private_display)
  set(_p ${${props}})
  if(NOT "PROCESSORS" IN_LIST _p)
    list(APPEND _p PROCESSORS ${DS_GL_THREADS})
  endif()
  list(APPEND _p ENVIRONMENT LP_NUM_THREADS=${DS_GL_THREADS})
  set(${props} ${_p} PARENT_SCOPE)
endfunction()

# ds_add_test(<name> LABEL <label> SOURCES <files...> [LIBS <targets...>] [SERIAL] [OWN_PIDS]
#             [DISPLAY] [LOCK <resource>] [PROCESSORS <n>])
# One GoogleTest executable, its cases discovered and labelled with the
# component's folder name so that `ctest -L <label>` runs one component.
# SERIAL cases run with no other test beside them (real-time checks); LOCK
# cases never beside another test holding the same resource. DISPLAY: each
# case on an X server of its own (ds_display_tests). PROCESSORS: the cores
# each case keeps busy, so that `ctest -j` counts them as that many of its
# jobs.
# Cases named <Suite>.OtherProcess are the peer half of another case, which
# starts them in a process of their own: they are not tests by themselves.
function(ds_add_test name)
  if(NOT DS_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "SERIAL;OWN_PIDS;DISPLAY" "LABEL;WORKING_DIRECTORY;LOCK;PROCESSORS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  # OWN_PIDS: the tests run in a PID namespace of their own (as root), for
  # tests whose scans of the machine's processes must not see other runs.
  if(T_OWN_PIDS)
    set(_main ds_pidns_gtest_main)
  else()
    set(_main GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} test_support ds_test_environment GTest::gtest GTest::gmock ${_main}
    Threads::Threads)
  if(NOT T_WORKING_DIRECTORY)
    set(T_WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  set(_props LABELS ${T_LABEL})
  if(T_SERIAL)
    list(APPEND _props RUN_SERIAL TRUE)
  endif()
  if(T_LOCK)
    list(APPEND _props RESOURCE_LOCK ${T_LOCK})
  endif()
  if(T_PROCESSORS)
    list(APPEND _props PROCESSORS ${T_PROCESSORS})
  endif()
  if(T_DISPLAY)
    ds_display_tests(${name} _props)
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${T_WORKING_DIRECTORY}
    TEST_FILTER "-*.OtherProcess"
    PROPERTIES ${_props}
    DISCOVERY_TIMEOUT 60)
endfunction()

# ds_add_bench(<name> SOURCES <files...> [LIBS <targets...>])
function(ds_add_bench name)
  if(NOT DS_BENCH)
    return()
  endif()
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} test_support benchmark::benchmark benchmark::benchmark_main
                        Threads::Threads)
  # Setup shared by several components' benchmarks.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/bench/support)
endfunction()
