// Части программы, которыми владеет контроллер (только для tarvel*.cpp).
#pragma once

#include <memory>

#include "commands/listening.h"
#include "core/hotkeys.h"
#include "core/tarvel.h"
#include "dictation/delivery.h"
#include "dictation/delivery_bufer.h"
#include "dictation/delivery_klaviatura.h"
#include "dictation/prebuffer.h"
#include "dictation/recognition.h"
#include "dictation/recording.h"
#include "dictation/recording_svyazi.h"
#include "dictation/worker.h"
#include "ml/vad.h"
#include "platform/audio_input.h"
#include "platform/clipboard.h"
#include "platform/input.h"
#include "platform/okna_sistemy.h"
#include "platform/pointer.h"
#include "translator/napravlenie.h"
#include "userdict/userdict.h"

namespace lad {

struct Tarvel::Chasti {
    explicit Chasti(Tarvel& t);
    ~Chasti();

    // Система.
    std::unique_ptr<platform::Input> input;
    std::unique_ptr<platform::Clipboard> clipboard;
    std::unique_ptr<platform::OknaSistemy> okna;
    std::shared_ptr<platform::AudioInput> audio;
    std::shared_ptr<platform::Pointer> pointer;

    // Клавиатура, буфер обмена, доставка текста.
    std::unique_ptr<Klaviatura> klaviatura;
    std::unique_ptr<Bufer_> bufer;
    std::unique_ptr<Dostavka> dostavka;

    // Словарь пользователя, распознавание, определитель речи.
    std::unique_ptr<UserDict> userdict;
    std::unique_ptr<Raspoznavanie> raspoznavanie;
    std::shared_ptr<ml::VoiceDetector> vad;
    std::mutex vad_mu;  // загрузка определителя — один раз
    bool vad_failed = false;

    // Предзапись, запись, разбор, ожидание команд.
    std::unique_ptr<Prebuffer> prebuffer;
    std::unique_ptr<ZapisIzPredzapisi> zapis_audio;
    std::unique_ptr<Diktovka> diktovka;
    std::unique_ptr<Razbor> razbor;
    std::unique_ptr<Slushanie> slushanie;

    std::unique_ptr<HotkeyManager> hotkeys;

    // Переводчик: один на программу, создаётся при первом обращении.
    std::unique_ptr<OdinPerevodchik> perevodchik;
};

}  // namespace lad
