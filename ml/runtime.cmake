# Нейросетевой исполнитель на LibTorch. Только эта библиотека и её соседи в
# ml/ подключают LibTorch; снаружи ml/ видны заголовки без torch
# (model_bin.h, threads.h, vad.h, whisper.h, bpe.h; wav.h — своя библиотека lad_wav без torch).
find_package(Torch REQUIRED GLOBAL)
pkg_check_modules(LAD_PCRE2_8 REQUIRED IMPORTED_TARGET libpcre2-8)
find_package(ZLIB REQUIRED)
# at::parallel_for разворачивается в нашем коде: без OpenMP он тихо идёт в одном потоке.
find_package(OpenMP REQUIRED)

# Чтение model.bin без LibTorch: его же проверяет фаззер.
lad_library(lad_ml_bin SOURCES model_bin.cpp)

lad_library(lad_ml
  SOURCES layers.cpp kernels.cpp kernels_attention.cpp kernels_encoder.cpp kernels_step.cpp op_profile.cpp search.cpp threads.cpp bpe.cpp vad.cpp vad_spans.cpp whisper.cpp
  DEPS lad_ml_bin lad_wav lad_base torch ${CMAKE_DL_LIBS} Threads::Threads
  PRIVATE_DEPS PkgConfig::LAD_PCRE2_8 ZLIB::ZLIB nlohmann_json::nlohmann_json OpenMP::OpenMP_CXX)

# Фаззер читателя model.bin — только clang (-fsanitize=fuzzer), по выбору:
#   CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DLAD_FUZZ=ON -DLAD_ONLY=ml -DLAD_TESTS=OFF -DLAD_BENCH=OFF
#   ninja -C build/fuzz fuzz_model_bin
#   build/fuzz/ml/fuzz_model_bin -max_total_time=60 КОРПУС  (затравка: tests/ml/data/fuzz_seed_model.bin)
option(LAD_FUZZ "Собирать фаззеры" OFF)
if(LAD_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_executable(fuzz_model_bin fuzz_model_bin.cpp model_bin.cpp)
  target_include_directories(fuzz_model_bin PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(fuzz_model_bin PRIVATE -fsanitize=fuzzer,address,undefined -g -O1)
  target_link_options(fuzz_model_bin PRIVATE -fsanitize=fuzzer,address,undefined)
endif()
