# The Windows build's tests, cross-built with MinGW-w64 and run under Wine
# (CMAKE_CROSSCOMPILING_EMULATOR), in a Wine prefix of their own that the
# first test makes and the last one removes. Included at the end of
# tests/CMakeLists.txt, once every test exists.

# A stand-in child for the process tests, beside them in the build folder.
add_executable(stand_in_child windows/stand_in_child.cpp)
target_link_libraries(stand_in_child PRIVATE orvenda_host)

orvenda_test(windows_storage_test cli FOLDER windows)  # the store as the CLI's commands use it
orvenda_test(windows_process_test host FOLDER windows)
add_dependencies(windows_process_test stand_in_child)

# The real orvenda-cli.exe driven through pipes and a console, with Python's
# cryptography as the Fernet peer on the other side.
add_test(NAME windows_cli_test
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/windows/cli_under_wine_test.py
                 ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:orvenda-cli>)
set_tests_properties(windows_cli_test PROPERTIES TIMEOUT 300)

set(wine_prefix ${CMAKE_CURRENT_BINARY_DIR}/wine-prefix)
get_property(windows_tests DIRECTORY PROPERTY TESTS)
add_test(NAME wine_prefix_create
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine_prefix.sh create ${wine_prefix} ${CMAKE_CROSSCOMPILING_EMULATOR})
add_test(NAME wine_prefix_remove COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine_prefix.sh remove ${wine_prefix})
set_tests_properties(wine_prefix_create PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 120)
set_tests_properties(wine_prefix_remove PROPERTIES FIXTURES_CLEANUP wine_prefix)
set_tests_properties(${windows_tests} PROPERTIES
  FIXTURES_REQUIRED wine_prefix
  ENVIRONMENT "WINEPREFIX=${wine_prefix};WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=")
