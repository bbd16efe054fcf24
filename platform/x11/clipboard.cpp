// Буфер обмена X11. Владелец буфера — свой поток на своём соединении:
// он отвечает на TARGETS, UTF8_STRING (и text/plain;charset=utf-8), TEXT,
// STRING и TIMESTAMP — или на каждую цель возвращённого снимка, — большие
// данные отдаёт по частям (INCR), а чужой буфер читает тоже с INCR. Счётчик
// изменений и время, когда PRIMARY и CLIPBOARD заняли другие клиенты, — по
// событиям XFixes о смене владельца.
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
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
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
// Снимок буфера: не больше стольких байт на цель и на весь снимок.
constexpr size_t SNIMOK_NA_TSEL = 32u << 20;
constexpr size_t SNIMOK_VSEGO = 64u << 20;

// Одна цель, которую отдаёт наш владелец: данные в виде свойства X.
struct Tsel {
    Atom imya = 0;
    Atom tip = 0;
    int format = 8;
    std::shared_ptr<const std::string> dannye;  // при format 32 — массив long, как у Xlib
};

// Что пришло от чужого владельца.
struct Otvet {
    Atom tip = 0;
    int format = 8;
    std::string dannye;
};

size_t razmer_elementa(int format) {
    return format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
}

bool pustoy_tekst(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](unsigned char c) { return c <= ' '; });
}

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
        a_primary_ = XA_PRIMARY;
        for (const char* imya : {"TARGETS", "TIMESTAMP", "MULTIPLE", "SAVE_TARGETS", "DELETE",
                                 "INSERT_SELECTION", "INSERT_PROPERTY", "INCR"})
            sluzhebnye_.push_back(XInternAtom(d_, imya, False));
        win_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), -10, -10, 1, 1, 0, 0, 0);
        XSelectInput(d_, win_, PropertyChangeMask);
        int err = 0;
        est_xfixes_ = XFixesQueryExtension(d_, &xfixes_event_, &err);
        if (est_xfixes_)
            for (Atom sel : {a_clipboard_, a_primary_})
                XFixesSelectSelectionInput(d_, DefaultRootWindow(d_), sel,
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
        auto latin = std::make_shared<const std::string>(utf8_v_latin1(utf8));
        auto tseli = std::make_shared<std::vector<Tsel>>(std::vector<Tsel>{
            {a_utf8_, a_utf8_, 8, data},
            {a_mime_, a_mime_, 8, data},
            {a_text_, a_utf8_, 8, data},
            {XA_STRING, XA_STRING, 8, latin},
        });
        std::string oshibka = v_potoke<std::string>([this, tseli] { return zavladet(tseli); });
        if (!oshibka.empty()) throw std::runtime_error(oshibka);
    }

    std::optional<std::string> get_text() override {
        if (!d_) throw std::runtime_error("нет связи с X-сервером");
        return prochest_tekst(a_clipboard_);
    }

    std::optional<std::string> selection_text() override {
        if (!d_ || !est_xfixes_) return std::nullopt;
        for (Atom vybor : {a_primary_, a_clipboard_}) uznat_prezhnee_vremya(vybor);
        // Учесть события, которые сервер уже прислал, и сравнить времена.
        bool svezhee = v_potoke<bool>([this] {
            XSync(d_, False);
            razobrat_sobytiya();
            return primary_chuzhoy_ != 0 && primary_chuzhoy_ > clipboard_chuzhoy_;
        });
        if (!svezhee) return std::nullopt;
        auto t = prochest_tekst(a_primary_);
        if (!t || pustoy_tekst(*t)) return std::nullopt;
        return t;
    }

    // Выбор занят чужим клиентом ещё до нас, и событий о нём не было: время
    // занятия спросим у владельца (цель TIMESTAMP). Не ответил — считаем, что
    // занят давно, но позже, чем ничего (1).
    void uznat_prezhnee_vremya(Atom vybor) {
        Time& vremya = vybor == a_primary_ ? primary_chuzhoy_ : clipboard_chuzhoy_;
        bool nuzhno = v_potoke<bool>([this, vybor, &vremya] {
            XSync(d_, False);
            razobrat_sobytiya();
            Window w = XGetSelectionOwner(d_, vybor);
            return vremya == 0 && w != None && w != win_;
        });
        if (!nuzhno) return;
        Time t = 1;
        auto o = prochest(vybor, a_timestamp_);
        if (o && o->format == 32 && o->dannye.size() >= sizeof(long)) {
            long v = 0;
            std::memcpy(&v, o->dannye.data(), sizeof v);
            t = std::max<Time>(static_cast<Time>(v), 1);
        }
        v_potoke<int>([&vremya, t] {
            if (vremya == 0) vremya = t;  // событие успело раньше — верим ему
            return 0;
        });
    }

    ClipSnimok snapshot() override {
        if (!d_) throw std::runtime_error("нет связи с X-сервером");
        ClipSnimok snimok;
        // Свой владелец отдаёт свои цели сам, без запросов серверу.
        bool svoy = v_potoke<bool>([this, &snimok] {
            if (!vladeyu_ || !tseli_) return false;
            for (const auto& t : *tseli_)
                snimok.vidy.push_back({imya_atoma(t.imya), imya_atoma(t.tip), t.format, *t.dannye});
            return true;
        });
        if (svoy) return snimok;
        auto spisok = prochest(a_clipboard_, a_targets_);
        if (!spisok || spisok->format != 32) return snimok;
        std::vector<Atom> tseli(spisok->dannye.size() / sizeof(long));
        for (size_t i = 0; i < tseli.size(); ++i) {
            long v = 0;
            std::memcpy(&v, spisok->dannye.data() + i * sizeof(long), sizeof(long));
            tseli[i] = static_cast<Atom>(v);
        }
        size_t vsego = 0;
        for (Atom tsel : tseli) {
            if (std::find(sluzhebnye_.begin(), sluzhebnye_.end(), tsel) != sluzhebnye_.end()) continue;
            auto o = prochest(a_clipboard_, tsel);
            if (!o || o->dannye.size() > SNIMOK_NA_TSEL || vsego + o->dannye.size() > SNIMOK_VSEGO) continue;
            vsego += o->dannye.size();
            auto [imya, tip] = v_potoke<std::pair<std::string, std::string>>([this, tsel, t = o->tip] {
                return std::pair{imya_atoma(tsel), imya_atoma(t)};
            });
            snimok.vidy.push_back({imya, tip, o->format, std::move(o->dannye)});
        }
        return snimok;
    }

    void restore(const ClipSnimok& snimok) override {
        if (!d_) throw std::runtime_error("нет связи с X-сервером");
        std::string oshibka = v_potoke<std::string>([this, &snimok] {
            auto tseli = std::make_shared<std::vector<Tsel>>();
            for (const auto& v : snimok.vidy) {
                if (v.imya.empty()) continue;
                Atom tip = v.tip.empty() ? XA_STRING : XInternAtom(d_, v.tip.c_str(), False);
                int format = v.format == 16 || v.format == 32 ? v.format : 8;
                tseli->push_back({XInternAtom(d_, v.imya.c_str(), False), tip, format,
                                  std::make_shared<const std::string>(v.dannye)});
            }
            return zavladet(tseli);
        });
        if (!oshibka.empty()) throw std::runtime_error(oshibka);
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
                razobrat_sobytiya();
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
        std::shared_ptr<std::promise<std::optional<Otvet>>> obeshchanie;
        Atom vybor = 0;  // CLIPBOARD или PRIMARY
        Atom tsel = 0;
        bool tekst = false;  // читаем текст: без UTF8_STRING — STRING
        bool po_chastyam = false;
        Otvet nakopleno;
        Chasy::time_point srok;
    };

    // Одна цель выбора у его владельца (свой владелец отвечает сам).
    std::optional<Otvet> prochest(Atom vybor, Atom tsel, bool tekst = false) {
        std::lock_guard lock(chtenie_mu_);  // одно чтение за раз
        auto obeshchanie = std::make_shared<std::promise<std::optional<Otvet>>>();
        auto budet = obeshchanie->get_future();
        v_potoke<int>([this, obeshchanie, vybor, tsel, tekst] {
            nachat_chtenie(obeshchanie, vybor, tsel, tekst);
            return 0;
        });
        return budet.get();
    }

    std::optional<std::string> prochest_tekst(Atom vybor) {
        auto o = prochest(vybor, a_utf8_, true);
        if (!o || o->format != 8) return std::nullopt;
        return o->tip == XA_STRING ? latin1_v_utf8(o->dannye) : o->dannye;
    }

    std::string imya_atoma(Atom a) {
        if (a == None) return "";
        char* n = XGetAtomName(d_, a);
        std::string r = n ? n : "";
        if (n) XFree(n);
        return r;
    }

    void razobrat_sobytiya() {
        while (XPending(d_)) {
            XEvent e;
            XNextEvent(d_, &e);
            sobytie(e);
        }
    }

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
            razobrat_sobytiya();
            proverit_sroki();
            {
                std::lock_guard lock(mu_);
                if (!zadachi_.empty()) continue;
            }
            // События, уже прочитанные Xlib в свою очередь, сокет не разбудят.
            if (XEventsQueued(d_, QueuedAlready) > 0) continue;
            fds[0].revents = fds[1].revents = 0;
            // Без будильника — проверка остановки раз в 50 мс; с ним поток спит
            // до события, задачи или ближайшего срока.
            poll(fds, budilnik_[0] >= 0 ? 2 : 1, budilnik_[0] >= 0 ? do_sroka_ms() : 50);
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

    std::string zavladet(std::shared_ptr<const std::vector<Tsel>> tseli) {
        x11::sbrosit_oshibku(d_);
        Time t = vremya_servera();
        XSetSelectionOwner(d_, a_clipboard_, win_, t);
        if (XGetSelectionOwner(d_, a_clipboard_) != win_ || x11::proverit_oshibku(d_))
            return "X-сервер не отдал буфер обмена";
        tseli_ = std::move(tseli);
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
            auto* f = reinterpret_cast<XFixesSelectionNotifyEvent*>(&e);
            bool chuzhoy = f->owner != None && f->owner != win_;
            if (f->selection == a_clipboard_) {
                ++schetchik_;
                if (chuzhoy) clipboard_chuzhoy_ = std::max<Time>(f->timestamp, 1);
            } else if (f->selection == a_primary_) {
                primary_chuzhoy_ = chuzhoy ? std::max<Time>(f->timestamp, 1) : 0;
            }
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
                    tseli_.reset();  // идущие передачи держат свою копию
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
        bool moyo = vladeyu_ && tseli_ && r.selection == a_clipboard_ && r.owner == win_ &&
                    (r.time == CurrentTime || r.time >= vremya_vladeniya_);
        x11::sbrosit_oshibku(d_);
        if (moyo) {
            if (r.target == a_targets_) {
                std::vector<long> spisok = {static_cast<long>(a_targets_), static_cast<long>(a_timestamp_)};
                for (const auto& t : *tseli_) spisok.push_back(static_cast<long>(t.imya));
                XChangeProperty(d_, r.requestor, prop, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<unsigned char*>(spisok.data()),
                                static_cast<int>(spisok.size()));
                otv.property = prop;
            } else if (r.target == a_timestamp_) {
                long t = static_cast<long>(vremya_vladeniya_);
                XChangeProperty(d_, r.requestor, prop, XA_INTEGER, 32, PropModeReplace,
                                reinterpret_cast<unsigned char*>(&t), 1);
                otv.property = prop;
            } else {
                auto it = std::find_if(tseli_->begin(), tseli_->end(),
                                       [&](const Tsel& t) { return t.imya == r.target; });
                if (it != tseli_->end() && otdat(r.requestor, prop, *it)) otv.property = prop;
            }
        }
        XSendEvent(d_, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&otv));
        if (x11::proverit_oshibku(d_)) otmenit_peredachi(r.requestor);
    }

    bool otdat(Window kuda, Atom prop, const Tsel& t) {
        const auto& data = t.dannye;
        if (data->size() <= chast_) {
            XChangeProperty(d_, kuda, prop, t.tip, t.format, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(data->data()),
                            static_cast<int>(data->size() / razmer_elementa(t.format)));
            return true;
        }
        if (t.format != 8) return false;  // крупные данные по частям — только байтами
        Atom tip = t.tip;
        // По частям: получатель удаляет свойство — кладём следующую часть.
        otmenit_peredachu(kuda, prop);
        XSelectInput(d_, kuda, PropertyChangeMask);
        long razmer = static_cast<long>(data->size());
        XChangeProperty(d_, kuda, prop, a_incr_, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&razmer), 1);
        peredachi_.push_back({kuda, prop, tip, data, 0, false, Chasy::now() + ZHDAT_POLUCHATELYA});
        return true;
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

    void nachat_chtenie(std::shared_ptr<std::promise<std::optional<Otvet>>> obeshchanie, Atom vybor,
                        Atom tsel, bool tekst) {
        if (vybor == a_clipboard_ && vladeyu_ && tseli_) {
            std::optional<Otvet> o;
            for (const auto& t : *tseli_)
                if (t.imya == tsel || (tekst && !o && t.imya == XA_STRING))
                    o = Otvet{t.tip, t.format, *t.dannye};
            obeshchanie->set_value(std::move(o));
            return;
        }
        chtenie_ =
            Chtenie{std::move(obeshchanie), vybor, tsel, tekst, false, {}, Chasy::now() + ZHDAT_OTVETA};
        zaprosit(tsel);
    }

    void zaprosit(Atom tsel) {
        x11::sbrosit_oshibku(d_);
        XDeleteProperty(d_, win_, a_nashe_);
        chtenie_->tsel = tsel;
        XConvertSelection(d_, chtenie_->vybor, tsel, a_nashe_, win_, CurrentTime);
        if (x11::proverit_oshibku(d_)) zakonchit_chtenie(std::nullopt);
    }

    // --- Передаём текст хранителю буфера ---

    void nachat_sdachu(std::shared_ptr<std::promise<void>> gotovo) {
        if (sdacha_) zakonchit_sdachu();
        if (!vladeyu_ || !tseli_ || XGetSelectionOwner(d_, a_manager_) == None) {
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
        if (!chtenie_ || s.requestor != win_ || s.selection != chtenie_->vybor) return;
        if (s.property == None) {
            if (chtenie_->tekst && chtenie_->tsel == a_utf8_)
                zaprosit(XA_STRING);  // старый владелец: попробуем Latin-1
            else
                zakonchit_chtenie(std::nullopt);
            return;
        }
        Otvet o;
        if (!vzyat_svoystvo(o)) {
            zakonchit_chtenie(std::nullopt);
            return;
        }
        if (o.tip == a_incr_) {
            chtenie_->po_chastyam = true;  // свойство уже удалено: владелец шлёт части
            chtenie_->srok = Chasy::now() + ZHDAT_OTVETA;
            return;
        }
        zakonchit_chtenie(std::move(o));
    }

    void prochest_chast() {
        Otvet o;
        if (!vzyat_svoystvo(o)) {
            zakonchit_chtenie(std::nullopt);
            return;
        }
        auto& vse = chtenie_->nakopleno;
        if (o.dannye.empty()) {
            vse.tip = o.tip;
            vse.format = o.format;
            zakonchit_chtenie(std::move(vse));
            return;
        }
        if (vse.dannye.size() + o.dannye.size() > SNIMOK_VSEGO) {
            zakonchit_chtenie(std::nullopt);
            return;
        }
        vse.dannye += o.dannye;
        chtenie_->srok = Chasy::now() + ZHDAT_OTVETA;
    }

    // Читает своё свойство целиком и удаляет его.
    bool vzyat_svoystvo(Otvet& o) {
        Atom& tip = o.tip;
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
            o.format = format;
            o.dannye.assign(reinterpret_cast<char*>(data), n * razmer_elementa(format));
            XFree(data);
        }
        return x11::proverit_oshibku(d_) == 0;
    }

    void zakonchit_chtenie(std::optional<Otvet> tekst) {
        auto ch = std::move(chtenie_);
        chtenie_.reset();
        if (ch) ch->obeshchanie->set_value(std::move(tekst));
    }

    // Миллисекунд до ближайшего срока; −1 — сроков нет.
    int do_sroka_ms() const {
        std::optional<Chasy::time_point> blizhe;
        auto uchest = [&](Chasy::time_point t) {
            if (!blizhe || t < *blizhe) blizhe = t;
        };
        if (chtenie_) uchest(chtenie_->srok);
        if (sdacha_) uchest(sdacha_->srok);
        for (const auto& p : peredachi_) uchest(p.srok);
        if (!blizhe) return -1;
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(*blizhe - Chasy::now()).count() + 1;
        return int(std::clamp<long long>(ms, 1, 60000));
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
         a_incr_ = 0, a_nashe_ = 0, a_vremya_ = 0, a_manager_ = 0, a_save_targets_ = 0, a_sdacha_ = 0,
         a_primary_ = 0;
    std::vector<Atom> sluzhebnye_;  // цели, которые снимок не берёт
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
    std::shared_ptr<const std::vector<Tsel>> tseli_;
    Time vremya_vladeniya_ = 0;
    // Когда другой клиент последний раз занял PRIMARY (0 — сейчас им никто
    // чужой не владеет) и CLIPBOARD; время сервера.
    Time primary_chuzhoy_ = 0;
    Time clipboard_chuzhoy_ = 0;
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
