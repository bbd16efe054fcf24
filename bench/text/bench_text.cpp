// Замеры русского текста: поправки словаря, подготовка к чтению, разбор команд.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "commands/phrases.h"
#include "core/config.h"
#include "core/log.h"
#include "speech/tekst.h"
#include "text/text.h"
#include "userdict/userdict.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Медиана времени одного вызова, мс.
double zamer(int raz, const std::function<void()>& f) {
    f();  // прогрев: шаблоны собираются здесь
    std::vector<double> t;
    for (int i = 0; i < raz; ++i) {
        auto a = Clock::now();
        f();
        t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

std::string slovo(std::mt19937& rng, int min_len = 4, int max_len = 9) {
    static const std::u32string bukvy = U"абвгдеёжзийклмнопрстуфхцчшщыьэюя";
    std::uniform_int_distribution<int> dl(min_len, max_len), b(0, static_cast<int>(bukvy.size()) - 1);
    std::u32string w;
    int n = dl(rng);
    for (int i = 0; i < n; ++i) w += bukvy[b(rng)];
    return lad::text::to_utf8(w);
}

std::string diktovka(std::mt19937& rng, const std::vector<std::string>& slyshit, std::size_t chars) {
    std::string s;
    while (lad::text::length(s) < chars) {
        if (!s.empty()) s += rng() % 8 == 0 ? ", " : " ";
        s += (rng() % 6 == 0 && !slyshit.empty()) ? slyshit[rng() % slyshit.size()] + "у" : slovo(rng);
    }
    return s;
}

std::string smeshannyy_tekst(std::mt19937& rng, std::size_t bytes) {
    static const char* const kuski[] = {
        "## Заголовок раздела\n",
        "Это **важное** предложение про т.е. всё сразу. ",
        "- пункт списка с `кодом` внутри\n",
        "Смотри https://www.youtube.com/watch?v=abc и github.com/user/repo. ",
        "Цена 100₽, скидка 15% до 12:30, версия 1.7.2! ",
        "Привет 👋 как дела? 😀 ",
        "Open the Windows settings and press OK. ",
        "| колонка | другая |\n|---|---|\n| 1 | 2 |\n",
        "> цитата из письма ivan@mail.ru\n",
        "Два шага вперёд и 24 шага назад. ",
        "Обычный длинный текст без всяких особенностей, который просто читается подряд и не кончается. ",
        "\n\n",
    };
    std::string s;
    while (s.size() < bytes) s += kuski[rng() % std::size(kuski)];
    return s;
}

}  // namespace

int main() {
    lad::log_set_observer([](const std::string&) {});
    fs::path dir = fs::temp_directory_path() / ("bench_text_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::mt19937 rng(7);

    // 1. Поправки словаря на диктовке в 500 символов.
    for (int n : {100, 1000}) {
        lad::UserDict d(dir / ("словарь" + std::to_string(n) + ".json"));
        std::vector<std::string> slyshit;
        for (int i = 0; i < n; ++i) {
            std::string h = (i % 10 == 0) ? slovo(rng) + " " + slovo(rng) : slovo(rng);
            slyshit.push_back(h);
        }
        // Запись по одной поправке с сохранением каждой — долго; собираем файл сразу.
        {
            lad::Json j = {{"rules", lad::Json::array()}, {"say_rules", lad::Json::array()}};
            for (const auto& h : slyshit) j["rules"].push_back({h, "Поправка"});
            FILE* f = std::fopen((dir / ("словарь" + std::to_string(n) + ".json")).c_str(), "wb");
            std::string data = j.dump(2);
            std::fwrite(data.data(), 1, data.size(), f);
            std::fclose(f);
            d.load();
        }
        std::string text = diktovka(rng, slyshit, 500);
        std::string out;
        double ms = zamer(200, [&] { out = d.apply(text); });
        std::printf("apply, %4d поправок, %zu символов: %.3f мс (цель < %s мс)\n", n, lad::text::length(text),
                    ms, n == 100 ? "2" : "20");
    }

    // 2. Подготовка 100 КБ смешанного текста к чтению.
    {
        lad::UserDict d(dir / "say.json");
        d.fill_defaults();
        std::string text = smeshannyy_tekst(rng, 100 * 1024);
        std::size_t kuskov = 0;
        double ms = zamer(20, [&] {
            std::string s = d.apply_say(text);
            auto pieces = lad::split_for_tts(s);
            kuskov = 0;
            for (const auto& p : pieces)
                if (lad::text::has_word_char(lad::dlya_golosa(p))) ++kuskov;
        });
        std::printf("apply_say + split_for_tts + dlya_golosa, %zu байт: %.2f мс, кусков %zu (цель < 20 мс)\n",
                    text.size(), ms, kuskov);
        std::string s = d.apply_say(text);
        auto pieces = lad::split_for_tts(s);
        double ms_a = zamer(20, [&] { s = d.apply_say(text); });
        double ms_s = zamer(20, [&] { pieces = lad::split_for_tts(s); });
        double ms_d = zamer(20, [&] {
            for (const auto& p : pieces) lad::dlya_golosa(p);
        });
        double ms_l = zamer(20, [&] {
            for (const auto& p : pieces) lad::latinica_russkimi(lad::numbers_to_words(lad::dlya_golosa(p)));
        });
        std::printf("  из них apply_say %.2f мс, split_for_tts %.2f мс, dlya_golosa по кускам %.2f мс\n",
                    ms_a, ms_s, ms_d);
        std::printf("  местный голос (чистка + числа + латиница) по кускам: %.2f мс\n", ms_l);
    }

    // 3. Разбор голосовой команды.
    {
        auto cfg = std::make_shared<lad::Config>(dir / "config.json");
        cfg->set("svoi_komandy", lad::Json{{"send", {"улетай письмо", "шли"}}, {"listen", {"пиши дальше"}}});
        lad::set_tekushchie_nastroyki(cfg);
        const char* frazy[] = {
            "Отправь сообщения!", "нажми энтр", "отмени вод",    "новые строки",
            "привет как дела",    "ладослов",   "улетай письмо", "ответь маме в телеграм спасибо"};
        for (const char* f : frazy) {
            double ms = zamer(2000, [&] { lad::voice_command(f); });
            std::printf("voice_command(«%s»): %.4f мс (цель < 0.1 мс)\n", f, ms);
        }
        lad::set_tekushchie_nastroyki(nullptr);
    }

    // 4. Похожесть длинных текстов (разговорный режим сравнивает снимки экрана).
    {
        std::string a = smeshannyy_tekst(rng, 4000), b = a;
        b.insert(b.size() / 2, "новое сообщение посередине ");
        std::u32string ua = lad::text::from_utf8(a), ub = lad::text::from_utf8(b);
        double ms = zamer(50, [&] { lad::text::ratio(ua, ub); });
        std::printf("ratio двух текстов по %zu символов: %.3f мс\n", ua.size(), ms);
    }
    fs::remove_all(dir);
    return 0;
}
