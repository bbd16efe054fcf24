# Модель перевода NLLB-200 на слоях исполнителя.
lad_library(lad_nllb
  SOURCES nllb.cpp
  DEPS lad_ml_bin
  PRIVATE_DEPS lad_ml lad_base nlohmann_json::nlohmann_json)
