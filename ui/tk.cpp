#include "ui/tk.h"

#include <tcl.h>
#include <tk.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "core/log.h"

namespace lad::ui {
namespace {

Tcl_Encoding utf8_encoding() {
    static Tcl_Encoding enc = Tcl_GetEncoding(nullptr, "utf-8");
    return enc;
}

// Владеющая ссылка на Tcl_Obj.
class Obj {
  public:
    explicit Obj(Tcl_Obj* o) : o_(o) {
        if (o_) Tcl_IncrRefCount(o_);
    }
    Obj(const Obj& other) : Obj(other.o_) {}
    Obj& operator=(const Obj&) = delete;
    ~Obj() {
        if (o_) Tcl_DecrRefCount(o_);
    }
    Tcl_Obj* get() const { return o_; }

  private:
    Tcl_Obj* o_;
};

Obj make_obj(std::string_view utf8) {
    std::string t = utf8_to_tcl(utf8);
    return Obj(Tcl_NewStringObj(t.data(), static_cast<int>(t.size())));
}

std::string obj_text(Tcl_Obj* o) {
    int len = 0;
    const char* s = Tcl_GetStringFromObj(o, &len);
    return tcl_to_utf8(std::string_view(s, static_cast<std::size_t>(len)));
}

struct CommandData {
    Tk::Callback fn;
};

int command_proc(ClientData cd, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]) {
    auto* data = static_cast<CommandData*>(cd);
    std::vector<std::string> args;
    args.reserve(objc > 1 ? objc - 1 : 0);
    for (int i = 1; i < objc; ++i) args.push_back(obj_text(objv[i]));
    try {
        std::string r = data->fn(args);
        Obj res = make_obj(r);
        Tcl_SetObjResult(interp, res.get());
        return TCL_OK;
    } catch (const std::exception& e) {
        log_error("Ошибка в обработчике окна:", e.what());
    } catch (...) {
        log("Ошибка в обработчике окна: неизвестная");
    }
    Tcl_ResetResult(interp);
    return TCL_OK;
}

void command_delete(ClientData cd) {
    delete static_cast<CommandData*>(cd);
}

struct TimerData {
    std::function<void()> fn;
    std::map<unsigned long, std::pair<void*, void*>>* timers;
    unsigned long id;
};

void timer_proc(ClientData cd) {
    std::unique_ptr<TimerData> data(static_cast<TimerData*>(cd));
    data->timers->erase(data->id);
    try {
        data->fn();
    } catch (const std::exception& e) {
        log_error("Ошибка в отложенном действии окна:", e.what());
    } catch (...) {
        log("Ошибка в отложенном действии окна: неизвестная");
    }
}

}  // namespace

std::string utf8_to_tcl(std::string_view utf8) {
    Tcl_DString ds;
    Tcl_DStringInit(&ds);
    Tcl_ExternalToUtfDString(utf8_encoding(), utf8.data(), static_cast<int>(utf8.size()), &ds);
    std::string out(Tcl_DStringValue(&ds), static_cast<std::size_t>(Tcl_DStringLength(&ds)));
    Tcl_DStringFree(&ds);
    return out;
}

std::string tcl_to_utf8(std::string_view tcl) {
    Tcl_DString ds;
    Tcl_DStringInit(&ds);
    Tcl_UtfToExternalDString(utf8_encoding(), tcl.data(), static_cast<int>(tcl.size()), &ds);
    std::string out(Tcl_DStringValue(&ds), static_cast<std::size_t>(Tcl_DStringLength(&ds)));
    Tcl_DStringFree(&ds);
    return out;
}

std::unique_ptr<Tk> Tk::create() {
    static std::once_flag once;
    std::call_once(once, [] { Tcl_FindExecutable(nullptr); });
    std::unique_ptr<Tk> tk(new Tk);
    tk->ui_thread_ = std::this_thread::get_id();
    tk->interp_ = Tcl_CreateInterp();
    if (Tcl_Init(tk->interp_) != TCL_OK)
        throw TclError("Tcl_Init: " + tcl_to_utf8(Tcl_GetStringResult(tk->interp_)));
    if (Tk_Init(tk->interp_) != TCL_OK)
        throw TclError("Tk_Init: " + tcl_to_utf8(Tcl_GetStringResult(tk->interp_)));
    // Никакой другой клиент X не должен исполнять Tcl в нашем процессе.
    tk->try_call({"rename", "send", ""});
    // Фоновые ошибки Tcl — в журнал.
    std::string handler = tk->command(
        [](const std::vector<std::string>& a) {
            log_error("Фоновая ошибка окна:", a.empty() ? std::string() : a[0], 300);
            return std::string();
        },
        "lad_bgerror");
    tk->call({"interp", "bgerror", "", handler});
    return tk;
}

Tk::~Tk() {
    zhizn_.reset();
    while (!timers_.empty()) cancel_after(timers_.begin()->first);
    for (auto& b : budilniki_) {
        b->zhiv_.store(false);
        Tcl_DeleteFileHandler(b->chtenie_);
    }
    if (interp_) {
        Tcl_DeleteInterp(interp_);
        interp_ = nullptr;
    }
}

bool Tk::try_call(const std::vector<std::string>& words, std::string* result, std::string* err) {
    if (!on_ui_thread()) {
        if (err) *err = "вызов окна не из потока окон";
        log("Вызов окна не из потока окон отклонён:", words.empty() ? std::string() : words[0]);
        return false;
    }
    std::vector<Obj> objs;
    objs.reserve(words.size());
    std::vector<Tcl_Obj*> raw;
    raw.reserve(words.size());
    for (const auto& w : words) {
        objs.push_back(make_obj(w));
        raw.push_back(objs.back().get());
    }
    int rc = Tcl_EvalObjv(interp_, static_cast<int>(raw.size()), raw.data(), TCL_EVAL_GLOBAL);
    std::string text = obj_text(Tcl_GetObjResult(interp_));
    Tcl_ResetResult(interp_);
    if (rc != TCL_OK) {
        if (err) *err = text;
        return false;
    }
    if (result) *result = std::move(text);
    return true;
}

std::string Tk::call(const std::vector<std::string>& words) {
    std::string result, err;
    if (!try_call(words, &result, &err)) throw TclError(err);
    return result;
}

std::string Tk::call(std::initializer_list<std::string_view> words) {
    std::vector<std::string> v;
    v.reserve(words.size());
    for (auto w : words) v.emplace_back(w);
    return call(v);
}

std::string Tk::command(Callback fn, std::string_view prefix) {
    std::string name = "::" + std::string(prefix) + "_" + std::to_string(++next_id_);
    auto* data = new CommandData{std::move(fn)};
    Tcl_CreateObjCommand(interp_, name.c_str(), command_proc, data, command_delete);
    return name;
}

std::string Tk::command(std::function<void()> fn, std::string_view prefix) {
    return command(
        [fn = std::move(fn)](const std::vector<std::string>&) {
            fn();
            return std::string();
        },
        prefix);
}

void Tk::delete_command(const std::string& name) {
    Tcl_DeleteCommand(interp_, name.c_str());
}

void Tk::photo_put(const std::string& image, const std::uint8_t* rgba, int w, int h) {
    std::string name = utf8_to_tcl(image);
    Tk_PhotoHandle ph = Tk_FindPhoto(interp_, name.c_str());
    if (!ph) throw TclError("нет картинки " + image);
    Tk_PhotoImageBlock block;
    block.pixelPtr = const_cast<unsigned char*>(rgba);
    block.width = w;
    block.height = h;
    block.pitch = w * 4;
    block.pixelSize = 4;
    block.offset[0] = 0, block.offset[1] = 1, block.offset[2] = 2, block.offset[3] = 3;
    if (Tk_PhotoSetSize(interp_, ph, w, h) != TCL_OK ||
        Tk_PhotoPutBlock(interp_, ph, &block, 0, 0, w, h, TK_PHOTO_COMPOSITE_SET) != TCL_OK) {
        std::string err = tcl_to_utf8(Tcl_GetStringResult(interp_));
        Tcl_ResetResult(interp_);
        throw TclError(err);
    }
}

unsigned long Tk::after(int ms, std::function<void()> fn) {
    const unsigned long id = ++next_timer_;
    auto* data = new TimerData{std::move(fn), &timers_, id};
    Tcl_TimerToken tok = Tcl_CreateTimerHandler(ms, timer_proc, data);
    timers_[id] = {static_cast<void*>(tok), data};
    return id;
}

void Tk::cancel_after(unsigned long id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    Tcl_DeleteTimerHandler(static_cast<Tcl_TimerToken>(it->second.first));
    delete static_cast<TimerData*>(it->second.second);
    timers_.erase(it);
}

Budilnik::~Budilnik() {
    if (chtenie_ >= 0) close(chtenie_);
    if (zapis_ >= 0) close(zapis_);
}

void Budilnik::razbudit() noexcept {
    if (!zhiv_.load() || zhdyot_.exchange(true)) return;
    const char b = 1;
    // Канал полон — значит, поток окон и так проснётся.
    [[maybe_unused]] auto n = write(zapis_, &b, 1);
}

void Budilnik::prosnutsya(void* self, int) {
    auto* b = static_cast<Budilnik*>(self);
    // Сначала канал, потом флаг. Наоборот вызов терялся бы: razbudit() между
    // сбросом флага и чтением ставил бы флаг, а его байт съедало бы чтение —
    // и дальше никто не писал бы. Так razbudit() до сброса флага виден fn,
    // а после него даёт новый байт (иногда лишний вызов, но не потерю).
    char buf[64];
    while (read(b->chtenie_, buf, sizeof buf) > 0) {
    }
    b->zhdyot_.store(false);
    if (!b->zhiv_.load()) return;
    try {
        b->fn_();
    } catch (const std::exception& e) {
        log_error("Ошибка в действии будильника окон:", e.what());
    } catch (...) {
        log("Ошибка в действии будильника окон: неизвестная");
    }
}

std::shared_ptr<Budilnik> Tk::budilnik(std::function<void()> fn) {
    if (!on_ui_thread()) throw TclError("будильник окон — только из потока окон");
    std::shared_ptr<Budilnik> b(new Budilnik);
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) throw TclError("канал будильника окон не открылся");
    b->chtenie_ = fds[0];
    b->zapis_ = fds[1];
    b->fn_ = std::move(fn);
    Tcl_CreateFileHandler(b->chtenie_, TCL_READABLE, &Budilnik::prosnutsya, b.get());
    budilniki_.push_back(b);
    return b;
}

void Tk::mainloop() {
    stop_ = false;
    while (!stop_ && Tk_GetNumMainWindows() > 0) Tcl_DoOneEvent(TCL_ALL_EVENTS);
}

void Tk::stop_loop() {
    stop_ = true;
}

void Tk::update() {
    while (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT)) {
    }
}

std::vector<std::string> Tk::split_list(const std::string& list) {
    Obj l = make_obj(list);
    int n = 0;
    Tcl_Obj** elems = nullptr;
    std::vector<std::string> out;
    if (Tcl_ListObjGetElements(interp_, l.get(), &n, &elems) != TCL_OK) {
        Tcl_ResetResult(interp_);
        return out;
    }
    for (int i = 0; i < n; ++i) out.push_back(obj_text(elems[i]));
    return out;
}

}  // namespace lad::ui
