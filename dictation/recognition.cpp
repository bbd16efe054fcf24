#include "dictation/recognition.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <thread>

#include "core/log.h"
#include "core/paths.h"
#include "ml/beam.h"
#include "text/text.h"
#include "userdict/userdict.h"

namespace lad {

const std::vector<std::string>& HALLUCINATIONS() {
    static const std::vector<std::string> h = {
        "субтитры", "продолжение следует",    "редактор субтитров", "спасибо за просмотр",
        "kelvaro",  "thank you for watching", "подписывайтесь",
    };
    return h;
}

namespace {

// Ширина луча из настроек в пределах 1…BEAM_MAX; выход за предел — строка в
// журнале (одна на новое значение).
int shirina_lucha(long long v) {
    const int b = int(std::clamp<long long>(v, 1, ml::BEAM_MAX));
    static std::atomic<long long> skazano{0};
    if (b != v && skazano.exchange(v) != v)
        log("beam_size " + std::to_string(v) + " вне пределов 1…" + std::to_string(ml::BEAM_MAX) +
            ", берётся " + std::to_string(b));
    return b;
}

std::string fmt(const char* f, double v) {
    char b[64];
    std::snprintf(b, sizeof b, f, v);
    return b;
}

std::string trim_ascii(std::string s) {
    auto b = s.find_first_not_of(" \t\r\n\f\v");
    if (b == std::string::npos) return {};
    auto e = s.find_last_not_of(" \t\r\n\f\v");
    return s.substr(b, e - b + 1);
}

// Края обрезаются по пробельным символам Юникода.
std::string trim_text(const std::string& s) {
    return text::to_utf8(text::trim(text::from_utf8(s)));
}

// Каждая череда пробельных символов — один пробел, края обрезаны.
std::string collapse_spaces(const std::string& s) {
    std::u32string in = text::from_utf8(s), out;
    bool space = false;
    for (char32_t c : in) {
        if (text::is_space(c)) {
            space = true;
            continue;
        }
        if (space && !out.empty()) out += U' ';
        space = false;
        out += c;
    }
    return text::to_utf8(out);
}

bool is_invention(const std::string& t) {
    if (text::length(t) >= 60) return false;
    std::string low = text::to_utf8(text::to_lower(text::from_utf8(t)));
    for (const auto& h : HALLUCINATIONS())
        if (low.find(h) != std::string::npos) return true;
    return false;
}

std::string upper_ascii(std::string s) {
    for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string folder_name(const std::string& model) {
    auto n = std::filesystem::path(model).filename().string();
    return n.empty() ? model : n;
}

bool has_model_bin(const std::filesystem::path& dir) {
    std::error_code ec;
    return std::filesystem::is_regular_file(dir / "model.bin", ec);
}

}  // namespace

// ---------------------------------------------------------------- nvidia-smi

ProgramRunner real_program_runner() {
    return [](const std::vector<std::string>& argv, double timeout_s) -> std::optional<std::string> {
        if (argv.empty()) return std::nullopt;
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
        pid_t pid = fork();
        if (pid < 0) {
            close(fds[0]);
            close(fds[1]);
            return std::nullopt;
        }
        if (pid == 0) {
            // Дочерний процесс: вывод в трубу, ввод и ошибки — в никуда.
            int devnull = open("/dev/null", O_RDWR);
            if (devnull >= 0) {
                dup2(devnull, 0);
                dup2(devnull, 2);
            }
            dup2(fds[1], 1);
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(fds[1]);
        std::string out;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
        bool timed_out = false;
        char buf[4096];
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                timed_out = true;
                break;
            }
            pollfd p{fds[0], POLLIN, 0};
            int r = poll(&p, 1, int(left.count()));
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) {
                timed_out = r == 0;
                if (r == 0) continue;
                break;
            }
            ssize_t n = read(fds[0], buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            if (out.size() < 1'000'000) out.append(buf, std::size_t(n));
        }
        close(fds[0]);
        if (timed_out) kill(pid, SIGKILL);
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (timed_out || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
        return out;
    };
}

std::optional<std::string> _prichina_po_nvidia(const std::string& output) {
    if (trim_ascii(output).empty()) return std::nullopt;
    std::string first = output.substr(0, output.find('\n'));
    std::vector<long long> v;
    std::stringstream ss(first);
    std::string part;
    while (std::getline(ss, part, ',') && v.size() < 3) {
        part = trim_ascii(part);
        if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        try {
            v.push_back(std::stoll(part));
        } catch (...) {
            return std::nullopt;
        }
    }
    if (v.size() < 3) return std::nullopt;
    const long long used = v[0], total = v[1], load = v[2];
    const long long others = used - 1800;
    if (load >= 90 && others > 2000)
        return "Видеокарта занята другой программой (" + std::to_string(used) + " МБ из " +
               std::to_string(total) + ", загрузка " + std::to_string(load) + "%). Поэтому работаю медленно.";
    if (double(used) > 0.92 * double(total))
        return "На видеокарте кончается память (" + std::to_string(used) + " МБ из " + std::to_string(total) +
               "). Закройте тяжёлые программы — станет быстрее.";
    return std::nullopt;
}

// ---------------------------------------------------------------- Raspoznavanie

Raspoznavanie::Raspoznavanie(AppServices& app, const UserDict* slovar, Svyazi svyazi)
    : app_(app), slovar_(slovar), s_(std::move(svyazi)) {
    if (s_.base_dir.empty()) s_.base_dir = paths().BASE_DIR;
    if (s_.models_dir.empty()) s_.models_dir = paths().MODELS_DIR;
    if (!s_.loader) s_.loader = whisper_loader(s_.models_dir / "silero_vad.jit");
    if (!s_.cuda_probe) s_.cuda_probe = cuda_device_count;
    if (!s_.run_program) s_.run_program = real_program_runner();
    if (s_.nvidia_smi.empty()) s_.nvidia_smi = "/usr/bin/nvidia-smi";
}

Raspoznavanie::~Raspoznavanie() = default;

std::string Raspoznavanie::resolve_model(const std::string& name_in, bool have_cuda) const {
    std::string name = trim_text(name_in);
    if (name.empty()) name = "auto";
    if (name == "auto") {
        std::vector<std::string> order = have_cuda ? std::vector<std::string>{"large-v3-turbo", "small"}
                                                   : std::vector<std::string>{"small", "large-v3-turbo"};
        for (const auto& n : order)
            if (has_model_bin(s_.models_dir / n)) return (s_.models_dir / n).string();
        return "small";
    }
    for (const auto& root : {s_.base_dir, s_.models_dir}) {
        if (root.empty()) continue;
        if (has_model_bin(root / name)) return (root / name).string();
    }
    return name;
}

bool Raspoznavanie::load_model() {
    Config& cfg = app_.cfg();
    const std::string wanted = trim_ascii(cfg.get_str("device", "auto"));
    bool cuda = false;
    if (wanted != "cpu") {
        try {
            cuda = s_.cuda_probe() > 0;
        } catch (...) {
            cuda = false;
        }
    }
    const std::string model_name = cfg.get_str("model", "auto");
    const std::string heavy = resolve_model(model_name, cuda);
    const std::string light = resolve_model(model_name, false);
    struct Popytka {
        std::string model, device, ct;
    };
    std::vector<Popytka> attempts;
    if ((wanted == "auto" || wanted == "cuda") && cuda) {
        attempts.push_back({heavy, "cuda", "float16"});
        attempts.push_back({heavy, "cuda", "int8_float16"});
        attempts.push_back({heavy, "cuda", "int8"});
    }
    attempts.push_back({light, "cpu", "int8"});

    for (const auto& a : attempts) {
        log("Загрузка модели " + a.model + " на " + a.device + " (" + a.ct + ")...");
        const double t0 = app_.clock().now();
        try {
            auto m = s_.loader(a.model, a.device, a.ct);
            if (!m) throw std::runtime_error("загрузчик не вернул модель");
            // Прогрев: секунда тишины, фильтр речи выключен — иначе модель не
            // запустилась бы вовсе. Результат читаем целиком.
            RecognizerOptions warm;
            warm.language = "ru";
            warm.vad_filter = false;
            warm.beam_size = 1;
            {
                std::lock_guard lock(model_lock);
                auto r = m->recognize(std::vector<float>(16000, 0.0f), warm);
                std::size_t total = 0;
                for (const auto& s : r.segments) total += s.text.size();
                (void)total;
                model = std::move(m);
                std::lock_guard sl(state_mu_);
                device_ = a.device;
            }
            gotova_ = true;
            log("Модель готова за " + fmt("%.1f", app_.clock().now() - t0) + " с");
            const std::string folder = folder_name(a.model);
            if (a.device == "cpu") {
                std::string low = folder;
                std::transform(low.begin(), low.end(), low.begin(),
                               [](unsigned char c) { return char(std::tolower(c)); });
                if (low.find("large") != std::string::npos) {
                    log("ВНИМАНИЕ: тяжёлая модель на процессоре — будет очень медленно");
                    app_.notify(
                        "Установлена только тяжёлая модель распознавания, а видеокарта её не тянет — "
                        "программа "
                        "будет думать очень долго. Переустановите программу с сайта: лёгкая модель теперь "
                        "ставится "
                        "всегда.",
                        std::string(APP_NAME) + " — медленное распознавание");
                }
            } else if (a.device == "cuda" && a.ct != "float16") {
                log("Видеокарта старая: float16 не умеет, работаем в " + a.ct);
            }
            app_.set_status("готов · " + folder + " @ " + a.device);
            app_.notify(std::string(APP_NAME) + " готов (" + folder + " @ " + a.device + ")\n" +
                        upper_ascii(cfg.get_str("hotkey_record")) + " — диктовка, " +
                        upper_ascii(cfg.get_str("hotkey_speak")) + " — озвучка, " +
                        upper_ascii(cfg.get_str("hotkey_window")) + " — окно текста");
            if (cfg.get_bool("tg_vklyuchen", false) && s_.start_telegram) {
                auto start = s_.start_telegram;
                Clock* clock = &app_.clock();
                std::thread([start, clock] {
                    clock->sleep(2.0);
                    try {
                        start();
                    } catch (const std::exception& e) {
                        log_error("Телеграм: не запустился:", e.what());
                    }
                }).detach();
            }
            return true;
        } catch (const std::exception& e) {
            log("Не удалось на " + a.device + ": " + cut_text(e.what(), 200));
        }
    }
    app_.set_status("ошибка загрузки модели");
    app_.notify(NE_ZAGRUZILAS_MODEL + put_zhurnala());
    return false;
}

Raspoznavanie::Podgotovka Raspoznavanie::_podgotovit(const std::vector<float>& audio_in, float peak,
                                                     std::optional<std::string> prompt, bool lyuboy_yazyk) {
    Podgotovka p;
    p.audio = audio_in;
    if (peak < 0.3f) {
        p.k = 0.5f / peak;
        for (auto& v : p.audio) v *= p.k;
    }
    Config& cfg = app_.cfg();
    RecognizerOptions& opt = p.opt;
    if (!lyuboy_yazyk) {
        std::string lang = trim_ascii(cfg.get_str("language", ""));
        if (!lang.empty()) opt.language = lang;
    }
    opt.vad_filter = true;
    opt.vad_min_silence_ms = 400;
    opt.condition_on_previous_text = false;
    if (lyuboy_yazyk) {
        opt.initial_prompt = prompt;
    } else if (prompt) {
        opt.initial_prompt = prompt;
    } else {
        std::string ip = cfg.get_str("initial_prompt", "");
        if (!trim_ascii(ip).empty()) opt.initial_prompt = ip;
    }
    opt.beam_size = _model_device() == "cpu" ? 1 : shirina_lucha(cfg.get_int("beam_size", 5));
    return p;
}

namespace {

float peak_of(const std::vector<float>& a) {
    float peak = 0;
    for (float v : a) peak = std::max(peak, std::fabs(v));
    return peak;
}

bool te_zhe(const RecognizerOptions& a, const RecognizerOptions& b) {
    return a.language == b.language && a.beam_size == b.beam_size && a.vad_filter == b.vad_filter &&
           a.vad_min_silence_ms == b.vad_min_silence_ms &&
           a.condition_on_previous_text == b.condition_on_previous_text &&
           a.initial_prompt == b.initial_prompt;
}

}  // namespace

// Раннее распознавание одной паузы записи.
struct Raspoznavanie::Rannee {
    std::unique_ptr<SpeechInput> vhod;  // слежение за входом модели
    std::vector<float> raw;             // учтённое начало записи, как пришло
    float k = 1;                        // приведение громкости
    RecognizerOptions opt;
    std::vector<float> joined;  // что увидела модель
    std::optional<RecognizerResult> r;
};

void Raspoznavanie::rannee(const std::vector<float>& snapshot, std::optional<std::string> prompt,
                           bool lyuboy_yazyk, const std::atomic<bool>& cancel) {
    std::uint64_t epoha;
    {
        std::lock_guard l(rannee_mu_);
        epoha = rannee_epoha_;
        rannee_.reset();
    }
    const float peak = peak_of(snapshot);
    if (snapshot.size() < 4800 || !(peak >= 0.005f)) return;
    Podgotovka p = _podgotovit(snapshot, peak, std::move(prompt), lyuboy_yazyk);
    auto st = std::make_shared<Rannee>();
    {
        std::lock_guard lock(model_lock);
        if (!model || cancel) return;
        st->vhod = model->speech_input(p.opt);
    }
    if (!st->vhod) return;
    // Модели — только полные окна определителя: вход, который она увидела бы у
    // записи этой длины, известен точно; хвост снимка досчитается с продолжением.
    st->vhod->add(p.audio.data(), p.audio.size());
    const std::size_t n = st->vhod->complete();
    st->joined = st->vhod->joined_complete();
    st->raw = snapshot;
    st->k = p.k;
    st->opt = p.opt;
    {
        std::lock_guard l(rannee_mu_);
        if (epoha != rannee_epoha_ || cancel) return;
        rannee_ = st;
    }
    RecognizerOptions o = p.opt;
    o.cancel = &cancel;
    std::optional<RecognizerResult> r;
    try {
        p.audio.resize(n);
        std::lock_guard lock(model_lock);
        if (model && !cancel) r = model->recognize(p.audio, o);
    } catch (...) {
        r.reset();  // отменено или ошибка: после записи распознается как обычно
    }
    // Готовый результат годится и после остановки записи (она лишь отменяет
    // идущий прогон); негоден он только после сброса.
    std::lock_guard l(rannee_mu_);
    if (rannee_ != st) return;
    if (r)
        st->r = std::move(r);
    else
        rannee_.reset();
}

bool Raspoznavanie::rannee_gotovo() {
    std::lock_guard l(rannee_mu_);
    return rannee_ && rannee_->r;
}

std::size_t Raspoznavanie::rannee_dopisat(std::size_t from, const std::vector<float>& more) {
    std::lock_guard l(rannee_mu_);
    if (!rannee_) return from;
    Rannee& st = *rannee_;
    if (from != st.raw.size()) return st.raw.size();
    st.raw.insert(st.raw.end(), more.begin(), more.end());
    std::vector<float> v = more;
    if (st.k != 1)
        for (auto& x : v) x *= st.k;
    st.vhod->add(v.data(), v.size());
    return st.raw.size();
}

void Raspoznavanie::rannee_sbrosit() {
    std::lock_guard l(rannee_mu_);
    ++rannee_epoha_;
    rannee_.reset();
}

std::optional<RecognizerResult> Raspoznavanie::_rannee_dlya(const std::vector<float>& audio_in,
                                                            const Podgotovka& p) {
    std::lock_guard l(rannee_mu_);
    auto st = rannee_;
    if (!st || !st->r) return std::nullopt;
    // Чужая запись (ожидание команды, другой звук) раннего результата не трогает.
    if (audio_in.size() < st->raw.size() || !te_zhe(st->opt, p.opt) ||
        !std::equal(st->raw.begin(), st->raw.end(), audio_in.begin()))
        return std::nullopt;
    rannee_.reset();
    if (st->k != p.k) return std::nullopt;  // громкость приведена иначе: другие отсчёты
    const std::size_t was = st->raw.size();
    st->vhod->add(p.audio.data() + was, p.audio.size() - was);
    if (st->vhod->joined() != st->joined) return std::nullopt;
    return std::move(st->r);
}

Raspoznavanie::Itog Raspoznavanie::raspoznat(const std::vector<float>& audio_in,
                                             std::optional<std::string> prompt, bool lyuboy_yazyk) {
    Itog itog;
    if (audio_in.size() < 4800) return itog;
    const float peak = peak_of(audio_in);
    if (!(peak >= 0.005f)) {
        log("Тишина (peak " + fmt("%.4f", peak) + ")");
        return itog;
    }
    Podgotovka p = _podgotovit(audio_in, peak, std::move(prompt), lyuboy_yazyk);

    RecognizerResult r;
    if (auto early = _rannee_dlya(audio_in, p)) {
        log("Текст распознан заранее, в паузе записи: беру готовый");
        r = std::move(*early);
        std::lock_guard sl(state_mu_);
        yazyk_ = r.language;
        uveren_ = r.language_probability;
    } else {
        std::lock_guard lock(model_lock);
        if (!model) return itog;
        try {
            r = model->recognize(p.audio, p.opt);
        } catch (const std::exception& e) {
            log_error("Ошибка распознавания:", e.what());
            return itog;
        }
        std::lock_guard sl(state_mu_);
        yazyk_ = r.language;
        uveren_ = r.language_probability;
    }
    itog.language = r.language;
    itog.probability = r.language_probability;

    std::string joined;
    for (std::size_t i = 0; i < r.segments.size(); ++i) {
        const auto& seg = r.segments[i];
        std::string t = trim_text(seg.text);
        if (is_invention(t) && (i + 1 == r.segments.size() || seg.no_speech_prob > 0.5)) {
            log("Отброшена выдумка в куске: " + lad::quoted(t));
            continue;
        }
        if (!joined.empty()) joined += ' ';
        joined += t;
    }
    std::string text = collapse_spaces(joined);
    if (is_invention(text)) {
        log("Отброшена галлюцинация: " + lad::quoted(text));
        return itog;
    }
    if (slovar_ && !text.empty()) {
        std::string fixed = slovar_->apply(text);
        if (fixed != text) {
            log("Словарь поправил: " + lad::quoted(text) + " → " + lad::quoted(fixed));
            text = fixed;
        }
    }
    itog.text = text;
    return itog;
}

std::string Raspoznavanie::transcribe(const std::vector<float>& audio, std::optional<std::string> prompt,
                                      bool lyuboy_yazyk) {
    return raspoznat(audio, std::move(prompt), lyuboy_yazyk).text;
}

std::optional<std::string> Raspoznavanie::_pochemu_medlenno() {
    try {
        auto out =
            s_.run_program({s_.nvidia_smi.string(), "--query-gpu=memory.used,memory.total,utilization.gpu",
                            "--format=csv,noheader,nounits"},
                           5.0);
        if (!out) return std::nullopt;
        return _prichina_po_nvidia(*out);
    } catch (...) {
        return std::nullopt;
    }
}

std::string Raspoznavanie::_model_device() const {
    std::lock_guard l(state_mu_);
    return device_;
}

std::string Raspoznavanie::_uslyshan_yazyk() const {
    std::lock_guard l(state_mu_);
    return yazyk_;
}

double Raspoznavanie::_uslyshan_uveren() const {
    std::lock_guard l(state_mu_);
    return uveren_;
}

}  // namespace lad
