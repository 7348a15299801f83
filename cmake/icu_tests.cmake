# ICU serves only as the reference for the lower-case mapping tests; the connector never links it.
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc)
target_link_libraries(quorvane_tests PRIVATE PkgConfig::ICU)
