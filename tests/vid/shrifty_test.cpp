// Свои шрифты окон на настоящем fontconfig и Tk: роли, запасные семейства,
// подброшенная временная папка, кэш папки до правил.
#include "vid/stend_vida.h"
// fontconfig после Xlib-стенда.
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;
using lad::test::StendVida;
namespace vid = lad::vid;

fs::path vremennaya(const std::string& imya) {
    const char* t = std::getenv("LAD_TEST_TMP");
    fs::path p = fs::path(t ? t : "/tmp") / ("vid_" + imya + "_" + std::to_string(getpid()));
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

// Файлы, что процесс добавил в fontconfig сам.
std::vector<std::string> svoi_fayly() {
    std::vector<std::string> r;
    FcFontSet* fs = FcConfigGetFonts(nullptr, FcSetApplication);
    for (int i = 0; fs && i < fs->nfont; ++i) {
        FcChar8* f = nullptr;
        if (FcPatternGetString(fs->fonts[i], FC_FILE, 0, &f) == FcResultMatch)
            r.push_back(reinterpret_cast<char*>(f));
    }
    return r;
}

std::string semeystvo(lad::ui::Tk& tk, const std::string& rol) {
    return tk.call({"font", "actual", vid::shrift(rol), "-family"});
}
std::string ves(lad::ui::Tk& tk, const std::string& rol) {
    return tk.call({"font", "actual", vid::shrift(rol), "-weight"});
}
int shirina(lad::ui::Tk& tk, const std::string& rol, const std::string& text) {
    return std::atoi(tk.call({"font", "measure", vid::shrift(rol), text}).c_str());
}

const std::string FRAZA = "Съешь же ещё этих мягких французских булок, да выпей чаю";

TEST(Shrifty, SvoiShriftyPoRolyamDazheKogdaPapkaUzheVKesheFontconfig) {
    // Копия папки шрифтов, заранее записанная в кэш fontconfig (без правил).
    fs::path papka = vremennaya("kesh");
    for (const auto& e : fs::directory_iterator(lad::test::papka_programmy() / "shrifty"))
        fs::copy_file(e.path(), papka / e.path().filename());
    ASSERT_EQ(std::system(("fc-cache -f '" + papka.string() + "' >/dev/null 2>&1").c_str()), 0);

    StendVida s(96, papka);
    vid::nastroit(*s.tk);
    auto sem = vid::semeystva();
    EXPECT_TRUE(sem.sans);
    EXPECT_TRUE(sem.display);
    EXPECT_TRUE(sem.mono);
    EXPECT_EQ(semeystvo(*s.tk, "tekst"), "IBM Plex Sans");
    EXPECT_EQ(semeystvo(*s.tk, "knopka"), "IBM Plex Sans Medium");
    EXPECT_EQ(semeystvo(*s.tk, "podzag"), "IBM Plex Sans SemiBold");
    EXPECT_EQ(semeystvo(*s.tk, "kod"), "IBM Plex Mono Medium");
    EXPECT_EQ(semeystvo(*s.tk, "zagolovok"), "Unbounded SemiBold");
    // Текст — начертанием Regular: у́же, чем Medium того же кегля (без правил
    // «IBM Plex Sans» обычной насыщенности выходило в Medium, ширины равны).
    EXPECT_LT(shirina(*s.tk, "tekst", FRAZA), shirina(*s.tk, "knopka", FRAZA));
    // Зарегистрированы ровно пять файлов — из своей папки.
    auto svoi = svoi_fayly();
    EXPECT_EQ(svoi.size(), 5u);
    for (const auto& f : svoi) EXPECT_EQ(fs::path(f).parent_path(), papka) << f;
}

TEST(Shrifty, BezFaylovKazhdayaRolNaZapasnom) {
    StendVida s(96, vremennaya("pusto"));
    vid::nastroit(*s.tk);
    auto sem = vid::semeystva();
    EXPECT_FALSE(sem.sans || sem.display || sem.mono);
    struct {
        const char* rol;
        const char* semeystvo;
        const char* ves;
    } tablitsa[] = {
        {"tekst", "DejaVu Sans", "normal"},     {"malyi", "DejaVu Sans", "normal"},
        {"knopka", "DejaVu Sans", "bold"},      {"podzag", "DejaVu Sans", "bold"},
        {"zagolovok", "DejaVu Sans", "bold"},   {"kod", "DejaVu Sans Mono", "normal"},
        {"mono", "DejaVu Sans Mono", "normal"}, {"netakoyroli", "DejaVu Sans", "normal"},
    };
    for (const auto& t : tablitsa) {
        EXPECT_EQ(semeystvo(*s.tk, t.rol), t.semeystvo) << t.rol;
        EXPECT_EQ(ves(*s.tk, t.rol), t.ves) << t.rol;
    }
    // Неизвестная роль — шрифт текста, но своим именем в кэше.
    EXPECT_NE(vid::shrift("netakoyroli"), vid::shrift("tekst"));
    EXPECT_EQ(vid::shrift("netakoyroli"), vid::shrift("netakoyroli"));
    EXPECT_EQ(s.tk->call({"font", "actual", vid::shrift("netakoyroli"), "-size"}),
              s.tk->call({"font", "actual", vid::shrift("tekst"), "-size"}));
}

TEST(Shrifty, PodbroshennayaVremennayaPapkaNeChitaetsyaINePishetsya) {
    // Чужая «Ladoslov-shrifty» в общей временной папке: файл того же имени и
    // размера, новее настоящего.
    fs::path tmp = vremennaya("tmp");
    setenv("TMPDIR", tmp.c_str(), 1);
    fs::path chuzhaya = tmp / "Ladoslov-shrifty";
    fs::create_directories(chuzhaya);
    const fs::path nastoyashchiy = lad::test::papka_programmy() / "shrifty" / "IBMPlexSans_400Regular.ttf";
    const auto razmer = fs::file_size(nastoyashchiy);
    {
        std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(in)), {});
        data.resize(razmer, '\0');
        std::ofstream(chuzhaya / "IBMPlexSans_400Regular.ttf", std::ios::binary) << data;
    }
    const auto vremya = fs::last_write_time(chuzhaya / "IBMPlexSans_400Regular.ttf");

    StendVida s(96);
    vid::nastroit(*s.tk);
    EXPECT_EQ(semeystvo(*s.tk, "tekst"), "IBM Plex Sans");
    for (const auto& f : svoi_fayly())
        EXPECT_EQ(fs::path(f).parent_path(), lad::test::papka_programmy() / "shrifty") << f;
    std::vector<fs::path> tam;
    for (const auto& e : fs::directory_iterator(chuzhaya)) tam.push_back(e.path().filename());
    EXPECT_EQ(tam, std::vector<fs::path>{"IBMPlexSans_400Regular.ttf"});
    EXPECT_EQ(fs::file_size(chuzhaya / "IBMPlexSans_400Regular.ttf"), razmer);
    EXPECT_EQ(fs::last_write_time(chuzhaya / "IBMPlexSans_400Regular.ttf"), vremya);
    std::vector<fs::path> v_tmp;
    for (const auto& e : fs::directory_iterator(tmp)) v_tmp.push_back(e.path().filename());
    EXPECT_EQ(v_tmp, std::vector<fs::path>{"Ladoslov-shrifty"});
}

}  // namespace
