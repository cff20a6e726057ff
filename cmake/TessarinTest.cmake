# tessarin_add_test(NAME SOURCES src... LIBS lib... [ENVIRONMENT VAR=value...])
# One GoogleTest program; every test in it becomes a CTest test.
find_package(GTest REQUIRED)
include(GoogleTest)

function(tessarin_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENVIRONMENT" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest GTest::gtest_main)
    # The environment goes through env(1) as the tests' launcher: gtest_discover_tests would
    # split an ENVIRONMENT property of several entries into bogus property names.
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR
                          "/usr/bin/env;QT_QPA_PLATFORM=offscreen;${ARG_ENVIRONMENT}")
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60)
endfunction()
