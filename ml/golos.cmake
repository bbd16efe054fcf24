# Нейросетевой голос: пакет TorchScript с описанием рядом.
lad_library(lad_ml_golos
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/golos.cpp
  DEPS lad_base
  PRIVATE_DEPS lad_ml nlohmann_json::nlohmann_json)
