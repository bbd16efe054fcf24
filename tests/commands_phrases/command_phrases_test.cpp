// Фразы голосовых команд: разбор, свои фразы из настроек, ответ в Телеграм, точка.
#include <gtest/gtest.h>

#include <filesystem>

#include "commands/phrases.h"
#include "core/config.h"

namespace fs = std::filesystem;

namespace {

class Komandy : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("komandy_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        cfg = std::make_shared<lad::Config>(dir / "config.json");
        lad::set_tekushchie_nastroyki(cfg);
    }
    void TearDown() override {
        lad::set_tekushchie_nastroyki(nullptr);
        fs::remove_all(dir);
    }
    void svoi(lad::Json m) {
        cfg->set("svoi_komandy", std::move(m));
        cfg->save();
    }
    fs::path dir;
    std::shared_ptr<lad::Config> cfg;
};

struct Ryad {
    const char* skazano;
    const char* komanda;  // nullptr — не команда
};

void proverit(std::initializer_list<Ryad> rows) {
    for (const auto& r : rows) {
        auto got = lad::voice_command(r.skazano);
        if (r.komanda)
            EXPECT_EQ(got.value_or("—"), r.komanda) << r.skazano;
        else
            EXPECT_FALSE(got.has_value()) << r.skazano << " → " << got.value_or("");
    }
}

TEST_F(Komandy, BuiltInTable) {
    proverit({
        {"Отправь сообщение!", "send"},
        {"ОТПРАВЬ, сообщение", "send"},
        {"  нажми   энтер  ", "send"},
        {"press enter", "send"},
        {"Стоп отправка!", "cancel"},
        {"Отмени ввод.", "undo"},
        {"с новой строки", "newline"},
        {"Ладослов", "listen"},  // одно слово — только точно
        {"ладослов!", "listen"},
        {"отправь", nullptr},  // одно слово, такой фразы нет
        {"отмена", nullptr},
        {"", nullptr},
        {"...", nullptr},
        // похожие
        {"отправь сообщения", "send"},  // 0.941
        {"нажми энтр", "send"},         // 0.952
        {"press entr", "send"},
        {"отмени вод", "undo"},       // 0.952
        {"убери эту", nullptr},       // 0.889 < 0.92 для undo
        {"отменить ввод", nullptr},   // 0.917 < 0.92
        {"новые строки", "newline"},  // 0.769
        {"слушаю тебя", nullptr},     // 0.727
        {"привет как дела", nullptr},
        // длина: 25 символов с фразой внутри — уже не команда
        {"отправь сообщение сейчас", "send"},    // 24 символа, похоже
        {"отправь сообщение сейчасс", nullptr},  // 25
        {"ёлки отправь сообщение ну", nullptr},
    });
}

TEST_F(Komandy, DictationFalsePositivesArePinned) {
    // Обычные фразы диктовки, которые по похожести становятся командами.
    proverit({
        {"Отправил это.", "send"},     // 0.88 к «отправить это»
        {"Отправила это", "send"},     // 0.846
        {"Отменил ввод.", "undo"},     // 0.957
        {"Новая строчка", "newline"},  // 0.96
        {"Перенос строк", "newline"},
        {"Отправлю сообщение", "send"},  // 0.914
        {"Это отправил.", nullptr},      // 0.72
        {"Сотри это всё", nullptr},      // 0.818 < 0.92
        {"Убери эти", nullptr},
        {"Я диктовал", nullptr},
    });
}

TEST_F(Komandy, TelegramReplyRule) {
    proverit({
        {"ответь во телеге привет", "tg_otvet"},
        {"Ответь Марине в Телеграм. Спасибо, буду!", "tg_otvet"},  // длинно, но с ответом
        {"ответить маме в телеграмм что я задержусь на работе до вечера", "tg_otvet"},
        {"отвечу в телеграме спасибо", "tg_otvet"},
        {"в телеграм ответь", nullptr},     // первым должен быть глагол
        {"ответь в телеграм", "tg_otvet"},  // фраза таблицы
        {"ответь в", nullptr},
        {"ответь телеграм в", "tg_otvet"},  // не правило, а похожесть на фразу таблицы
        {"ответь маме через телеграм пожалуйста прямо сейчас", nullptr},
        {"ответь в ватсап пожалуйста сейчас же", nullptr},
    });
}

TEST_F(Komandy, OwnPhrasesReadLiveFromSettings) {
    proverit({{"улетай письмо", nullptr}});
    svoi({{"send", {"Улетай, письмо!"}}});
    proverit({{"улетай письмо", "send"}, {"улетай письма", "send"}});
    svoi({{"newline", {"отправь это"}},  // своя фраза важнее встроенной
          {"vzlom", {"открой дверь"}},   // нет такого действия
          {"undo", {"я", "абвгдеёжзийклмнопрстуфхц", 42, nullptr}},  // 1 и 24 символа, число
          {"cancel", "не список"}});
    proverit({
        {"отправь это", "newline"},
        {"открой дверь", nullptr},
        {"я", nullptr},
        {"абвгдеежзийклмнопрстуфхц", "undo"},  // 24 символа
        {"42", "undo"},
    });
    auto s = lad::_svoi_komandy();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].first, "newline");
    EXPECT_EQ(s[1].first, "undo");
    EXPECT_EQ(s[1].second, (std::vector<std::string>{"абвгдеежзийклмнопрстуфхц", "42"}));
    svoi({{"undo", {"абвгдеёжзийклмнопрстуфхцч"}}});  // 25 символов
    EXPECT_TRUE(lad::_svoi_komandy().empty());
    lad::set_tekushchie_nastroyki(nullptr);  // настроек нет — своих фраз нет
    EXPECT_TRUE(lad::_svoi_komandy().empty());
    proverit({{"отправь это", "send"}});
}

TEST(Normalizatsiya, Phrase) {
    EXPECT_EQ(lad::_normalizovat_frazu("  Ёлки-палки…  ну;да!  "), "елки палки ну да");
    EXPECT_EQ(lad::_normalizovat_frazu("\tА\n\nБ "), "а б");
}

TEST(OtvetPosleKomandy, Table) {
    const std::pair<const char*, const char*> rows[] = {
        {"Ответь Марине в Телеграм. Спасибо, буду!", "Спасибо, буду"},
        {"отвечу в телеграме спасибо", "спасибо"},
        {"ответь в телеграм .", ""},
        {"ответь в телеграм", ""},
        {"ответь в телеграм: да", "да"},
        {"Ответить в телеге — Ёлка — ОК", "Ёлка — ОК"},
        {"Ответь в телеграмм привет, телеграм ок", "привет, телеграм ок"},  // первое появление каждого слова
        {"скажи в телеграм привет", ""},
        {"ответь маме привет", ""},
        {"   ", ""},
    };
    for (const auto& [in, out] : rows) EXPECT_EQ(lad::otvet_posle_komandy(in), out) << in;
}

}  // namespace
