// ladoslov-speak как его запускает пользователь: пакет, сохранённый Python,
// и сломанные пакеты.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "core/fayly.h"
#include "golos/poddelka_golosa.h"
#include "ml/golos.h"

namespace fs = std::filesystem;
using namespace lad;

namespace {

const fs::path SPEAK = fs::path(LAD_BINARY_DIR) / "tools/speak/ladoslov-speak";
const fs::path PYTHON_PAKET = fs::path(LAD_SOURCE_DIR) / "tests/golos/data/python";

struct Itog {
    int kod = -1;
    std::string oshibki;
};

Itog zapustit(const test::VremPapka& d, const fs::path& papka, const std::string& text,
              const std::string& args) {
    write_file_atomic(d.p / "vhod.txt", text);
    const std::string cmd = "'" + SPEAK.string() + "' '" + papka.string() + "' '" +
                            (d.p / "out.wav").string() + "' " + args + " < '" + (d.p / "vhod.txt").string() +
                            "' 2> '" + (d.p / "err.txt").string() + "'";
    int st = std::system(cmd.c_str());
    return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, read_file(d.p / "err.txt")};
}

}  // namespace

TEST(Speak, PythonSavedPackSpeaksWithStressAndSpeaker) {
    test::VremPapka d;
    test::zapisat_slovar(d.p / "u.db");
    auto r = zapustit(d, PYTHON_PAKET, "Молоко и замок.\n",
                      "--speaker ru_roman --stress '" + (d.p / "u.db").string() + "'");
    ASSERT_EQ(r.kod, 0) << r.oshibki;
    EXPECT_NE(r.oshibki.find("Голос Оксана загружен\n"), std::string::npos) << r.oshibki;
    auto u = test::rasslyshat(d.p / "out.wav");
    EXPECT_EQ(u.text, "молок+о и замок.");
    EXPECT_NEAR(u.amplituda, test::amplituda_diktora(6), 0.01);

    r = zapustit(d, PYTHON_PAKET, "Молоко и замок.", "--rate -50");
    ASSERT_EQ(r.kod, 0) << r.oshibki;
    EXPECT_NEAR(double(ml::read_wav_pcm16(d.p / "out.wav")->frames()), 15 * 1920 * 2,
                15 * 1920 * 0.05);  // без словаря: 15 символов
}

TEST(Speak, BrokenPackUnknownSpeakerOrEmptyTextExitWithRussianError) {
    test::VremPapka d, slomannyy, pusto;
    auto jit = test::zapisat_poddelku(slomannyy.p);
    write_file_atomic(jit, read_file(jit).substr(0, 100));
    struct Sluchay {
        fs::path papka;
        const char* text;
        std::string args;
        const char* oshibka;
    } cases[] = {
        {slomannyy.p, "да", "", "Ошибка: голос Оксана недоступен"},
        {slomannyy.p, "да", "", "Голос Оксана не загрузился, работаю прежним: модуль голоса не загрузился"},
        {PYTHON_PAKET, "да", "--speaker ru_nikto", "Ошибка: в голосе нет диктора ru_nikto"},
        {PYTHON_PAKET, " \n ", "", "Ошибка: пустой текст"},
        {PYTHON_PAKET, "😀", "", "Ошибка: после чистки текста не осталось"},
        {pusto.p, "да", "", "нет голоса (нужны v5_cis_base.jit и v5_cis_base.json)"},
        {PYTHON_PAKET, "да", "--stress /net/takogo.db", "Ошибка: нет словаря ударений /net/takogo.db"},
    };
    for (const auto& c : cases) {
        auto r = zapustit(d, c.papka, c.text, c.args);
        EXPECT_EQ(r.kod, 1) << c.oshibka;
        EXPECT_NE(r.oshibki.find(c.oshibka), std::string::npos) << r.oshibki;
    }
}
