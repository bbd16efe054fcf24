# lad_library(NAME SOURCES ... [DEPS ...]) — библиотека подсистемы; заголовки
# подключаются как "папка/файл.h" от корня исходников.
function(lad_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
endfunction()

# Во сколько раз длиннее сроки тестов (TIMEOUT): под санитайзерами всё идёт
# в разы медленнее (scripts/test-sanitize задаёт своё значение).
set(LAD_TEST_TIMEOUT_FACTOR 1 CACHE STRING "Множитель сроков тестов")

# lad_test(NAME SOURCES ... [DEPS ...] [LABELS ...] [LOCKS ...] [SERIAL]) — тест GoogleTest.
# Тесты запускаются через scripts/test-env (Xvfb, свой D-Bus, свой PulseAudio).
function(lad_test name)
  cmake_parse_arguments(A "SERIAL" "TIMEOUT" "SOURCES;DEPS;LABELS;LOCKS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  # Своя временная папка процесса, удаляемая при выходе (tests/vremennaya_papka.cpp).
  if(NOT TARGET lad_test_vremennaya_papka)
    add_library(lad_test_vremennaya_papka OBJECT ${CMAKE_SOURCE_DIR}/tests/vremennaya_papka.cpp)
  endif()
  target_link_libraries(${name} PRIVATE ${A_DEPS} lad_test_vremennaya_papka GTest::gtest GTest::gtest_main
                                        GTest::gmock Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    LAD_SHARED_MODELS="${LAD_SHARED_MODELS}"
    LAD_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    LAD_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  math(EXPR A_TIMEOUT "${A_TIMEOUT} * ${LAD_TEST_TIMEOUT_FACTOR}")
  # SERIAL — при тесте другие не идут: звук в реальном времени через
  # виртуальный микрофон теряет куски, когда машина занята.
  set(props TIMEOUT ${A_TIMEOUT})
  if(A_LABELS)
    list(APPEND props LABELS "${A_LABELS}")
  endif()
  if(A_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  # LOCKS — общие ресурсы прогона: «x_vvod» (клавиатура, мышь, фокус общего
  # Xvfb) и «mikrofon» (виртуальный микрофон). Тесты с одним замком идут по одному.
  if(A_LOCKS)
    list(APPEND props RESOURCE_LOCK "${A_LOCKS}")
  endif()
  # Список тестов спрашивается перед прогоном; под санитайзерами и на занятой
  # машине запуск с LibTorch дольше пяти секунд по умолчанию.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES ${props})
endfunction()

# lad_bench(NAME SOURCES ... [DEPS ...]) — замер; печатает свои цифры.
function(lad_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${A_DEPS} Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    LAD_SHARED_MODELS="${LAD_SHARED_MODELS}" LAD_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endfunction()

# Подпапки с CMakeLists.txt, по алфавиту; LAD_ONLY сужает выбор.
function(lad_add_subfolders)
  file(GLOB dirs LIST_DIRECTORIES true CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT dirs)
  foreach(d IN LISTS dirs)
    if(IS_DIRECTORY "${d}" AND EXISTS "${d}/CMakeLists.txt")
      get_filename_component(name "${d}" NAME)
      if(LAD_ONLY AND NOT name IN_LIST LAD_ONLY)
        continue()
      endif()
      add_subdirectory(${d})
    endif()
  endforeach()
endfunction()

# Библиотеки папки, описанные её файлами *.cmake.
macro(lad_include_parts)
  file(GLOB lad_parts CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cmake")
  list(SORT lad_parts)
  foreach(f IN LISTS lad_parts)
    include(${f})
  endforeach()
endmacro()

# lad_chast(NAME SOURCES ... [DEPS ...]) — сборка одной части программы
# (app/chasti/NAME.cmake): библиотека lad_chast_NAME. Контроллер lad_tarvel
# подключает все такие библиотеки сам.
function(lad_chast name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  lad_library(lad_chast_${name} SOURCES ${A_SOURCES} DEPS ${A_DEPS})
  set_property(GLOBAL APPEND PROPERTY LAD_CHASTI lad_chast_${name})
endfunction()
