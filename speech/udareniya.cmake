# Ударения из словаря SQLite и сборка такого словаря.
pkg_check_modules(LAD_SQLITE REQUIRED IMPORTED_TARGET GLOBAL sqlite3)
lad_library(lad_udareniya
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/udareniya.cpp
  DEPS lad_base
  PRIVATE_DEPS lad_text PkgConfig::LAD_SQLITE)
