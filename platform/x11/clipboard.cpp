// Буфер обмена X11. Владелец буфера — свой поток на своём соединении:
// он отвечает на TARGETS, UTF8_STRING (и text/plain;charset=utf-8), TEXT,
// STRING и TIMESTAMP, большие тексты отдаёт по частям (INCR), а чужой буфер
// читает тоже с INCR. Счётчик изменений — по событиям XFixes о смене
// владельца буфера.
#include "platform/clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/x11/oshibki_x.h"

namespace lad::platform {
namespace {

using Chasy = std::chrono::steady_clock;

// Сколько ждать ответа чужого владельца и очередной части большого текста.
constexpr auto ZHDAT_OTVETA = std::chrono::milliseconds(1500);
// Сколько ждать, пока получатель заберёт очередную часть нашего текста.
constexpr auto ZHDAT_POLUCHATELYA = std::chrono::seconds(5);

std::string latin1_v_utf8(const std::string& s) {
    std::string r;
    for (unsigned char c : s) {
        if (c < 0x80) {
            r += static_cast<char>(c);
        } else {
            r += static_cast<char>(0xC0 | (c >> 6));
            r += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return r;
}

// UTF-8 → Latin-1 для старого STRING; чего нет в Latin-1 — «?».
std::string utf8_v_latin1(const std::string& s) {
    std::string r;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = s[i];
        unsigned cp = 0;
        int len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F, len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F, len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07, len = 4;
        } else {
            cp = '?';
        }
        for (int k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
        r += cp < 0x100 ? static_cast<char>(cp) : '?';
        i += len;
    }
    return r;
}

class X11Clipboard final : public Clipboard {
  public:
    X11Clipboard() {
        d_ = x11::otkryt_svoy_displey();
        if (!d_) return;
        a_clipboard_ = XInternAtom(d_, "CLIPBOARD", False);
        a_targets_ = XInternAtom(d_, "TARGETS", False);
        a_utf8_ = XInternAtom(d_, "UTF8_STRING", False);
        a_text_ = XInternAtom(d_, "TEXT", False);
        a_mime_ = XInternAtom(d_, "text/plain;charset=utf-8", False);
        a_timestamp_ = XInternAtom(d_, "TIMESTAMP", False);
        a_incr_ = XInternAtom(d_, "INCR", False);
        a_nashe_ = XInternAtom(d_, "LADOSLOV_BUFER", False);
        a_vremya_ = XInternAtom(d_, "LADOSLOV_VREMYA", False);
        a_manager_ = XInternAtom(d_, "CLIPBOARD_MANAGER", False);
        a_save_targets_ = XInternAtom(d_, "SAVE_TARGETS", False);
        a_sdacha_ = XInternAtom(d_, "LADOSLOV_SDACHA", False);
        win_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), -10, -10, 1, 1, 0, 0, 0);
        XSelectInput(d_, win_, PropertyChangeMask);
        int err = 0;
        est_xfixes_ = XFixesQueryExtension(d_, &xfixes_event_, &err);
        if (est_xfixes_)
            XFixesSelectSelectionInput(d_, DefaultRootWindow(d_), a_clipboard_,
                                       XFixesSetSelectionOwnerNotifyMask |
                                           XFixesSelectionWindowDestroyNotifyMask |
                                           XFixesSelectionClientCloseNotifyMask);
        long max_req = XExtendedMaxRequestSize(d_);
        if (max_req == 0) max_req = XMaxRequestSize(d_);
        chast_ = std::min<size_t>(static_cast<size_t>(max_req) * 4 - 1024, 256 * 1024);
        XSync(d_, False);
        if (pipe2(budilnik_, O_CLOEXEC | O_NONBLOCK) != 0) budilnik_[0] = budilnik_[1] = -1;
        potok_ = std::thread([this] { tsikl(); });
    }

    ~X11Clipboard() override {
        keep_after_exit();
        if (potok_.joinable()) {
            stop_ = true;
            razbudit();
            potok_.join();
        }
        if (d_) {
            XDestroyWindow(d_, win_);
            x11::zakryt_svoy_displey(d_);
        }
        for (int fd : budilnik_)
            if (fd >= 0) close(fd);
    }

    void set_text(const std::string& utf8) override {
        if (!d_) throw std::runtime_error("нет связи с X-сервером");
        auto data = std::make_shared<const std::string>(utf8);
        std::string oshibka = v_potoke<std::string>([this, data] { return zavladet(data); });
        if (!oshibka.empty()) throw std::runtime_error(oshibka);
    }

    std::optional<std::string> get_text() override {
        if (!d_) throw std::runtime_error("нет связи с X-сервером");
        std::lock_guard lock(chtenie_mu_);  // одно чтение за раз
        auto obeshchanie = std::make_shared<std::promise<std::optional<std::string>>>();
        auto budet = obeshchanie->get_future();
        v_potoke<int>([this, obeshchanie] {
            nachat_chtenie(obeshchanie);
            return 0;
        });
        return budet.get();
    }

    void keep_after_exit() override {
        if (!d_ || !potok_.joinable()) return;
        auto gotovo = std::make_shared<std::promise<void>>();
        auto budet = gotovo->get_future();
        v_potoke<int>([this, gotovo] {
            nachat_sdachu(gotovo);
            return 0;
        });
        budet.wait_for(std::chrono::seconds(2));
    }

    std::uint64_t change_count() override {
        if (d_ && est_xfixes_)
            v_potoke<int>([this] {  // учесть всё, что сервер уже прислал
                XSync(d_, False);
                while (XPending(d_)) {
                    XEvent e;
                    XNextEvent(d_, &e);
                    sobytie(e);
                }
                return 0;
            });
        return schetchik_.load();
    }

  private:
    struct Peredacha {  // большой текст уходит получателю по частям
        Window kuda = 0;
        Atom svoystvo = 0;
        Atom tip = 0;
        std::shared_ptr<const std::string> dannye;
        size_t sdelano = 0;
        bool zakonchena = false;  // последняя (пустая) часть ушла
        Chasy::time_point srok;
    };
    struct Sdacha {
        std::shared_ptr<std::promise<void>> gotovo;
        Chasy::time_point srok;
    };
    struct Chtenie {
        std::shared_ptr<std::promise<std::optional<std::string>>> obeshchanie;
        Atom tsel = 0;
        bool po_chastyam = false;
        std::string nakopleno;
        Chasy::time_point srok;
    };

    // Выполнить на потоке буфера и дождаться результата.
    template <class R>
    R v_potoke(std::function<R()> fn) {
        if (std::this_thread::get_id() == potok_.get_id()) return fn();
        auto task = std::make_shared<std::packaged_task<R()>>(std::move(fn));
        auto budet = task->get_future();
        {
            std::lock_guard lock(mu_);
            zadachi_.push_back([task] { (*task)(); });
        }
        razbudit();
        return budet.get();
    }

    void razbudit() {
        if (budilnik_[1] >= 0) {
            char c = 1;
            [[maybe_unused]] auto n = write(budilnik_[1], &c, 1);
        }
    }

    void tsikl() {
        pollfd fds[2] = {{ConnectionNumber(d_), POLLIN, 0}, {budilnik_[0], POLLIN, 0}};
        while (!stop_) {
            std::deque<std::function<void()>> zadachi;
            {
                std::lock_guard lock(mu_);
                zadachi.swap(zadachi_);
            }
            for (auto& z : zadachi) z();
            while (XPending(d_)) {
                XEvent e;
                XNextEvent(d_, &e);
                sobytie(e);
            }
            proverit_sroki();
            {
                std::lock_guard lock(mu_);
                if (!zadachi_.empty()) continue;
            }
            fds[0].revents = fds[1].revents = 0;
            poll(fds, budilnik_[0] >= 0 ? 2 : 1, 50);
            if (fds[1].revents & POLLIN) {
                char buf[64];
                while (read(budilnik_[0], buf, sizeof buf) > 0) {
                }
            }
        }
        // Кто ещё ждёт чтения — получает «нет текста».
        if (chtenie_) zakonchit_chtenie(std::nullopt);
        zakonchit_sdachu();
    }

    // Время сервера: пустая дозапись в своё свойство даёт PropertyNotify.
    Time vremya_servera() {
        XChangeProperty(d_, win_, a_vremya_, XA_STRING, 8, PropModeAppend, nullptr, 0);
        XEvent e;
        struct Ctx {
            Window w;
            Atom a;
        } ctx{win_, a_vremya_};
        XIfEvent(
            d_, &e,
            [](Display*, XEvent* ev, XPointer p) -> Bool {
                auto* c = reinterpret_cast<Ctx*>(p);
                return ev->type == PropertyNotify && ev->xproperty.window == c->w &&
                       ev->xproperty.atom == c->a;
            },
            reinterpret_cast<XPointer>(&ctx));
        return e.xproperty.time;
    }

    std::string zavladet(std::shared_ptr<const std::string> data) {
        x11::sbrosit_oshibku(d_);
        Time t = vremya_servera();
        XSetSelectionOwner(d_, a_clipboard_, win_, t);
        if (XGetSelectionOwner(d_, a_clipboard_) != win_ || x11::proverit_oshibku(d_))
            return "X-сервер не отдал буфер обмена";
        dannye_ = std::move(data);
        vremya_vladeniya_ = t;
        vladeyu_ = true;
        if (!est_xfixes_) {
            ++schetchik_;
            return "";
        }
        // Дождаться своего же события XFixes, чтобы счётчик уже вырос.
        struct Ctx {
            int tip;
            Window w;
            Time t;
        } ctx{xfixes_event_ + XFixesSelectionNotify, win_, t};
        XEvent e;
        XIfEvent(
            d_, &e,
            [](Display*, XEvent* ev, XPointer p) -> Bool {
                auto* c = reinterpret_cast<Ctx*>(p);
                if (ev->type != c->tip) return False;
                auto* f = reinterpret_cast<XFixesSelectionNotifyEvent*>(ev);
                return f->owner == c->w && f->selection_timestamp == c->t;
            },
            reinterpret_cast<XPointer>(&ctx));
        ++schetchik_;
        return "";
    }

    void sobytie(XEvent& e) {
        if (est_xfixes_ && e.type == xfixes_event_ + XFixesSelectionNotify) {
            ++schetchik_;
            return;
        }
        switch (e.type) {
            case SelectionRequest:
                otvetit(e.xselectionrequest);
                break;
            case SelectionClear:
                if (e.xselectionclear.window == win_ && e.xselectionclear.selection == a_clipboard_ &&
                    e.xselectionclear.time >= vremya_vladeniya_) {
                    vladeyu_ = false;
                    dannye_.reset();  // идущие передачи держат свою копию
                }
                break;
            case SelectionNotify:
                prishel_otvet(e.xselection);
                break;
            case PropertyNotify:
                if (e.xproperty.window == win_) {
                    if (chtenie_ && chtenie_->po_chastyam && e.xproperty.atom == a_nashe_ &&
                        e.xproperty.state == PropertyNewValue)
                        prochest_chast();
                } else if (e.xproperty.state == PropertyDelete) {
                    sleduyushchaya_chast(e.xproperty.window, e.xproperty.atom);
                }
                break;
            default:
                break;
        }
    }

    // --- Отдаём свой текст ---

    void otvetit(const XSelectionRequestEvent& r) {
        XSelectionEvent otv{};
        otv.type = SelectionNotify;
        otv.display = d_;
        otv.requestor = r.requestor;
        otv.selection = r.selection;
        otv.target = r.target;
        otv.time = r.time;
        Atom prop = r.property != None ? r.property : r.target;  // старые клиенты
        otv.property = None;
        bool moyo = vladeyu_ && dannye_ && r.selection == a_clipboard_ && r.owner == win_ &&
                    (r.time == CurrentTime || r.time >= vremya_vladeniya_);
        x11::sbrosit_oshibku(d_);
        if (moyo) {
            if (r.target == a_targets_) {
                Atom spisok[] = {a_targets_, a_timestamp_, a_utf8_, a_mime_, a_text_, XA_STRING};
                XChangeProperty(d_, r.requestor, prop, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<unsigned char*>(spisok), std::size(spisok));
                otv.property = prop;
            } else if (r.target == a_timestamp_) {
                long t = static_cast<long>(vremya_vladeniya_);
                XChangeProperty(d_, r.requestor, prop, XA_INTEGER, 32, PropModeReplace,
                                reinterpret_cast<unsigned char*>(&t), 1);
                otv.property = prop;
            } else if (r.target == a_utf8_ || r.target == a_mime_ || r.target == a_text_) {
                Atom tip = r.target == a_mime_ ? a_mime_ : a_utf8_;
                otdat(r.requestor, prop, tip, dannye_);
                otv.property = prop;
            } else if (r.target == XA_STRING) {
                otdat(r.requestor, prop, XA_STRING,
                      std::make_shared<const std::string>(utf8_v_latin1(*dannye_)));
                otv.property = prop;
            }
        }
        XSendEvent(d_, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&otv));
        if (x11::proverit_oshibku(d_)) otmenit_peredachi(r.requestor);
    }

    void otdat(Window kuda, Atom prop, Atom tip, std::shared_ptr<const std::string> data) {
        if (data->size() <= chast_) {
            XChangeProperty(d_, kuda, prop, tip, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(data->data()),
                            static_cast<int>(data->size()));
            return;
        }
        // По частям: получатель удаляет свойство — кладём следующую часть.
        otmenit_peredachu(kuda, prop);
        XSelectInput(d_, kuda, PropertyChangeMask);
        long razmer = static_cast<long>(data->size());
        XChangeProperty(d_, kuda, prop, a_incr_, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&razmer), 1);
        peredachi_.push_back({kuda, prop, tip, std::move(data), 0, false, Chasy::now() + ZHDAT_POLUCHATELYA});
    }

    void sleduyushchaya_chast(Window kuda, Atom prop) {
        auto it = std::find_if(peredachi_.begin(), peredachi_.end(),
                               [&](const Peredacha& p) { return p.kuda == kuda && p.svoystvo == prop; });
        if (it == peredachi_.end()) return;
        x11::sbrosit_oshibku(d_);
        if (it->zakonchena) {
            konets_peredachi(it);
            return;
        }
        size_t n = std::min(chast_, it->dannye->size() - it->sdelano);
        XChangeProperty(d_, kuda, prop, it->tip, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(it->dannye->data() + it->sdelano),
                        static_cast<int>(n));
        it->sdelano += n;
        if (n == 0) it->zakonchena = true;  // пустая часть — конец
        it->srok = Chasy::now() + ZHDAT_POLUCHATELYA;
        if (x11::proverit_oshibku(d_)) {
            konets_peredachi(it);
            return;
        }
        if (it->zakonchena) konets_peredachi(it);
    }

    void konets_peredachi(std::vector<Peredacha>::iterator it) {
        Window kuda = it->kuda;
        peredachi_.erase(it);
        bool eshche = std::any_of(peredachi_.begin(), peredachi_.end(),
                                  [&](const Peredacha& p) { return p.kuda == kuda; });
        if (!eshche) {
            x11::sbrosit_oshibku(d_);
            XSelectInput(d_, kuda, NoEventMask);
            x11::proverit_oshibku(d_);
        }
    }

    void otmenit_peredachu(Window kuda, Atom prop) {
        auto it = std::find_if(peredachi_.begin(), peredachi_.end(),
                               [&](const Peredacha& p) { return p.kuda == kuda && p.svoystvo == prop; });
        if (it != peredachi_.end()) peredachi_.erase(it);
    }

    void otmenit_peredachi(Window kuda) {
        std::erase_if(peredachi_, [&](const Peredacha& p) { return p.kuda == kuda; });
    }

    // --- Читаем чужой текст ---

    void nachat_chtenie(std::shared_ptr<std::promise<std::optional<std::string>>> obeshchanie) {
        if (vladeyu_ && dannye_) {
            obeshchanie->set_value(*dannye_);
            return;
        }
        chtenie_ = Chtenie{std::move(obeshchanie), a_utf8_, false, {}, Chasy::now() + ZHDAT_OTVETA};
        zaprosit(a_utf8_);
    }

    void zaprosit(Atom tsel) {
        x11::sbrosit_oshibku(d_);
        XDeleteProperty(d_, win_, a_nashe_);
        chtenie_->tsel = tsel;
        XConvertSelection(d_, a_clipboard_, tsel, a_nashe_, win_, CurrentTime);
        if (x11::proverit_oshibku(d_)) zakonchit_chtenie(std::nullopt);
    }

    // --- Передаём текст хранителю буфера ---

    void nachat_sdachu(std::shared_ptr<std::promise<void>> gotovo) {
        if (sdacha_) zakonchit_sdachu();
        if (!vladeyu_ || !dannye_ || XGetSelectionOwner(d_, a_manager_) == None) {
            gotovo->set_value();
            return;
        }
        // Хранитель сам заберёт текст у нас (мы продолжаем отвечать) и
        // ответит SelectionNotify; свойство без данных — «все цели».
        sdacha_ = Sdacha{std::move(gotovo), Chasy::now() + std::chrono::seconds(2)};
        x11::sbrosit_oshibku(d_);
        XConvertSelection(d_, a_manager_, a_save_targets_, a_sdacha_, win_, CurrentTime);
        if (x11::proverit_oshibku(d_)) zakonchit_sdachu();
    }

    void zakonchit_sdachu() {
        if (!sdacha_) return;
        auto s = std::move(sdacha_);
        sdacha_.reset();
        s->gotovo->set_value();
    }

    void prishel_otvet(const XSelectionEvent& s) {
        if (s.requestor == win_ && s.selection == a_manager_) {
            zakonchit_sdachu();
            return;
        }
        if (!chtenie_ || s.requestor != win_ || s.selection != a_clipboard_) return;
        if (s.property == None) {
            if (chtenie_->tsel == a_utf8_)
                zaprosit(XA_STRING);  // старый владелец: попробуем Latin-1
            else
                zakonchit_chtenie(std::nullopt);
            return;
        }
        Atom tip = 0;
        std::string chast;
        if (!vzyat_svoystvo(tip, chast)) {
            zakonchit_chtenie(std::nullopt);
            return;
        }
        if (tip == a_incr_) {
            chtenie_->po_chastyam = true;  // свойство уже удалено: владелец шлёт части
            chtenie_->srok = Chasy::now() + ZHDAT_OTVETA;
            return;
        }
        zakonchit_chtenie(tip == XA_STRING ? latin1_v_utf8(chast) : chast);
    }

    void prochest_chast() {
        Atom tip = 0;
        std::string chast;
        if (!vzyat_svoystvo(tip, chast)) {
            zakonchit_chtenie(std::nullopt);
            return;
        }
        if (chast.empty()) {
            std::string vse = std::move(chtenie_->nakopleno);
            zakonchit_chtenie(tip == XA_STRING ? latin1_v_utf8(vse) : vse);
            return;
        }
        chtenie_->nakopleno += chast;
        chtenie_->srok = Chasy::now() + ZHDAT_OTVETA;
    }

    // Читает своё свойство целиком и удаляет его.
    bool vzyat_svoystvo(Atom& tip, std::string& out) {
        x11::sbrosit_oshibku(d_);
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d_, win_, a_nashe_, 0, LONG_MAX / 4, True, AnyPropertyType, &tip, &format, &n,
                               &after, &data) != Success) {
            x11::proverit_oshibku(d_);
            return false;
        }
        if (data) {
            if (format == 8) out.assign(reinterpret_cast<char*>(data), n);
            XFree(data);
        }
        return x11::proverit_oshibku(d_) == 0;
    }

    void zakonchit_chtenie(std::optional<std::string> tekst) {
        auto ch = std::move(chtenie_);
        chtenie_.reset();
        if (ch) ch->obeshchanie->set_value(std::move(tekst));
    }

    void proverit_sroki() {
        auto seychas = Chasy::now();
        if (chtenie_ && seychas > chtenie_->srok) zakonchit_chtenie(std::nullopt);
        if (sdacha_ && seychas > sdacha_->srok) zakonchit_sdachu();
        std::vector<Window> zabroshennye;
        for (auto& p : peredachi_)
            if (seychas > p.srok) zabroshennye.push_back(p.kuda);
        for (Window w : zabroshennye) {
            otmenit_peredachi(w);
            x11::sbrosit_oshibku(d_);
            XSelectInput(d_, w, NoEventMask);
            x11::proverit_oshibku(d_);
        }
    }

    Display* d_ = nullptr;
    Window win_ = 0;
    Atom a_clipboard_ = 0, a_targets_ = 0, a_utf8_ = 0, a_text_ = 0, a_mime_ = 0, a_timestamp_ = 0,
         a_incr_ = 0, a_nashe_ = 0, a_vremya_ = 0, a_manager_ = 0, a_save_targets_ = 0, a_sdacha_ = 0;
    bool est_xfixes_ = false;
    int xfixes_event_ = 0;
    size_t chast_ = 256 * 1024;

    std::thread potok_;
    std::atomic<bool> stop_{false};
    int budilnik_[2] = {-1, -1};
    std::mutex mu_;
    std::deque<std::function<void()>> zadachi_;
    std::mutex chtenie_mu_;
    std::atomic<std::uint64_t> schetchik_{0};

    // Только на потоке буфера:
    std::shared_ptr<const std::string> dannye_;
    Time vremya_vladeniya_ = 0;
    bool vladeyu_ = false;
    std::vector<Peredacha> peredachi_;
    std::optional<Chtenie> chtenie_;
    std::optional<Sdacha> sdacha_;
};

}  // namespace

std::unique_ptr<Clipboard> make_clipboard() {
    return std::make_unique<X11Clipboard>();
}

}  // namespace lad::platform
