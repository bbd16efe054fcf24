#include "ui/vid/vidzhet.h"

#include <map>

namespace lad::vid {
namespace {

// Объекты, чьи виджеты ещё живы: держатся здесь до <Destroy>.
std::map<const Vidzhet*, std::shared_ptr<Vidzhet>>& zhivye() {
    static std::map<const Vidzhet*, std::shared_ptr<Vidzhet>> m;
    return m;
}

}  // namespace

Vidzhet::Vidzhet(ui::Tk& tk, std::string put) : tk_(tk), put_(std::move(put)) {}

Vidzhet::~Vidzhet() = default;

std::size_t Vidzhet::zhivyh() {
    return zhivye().size();
}

std::string Vidzhet::komanda(Obrabotchik fn) {
    std::weak_ptr<Vidzhet> slab = weak_from_this();
    std::string imya = tk_.command(
        [slab, fn = std::move(fn)](const std::vector<std::string>& a) -> std::string {
            auto v = slab.lock();
            if (!v || !v->zhiv_) return "";
            return fn(*v, a);
        },
        "lad_vid");
    komandy_.push_back(imya);
    return imya;
}

void Vidzhet::privyazat(const std::string& kuda, const std::string& sobytie,
                        std::function<void(Vidzhet&, const std::vector<std::string>&)> fn,
                        const std::string& polya, bool break_) {
    std::string cmd = komanda([fn = std::move(fn)](Vidzhet& v, const std::vector<std::string>& a) {
        fn(v, a);
        return std::string();
    });
    // Сценарий — постоянный текст программы: имя команды и поля %, которые
    // Tk подставляет отдельными словами.
    std::string script = cmd + (polya.empty() ? "" : " " + polya);
    if (break_) script += "; break";
    tk_.call({"bind", kuda, sobytie, script});
}

void Vidzhet::sled(const std::string& peremennaya, std::function<void(Vidzhet&)> fn) {
    std::string cmd = komanda([fn = std::move(fn)](Vidzhet& v, const std::vector<std::string>&) {
        fn(v);
        return std::string();
    });
    tk_.call({"trace", "add", "variable", peremennaya, "write", cmd});
    sledy_.emplace_back(peremennaya, cmd);
}

void Vidzhet::posle(int ms, std::function<void(Vidzhet&)> fn) {
    std::weak_ptr<Vidzhet> slab = weak_from_this();
    std::weak_ptr<void> zhizn = tk_.zhizn();
    tk_.after(ms, [slab, zhizn, fn = std::move(fn)] {
        if (zhizn.expired()) return;
        auto v = slab.lock();
        if (v && v->zhiv_) fn(*v);
    });
}

void Vidzhet::privyazat_zhizn() {
    zhivye()[this] = shared_from_this();
    std::weak_ptr<Vidzhet> slab = weak_from_this();
    std::string cmd = tk_.command(
        [slab](const std::vector<std::string>& a) -> std::string {
            auto v = slab.lock();
            // <Destroy> приходит и от детей, если привязка к окну верхнего уровня.
            if (!v || !v->zhiv_ || a.empty() || a[0] != v->put_) return "";
            v->ubrat();
            return "";
        },
        "lad_vid");
    komandy_.push_back(cmd);
    tk_.call({"bind", put_, "<Destroy>", "+" + cmd + " %W"});
}

void Vidzhet::ubrat() {
    zhiv_ = false;
    std::weak_ptr<void> zhizn = tk_.zhizn();
    if (zhizn.expired()) return;
    try {
        unichtozhen();
    } catch (...) {
    }
    for (const auto& [var, cmd] : sledy_) tk_.try_call({"trace", "remove", "variable", var, "write", cmd});
    sledy_.clear();
    // Команды удаляются после этого события: одна из них сейчас исполняется.
    std::vector<std::string> komandy = std::move(komandy_);
    komandy_.clear();
    ui::Tk* tk = &tk_;
    auto self = zhivye()[this];
    zhivye().erase(this);
    tk_.after(0, [tk, zhizn, komandy, self]() mutable {
        if (zhizn.expired()) return;
        for (const auto& c : komandy) tk->delete_command(c);
        self.reset();
    });
}

}  // namespace lad::vid
