// Ударения из настоящих файлов SQLite, собранных кодом ladoslov-udareniya.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/log.h"
#include "speech/udareniya.h"
#include "udareniya/proverochnyy_slovar.h"

namespace fs = std::filesystem;
using namespace lad;

namespace {

struct Zhurnal {
    std::mutex mu;
    std::vector<std::string> lines;
    Zhurnal() {
        log_set_observer([this](const std::string& l) {
            std::lock_guard lock(mu);
            lines.push_back(l);
        });
    }
    ~Zhurnal() { log_set_observer({}); }
    std::size_t count(const std::string& s) {
        std::lock_guard lock(mu);
        return std::size_t(std::count(lines.begin(), lines.end(), s));
    }
};

// Один и тот же поток для нескольких заданий подряд.
class Potok {
  public:
    Potok() : t_([this] { krutit(); }) {}
    ~Potok() {
        {
            std::lock_guard lock(mu_);
            stop_ = true;
        }
        cv_.notify_all();
        t_.join();
    }
    template <class F>
    auto sdelat(F f) {
        auto task = std::make_shared<std::packaged_task<decltype(f())()>>(std::move(f));
        auto fut = task->get_future();
        {
            std::lock_guard lock(mu_);
            q_.push_back([task] { (*task)(); });
        }
        cv_.notify_all();
        return fut.get();
    }

  private:
    void krutit() {
        std::unique_lock lock(mu_);
        for (;;) {
            cv_.wait(lock, [&] { return stop_ || !q_.empty(); });
            if (q_.empty()) return;
            auto job = std::move(q_.front());
            q_.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> q_;
    bool stop_ = false;
    std::thread t_;
};

}  // namespace

TEST(Udareniya, ProcessMarksKnownWordsAndLeavesTheRest) {
    test::VremPapka d;
    const auto db = d.p / "udareniya.db";
    test::zapisat_slovar(db);
    Udareniya u(db);
    std::vector<std::string> zaprosy;
    u.set_sled([&](const std::string& sql) { zaprosy.push_back(sql); });
    struct Sluchay {
        const char* text;
        const char* ozhidaem;
        std::size_t zaprosov;
    } cases[] = {
        {"Москва — столица.", "Москв+а — стол+ица.", 4},
        {"москва", "москв+а", 2},
        {"МОЛОКО", "Молок+о", 2},  // заглавная только первая, остальное как в словаре
        {"Утро и осень", "+Утро и +осень", 4},  // заглавная — на букве после «+»
        {"замок замки Города", "замок замки Города", 3},  // омографы: без знака, slova не ищется
        {"дом кот сто в и", "дом кот сто в и", 0},  // одна гласная — не ищется
        {"молок+о и мол+око, +молоко", "молок+о и мол+око, +молоко", 0},  // ударение уже есть
        {"Moskva 2024 молоко1мама", "Moskva 2024 молок+о1м+ама", 4},  // латиница и цифры не трогаются
        {"неизвестное слово лиса", "неизвестное слово лис+а", 6},
        {"ёлка ещё", "+ёлка ещ+ё", 4},
        {"", "", 0},
    };
    for (const auto& c : cases) {
        zaprosy.clear();
        EXPECT_EQ(u.process(c.text), c.ozhidaem) << c.text;
        EXPECT_EQ(zaprosy.size(), c.zaprosov) << c.text;
    }
    zaprosy.clear();
    u.process("Молоко");
    ASSERT_EQ(zaprosy.size(), 2u);
    EXPECT_EQ(zaprosy[0], "SELECT 1 FROM omografy WHERE s = 'молоко'");
    EXPECT_EQ(zaprosy[1], "SELECT u FROM slova WHERE s = 'молоко'");
}

TEST(Udareniya, ListBuildsBothTablesAndSkipsJunk) {
    test::VremPapka d;
    const auto db = d.p / "s.db";
    std::istringstream in(
        "# заметка\r\n\r\nДОРОГА\tдор+ога\r\nз+амок|зам+ок|з+амок\nпусто\t\n\tвод+а\nрека\tрек+а|рек+а\n");
    auto itog = sobrat_udareniya(in, db);
    EXPECT_EQ(itog.slova, 3u);  // дорога, вода (слово из формы), река (одинаковые формы)
    EXPECT_EQ(itog.omografy, 1u);
    EXPECT_EQ(itog.propushcheno, 1u);
    EXPECT_FALSE(fs::exists(d.p / "s.db.tmp"));
    Udareniya u(db);
    EXPECT_EQ(u.process("Дорога, вода, река, замок"), "Дор+ога, вод+а, рек+а, замок");
}

TEST(Udareniya, OpensReadOnlyByUriWithAnyPath) {
    test::VremPapka d;
    const auto db = d.p / "сло варь?#%&=.db";
    test::zapisat_slovar(db);
    EXPECT_EQ(uri_slovarya("/a b/ё?.db"), "file:/a%20b/%D1%91%3F.db?mode=ro&immutable=1");
    auto before = fs::last_write_time(db);
    Udareniya u(db);
    EXPECT_EQ(u.process("молоко"), "молок+о");
    EXPECT_EQ(fs::last_write_time(db), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(d.p), fs::directory_iterator()),
              1);  // ни журнала, ни -wal

    Udareniya net(d.p / "нет.db");
    EXPECT_THROW(net.process("молоко"), std::runtime_error);
    EXPECT_FALSE(fs::exists(d.p / "нет.db"));
    EXPECT_EQ(net.process("кот"), "кот");  // без поиска словарь не нужен
}

TEST(Udareniya, FileWithoutIndexIsLoggedOnceAndStillUsed) {
    test::VremPapka d;
    const auto db = d.p / "bez.db";
    sqlite3* s = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &s), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(s,
                           "CREATE TABLE slova(s TEXT, u TEXT); CREATE TABLE omografy(s TEXT, varianty TEXT);"
                           "INSERT INTO slova VALUES('молоко','молок+о');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(s);
    Zhurnal zh;
    Udareniya u(db);
    std::vector<std::thread> ts;
    for (int i = 0; i < 3; ++i) ts.emplace_back([&] { EXPECT_EQ(u.process("Молоко"), "Молок+о"); });
    for (auto& t : ts) t.join();
    EXPECT_EQ(zh.count("Словарь ударений без индекса — каждое слово ищется перебором"), 1u);

    Udareniya s_indeksom(d.p / "s.db");
    test::zapisat_slovar(d.p / "s.db");
    s_indeksom.process("молоко");
    EXPECT_EQ(zh.count("Словарь ударений без индекса — каждое слово ищется перебором"), 1u);
}

TEST(Udareniya, ConnectionsBelongToTheDictionaryNotToItsAddress) {
    test::VremPapka d;
    test::zapisat_slovar(d.p / "a.db");
    test::zapisat_slovar(d.p / "b.db", "молоко\tмол+око\n");
    Potok potok;
    alignas(Udareniya) unsigned char mesto[sizeof(Udareniya)];
    auto* a = new (mesto) Udareniya(d.p / "a.db");
    EXPECT_EQ(potok.sdelat([&] { return a->process("молоко"); }), "молок+о");
    a->~Udareniya();
    auto* b = new (mesto) Udareniya(d.p / "b.db");  // тот же адрес, другой словарь
    EXPECT_EQ(potok.sdelat([&] { return b->process("молоко"); }), "мол+око");
    b->~Udareniya();
}

TEST(Udareniya, FourThreadsGetTheSingleThreadResults) {
    test::VremPapka d;
    const auto db = d.p / "udareniya.db";
    test::zapisat_slovar(db);
    Udareniya u(db);
    const std::vector<std::string> texts = {
        "Москва — столица, молоко и замок.",        "Утро. Погода хорошо!", "Мама читать книга, папа писать.",
        "Сегодня звонит человек, завтра — работа.", "Дом, кот и сто окно.", "Спасибо, пожалуйста, привет!",
    };
    std::vector<std::string> etalon;
    for (const auto& t : texts) etalon.push_back(u.process(t));
    std::atomic<int> oshibok{0};
    std::vector<std::thread> ts;
    for (int k = 0; k < 4; ++k)
        ts.emplace_back([&, k] {
            for (int i = 0; i < 1000; ++i) {
                std::size_t n = std::size_t(i + k) % texts.size();
                try {
                    if (u.process(texts[n]) != etalon[n]) ++oshibok;
                } catch (const std::exception& e) {
                    ADD_FAILURE() << e.what();
                    ++oshibok;
                }
            }
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(oshibok, 0);
    EXPECT_EQ(etalon[0], "Москв+а — стол+ица, молок+о и замок.");
}
