// Профиль исполнителя по операциям: время каждой операции LibTorch и наших
// ядер (RECORD_FUNCTION), как его видит вызывающий поток. Операции верхнего
// уровня складываются в полное время; вложенные (глубина 1: умножения и
// softmax внутри внимания и т. п.) показываются отдельно — по доле, которую
// считает сам вызывающий поток. Заголовок без LibTorch: для замеров вне ml/.
#pragma once

#include <string>
#include <vector>

namespace lad::ml {

struct OpTime {
    std::string name;  // "aten::gelu"; вложенные — "родитель > операция"
    double ms = 0;     // сумма времени за замер
    long calls = 0;
    bool nested = false;
};

// Пока объект жив, операции на потоке, создавшем его, замеряются (с нуля). Один на процесс.
class OpProfile {
  public:
    OpProfile();
    ~OpProfile();
    OpProfile(const OpProfile&) = delete;
    OpProfile& operator=(const OpProfile&) = delete;

    // Накопленное с начала (или с прошлого reset), по убыванию времени.
    std::vector<OpTime> take() const;
    void reset();

  private:
    unsigned long long handle_ = 0;
};

}  // namespace lad::ml
