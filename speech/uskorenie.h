// Скорость речи без смены высоты: наложение кадров с поиском похожего места
// (кадр 30 мс, перекрытие — половина, поиск ±5 мс, окно Ханна). Без LibTorch.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace lad::golos_oksana {

using LogFn = std::function<void(const std::string&)>;

// Звук одного канала (отсчёты в шкале 16 бит) в factor раз быстрее: factor
// ближе к 1 чем на 0,02 — пусто (менять нечего); иначе он зажимается в
// 0,5 … 2. Пусто и тогда, когда звук короче кадра. Пик выше 32767 уменьшается
// до 32767.
std::vector<std::int16_t> _uskorit_zvuk(const std::vector<float>& mono, int rate, double factor);

// Ускоряет файл WAV в factor раз. Только 16-битный PCM: каналы сводятся в один
// и результат копируется в каждый; остальные виды WAV не трогаются. Новый звук
// пишется во временный файл рядом и переименовывается: любой сбой оставляет
// файл, каким он был (и пишется в журнал — log, без него общий журнал).
void _uskorit(const std::filesystem::path& wav, double factor, const LogFn& log = {});

}  // namespace lad::golos_oksana
