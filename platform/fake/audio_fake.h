// Подделка входа звука для тестов логики: блоки берутся из памяти (функция
// «что в блоке n потока k»), открытия и запуски можно заставить падать.
//
// С часами каждый запущенный поток отдаёт блоки из своего потока, выдерживая
// длительность блока по этим часам (часы тестов могут идти быстрее). Без
// часов блоки отдаёт только pump() в потоке теста — полностью предсказуемо.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/clock.h"
#include "platform/audio_input.h"

namespace lad::platform {

class FakeAudioInput final : public AudioInput {
  public:
    // Содержимое блока block_no потока stream_no (потоки нумеруются по
    // порядку открытия с нуля). Длина блока — block_samples().
    using Source = std::function<std::vector<float>(int stream_no, std::uint64_t block_no)>;

    explicit FakeAudioInput(std::shared_ptr<Clock> clock = nullptr);
    ~FakeAudioInput() override;

    // Блоки из списка по порядку, после конца — тишина (точные нули).
    static Source from_blocks(std::vector<std::vector<float>> blocks);
    // Каждый блок — постоянное значение (0 — мёртвый микрофон).
    static Source constant(float value);

    void set_source(Source s);
    void set_name(std::string name);
    // Следующие count открытий падают с текстом text.
    void fail_opens(int count, std::string text);

    // Отдать n блоков каждому запущенному потоку (в этом потоке).
    void pump(int n = 1);

    int opens() const;           // сколько раз успешно открывали
    int open_streams() const;    // сколько потоков открыто сейчас
    int active_streams() const;  // сколько из них запущено
    int refreshes() const;       // сколько раз перечитывали устройства
    std::size_t block_samples(const AudioInputOptions& o) const {
        return o.frames_per_block ? o.frames_per_block : 1600;
    }

    std::unique_ptr<AudioInputStream> open_input(const AudioInputOptions& options,
                                                 AudioBlockCallback on_block) override;
    std::string default_input_name() override;
    bool refresh_devices() override;

    struct Impl;

  private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace lad::platform
