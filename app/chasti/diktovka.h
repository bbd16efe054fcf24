// Сборка диктовки: клавиатура, буфер обмена программы, доставка текста,
// словарь пользователя, распознавание, определитель речи, предзапись,
// запись, разбор и ожидание команд. Деструктор — порядок остановки.
// Программа и сквозные проверки диктовки собирают её одинаково.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>

#include "app/chasti/sistema.h"
#include "commands/listening.h"
#include "core/services.h"
#include "dictation/delivery.h"
#include "dictation/delivery_bufer.h"
#include "dictation/delivery_klaviatura.h"
#include "dictation/prebuffer.h"
#include "dictation/recognition.h"
#include "dictation/recording.h"
#include "dictation/recording_svyazi.h"
#include "dictation/worker.h"
#include "ml/vad.h"
#include "userdict/userdict.h"

namespace lad {

struct DiktovkaVhod {
    AppServices& app;
    SistemaChasti& sistema;
    // Загрузчик модели и папки распознавания; пусто — Whisper из папки моделей.
    Raspoznavanie::Svyazi raspoznavanie;
    // Папка моделей (определитель речи); пусто — папка моделей программы.
    std::filesystem::path models_dir;
    // Словарь пользователя; пусто — словарь в папке данных.
    std::filesystem::path userdict_path;
    // Занята ли программа работой плитки (ожидание команды не начинается).
    std::function<bool()> zanyata;
    // Чтение вслух: замолчать при записи.
    std::function<void()> stop_speaking;
    // Диктовка с переводом: перевод с языком, услышанным в записи, и чтение
    // перевода голосом; пусто — переводчика нет.
    std::function<std::optional<Perevod>(const Uslyshano&)> perevesti_diktovku;
    std::function<void(const std::string& text, const std::string& lang)> speak;
    // Плавающая панель: нет — пустая; её окно и окно, что было впереди при
    // входе указателя на плитку (0 — нет).
    PanelLink* panel = nullptr;
    std::function<platform::WindowId()> panel_window;
    std::function<platform::WindowId()> panel_prev_foreground;
};

struct DiktovkaChasti {
    DiktovkaChasti() = default;
    DiktovkaChasti(const DiktovkaChasti&) = delete;
    DiktovkaChasti& operator=(const DiktovkaChasti&) = delete;
    ~DiktovkaChasti();

    // Определитель речи; грузится при первой записи, без него запись судит по громкости.
    std::shared_ptr<ml::VoiceDetector> get_vad();

    // Клавиатура, буфер обмена, доставка текста.
    std::unique_ptr<Klaviatura> klaviatura;
    std::unique_ptr<Bufer_> bufer;
    std::unique_ptr<Dostavka> dostavka;

    // Словарь пользователя, распознавание, определитель речи.
    std::unique_ptr<UserDict> userdict;
    std::unique_ptr<Raspoznavanie> raspoznavanie;
    std::filesystem::path vad_file;
    std::shared_ptr<ml::VoiceDetector> vad;
    std::mutex vad_mu;  // загрузка определителя — один раз
    bool vad_failed = false;

    // Предзапись, запись, разбор, ожидание команд.
    std::unique_ptr<Prebuffer> prebuffer;
    std::unique_ptr<ZapisIzPredzapisi> zapis_audio;
    std::unique_ptr<Diktovka> diktovka;
    std::unique_ptr<Razbor> razbor;
    std::unique_ptr<Slushanie> slushanie;
};

std::unique_ptr<DiktovkaChasti> sobrat_diktovku(DiktovkaVhod vhod);

}  // namespace lad
