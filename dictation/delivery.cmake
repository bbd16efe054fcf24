# Доставка текста в окно с фокусом, клавиатура и буфер обмена программы:
# lad_delivery.
lad_library(lad_delivery
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/delivery.cpp
    ${CMAKE_CURRENT_LIST_DIR}/delivery_bufer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/delivery_klaviatura.cpp
  DEPS lad_text lad_base Threads::Threads)
