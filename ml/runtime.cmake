# Нейросетевой исполнитель на LibTorch. Только эта библиотека и её соседи в
# ml/ подключают LibTorch; снаружи ml/ видны заголовки без torch.
find_package(Torch REQUIRED)

# Чтение model.bin без LibTorch: его же проверяет фаззер.
lad_library(lad_ml_bin SOURCES model_bin.cpp)

lad_library(lad_ml
  SOURCES layers.cpp search.cpp threads.cpp
  DEPS lad_ml_bin torch ${CMAKE_DL_LIBS} Threads::Threads)
