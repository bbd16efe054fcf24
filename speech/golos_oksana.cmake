# Скорость речи без смены высоты (без LibTorch).
lad_library(lad_uskorenie SOURCES ${CMAKE_CURRENT_LIST_DIR}/uskorenie.cpp DEPS lad_wav lad_base)

# Местный голос: пакет TorchScript, ударения из словаря, скорость.
lad_library(lad_golos_oksana
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/golos_oksana.cpp
  DEPS lad_uskorenie lad_base
  PRIVATE_DEPS lad_ml_golos lad_udareniya lad_wav lad_text)
