#include "zagruzka/zagruzka.h"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <thread>

#include "core/fayly.h"
#include "core/log.h"
#include "platform/http.h"
#include "platform/system.h"
#include "zagruzka/bezopasnyy_put.h"

namespace fs = std::filesystem;

namespace lad {

namespace {

const char* USER_AGENT = "Ladoslov-zagruzka";

std::string normalizovat_bazu(std::string b) {
    while (!b.empty() && b.back() == '/') b.pop_back();
    return b + "/";
}

// Ровно n строчных шестнадцатеричных цифр.
bool hex_cifry(const std::string& s, std::size_t n) {
    return s.size() == n && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

std::string strochnye(std::string s) {
    for (auto& ch : s) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    return s;
}

std::string obrezat(const std::string& s) {
    std::size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return "";
    std::size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}

std::string v_hex(const unsigned char* md, unsigned len) {
    static const char* hex = "0123456789abcdef";
    std::string r;
    for (unsigned i = 0; i < len; ++i) {
        r += hex[md[i] >> 4];
        r += hex[md[i] & 15];
    }
    return r;
}

std::uint64_t dlina(const fs::path& p) {
    std::error_code ec;
    auto n = fs::file_size(p, ec);
    return ec ? 0 : n;
}

// Ответ 206 начинается там, где просили, и того же размера: «bytes N-…/size».
// 0 — годится, 1 — другое начало, 2 — другой размер.
int sverit_diapazon(const std::string& cr, std::uint64_t have, std::uint64_t total) {
    std::string s = obrezat(cr);
    if (s.rfind("bytes ", 0) != 0) return 1;
    s = s.substr(6);
    std::size_t dash = s.find('-'), slash = s.find('/');
    if (dash == std::string::npos || slash == std::string::npos || slash < dash) return 1;
    if (s.substr(slash + 1) != std::to_string(total)) return 2;
    return s.substr(0, dash) == std::to_string(have) ? 0 : 1;
}

// Размер: целое число или текст с ним. false — нет верного размера.
bool prochitat_razmer(const Json& e, std::uint64_t& size) {
    if (!e.is_object() || !e.contains("size")) return false;
    const Json& s = e["size"];
    if (s.is_number_unsigned() || (s.is_number_integer() && s.get<long long>() >= 0)) {
        size = s.get<std::uint64_t>();
        return true;
    }
    if (s.is_string()) {
        std::string t = obrezat(s.get<std::string>());
        if (!t.empty() && t.size() <= 19 && std::all_of(t.begin(), t.end(), ::isdigit)) {
            size = std::stoull(t);
            return true;
        }
    }
    return false;
}

std::string stroka(const Json& e, const char* k) {
    return e.is_object() && e.contains(k) && e[k].is_string() ? e[k].get<std::string>() : std::string();
}

std::string sha256_teksta(const std::string& t) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(t.data(), t.size(), md, &len, EVP_sha256(), nullptr);
    return v_hex(md, len);
}

class Zip {
  public:
    explicit Zip(const fs::path& p) {
        int err = 0;
        z_ = zip_open(p.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
        if (!z_) {
            zip_error_t e;
            zip_error_init_with_code(&e, err);
            std::string t = zip_error_strerror(&e);
            zip_error_fini(&e);
            throw ZagruzkaOshibka("архив не открылся: " + t);
        }
    }
    ~Zip() {
        if (z_) zip_discard(z_);
    }
    zip_t* z() { return z_; }

  private:
    zip_t* z_ = nullptr;
};

}  // namespace

const std::map<std::string, Nazvanie>& NAZVANIYA() {
    static const std::map<std::string, Nazvanie> t = {
        {"rech-legkaya", {"Распознавание речи", "для любого компьютера"}},
        {"perevod", {"Перевод на 20 языков", ""}},
        {"golosa-piper", {"Голоса для чтения перевода", ""}},
        {"golos-oksana", {"Русский голос Оксана", ""}},
        {"rech-nvidia", {"Точное распознавание", "для видеокарты NVIDIA"}},
        {"biblioteki-nvidia", {"Библиотеки NVIDIA", "для видеокарты"}},
    };
    return t;
}

Nazvanie nazvanie(const Paket& p) {
    auto it = NAZVANIYA().find(p.name);
    if (it != NAZVANIYA().end()) return it->second;
    return {p.title.empty() ? p.name : p.title, ""};
}

bool est_nvidia() {
    try {
        return platform::est_nvidia();
    } catch (...) {
        return false;
    }
}

Manifest razobrat_manifest(const std::string& text) {
    Json j = Json::parse(text);
    Manifest m;
    if (!j.is_object()) throw std::runtime_error("манифест — не объект JSON");
    if (!j.contains("packs")) return m;
    for (const Json& e : j.at("packs")) {
        Paket p;
        auto str = [&](const char* k) { return stroka(e, k); };
        p.name = str("name");
        p.file = str("file");
        p.title = str("title");
        p.when = str("when");
        // Сумма сравнивается как текст: приводим к строчным при чтении.
        p.sha256 = strochnye(obrezat(str("sha256")));
        bool size_ok = prochitat_razmer(e, p.size);
        std::string kto = p.name.empty() ? std::string("пакет без имени") : p.name;
        if (!bezopasnyy_komponent(p.name))
            p.oshibka = kto + ": недопустимое имя пакета";
        else if (!bezopasnyy_komponent(p.file))
            p.oshibka = kto + ": недопустимое имя файла пакета: " + p.file;
        else if (!hex_cifry(p.sha256, 64))
            p.oshibka = kto + ": в списке пакетов нет верной суммы SHA-256";
        else if (!size_ok)
            p.oshibka = kto + ": в списке пакетов нет верного размера";
        m.packs.push_back(std::move(p));
    }
    return m;
}

std::string summa_spiska(const std::vector<FaylPaketa>& fayly) {
    std::vector<std::string> stroki;
    for (const FaylPaketa& f : fayly) stroki.push_back(f.target + " " + f.sha256 + "\n");
    std::sort(stroki.begin(), stroki.end());
    std::string t;
    for (const std::string& s : stroki) t += s;
    return sha256_teksta(t);
}

Manifest razobrat_otkrytye(const std::string& text) {
    Json j = Json::parse(text);
    Manifest m;
    if (!j.is_object()) throw std::runtime_error("список открытых моделей — не объект JSON");
    if (!j.contains("packs")) return m;
    for (const Json& e : j.at("packs")) {
        Paket p;
        p.name = stroka(e, "name");
        p.title = stroka(e, "title");
        p.when = stroka(e, "when");
        p.sha256 = strochnye(obrezat(stroka(e, "sha256")));
        std::string kto = p.name.empty() ? std::string("пакет без имени") : p.name;
        std::string oshibka, nezakreplen;
        std::set<std::string> celi;
        const Json* fayly =
            e.is_object() && e.contains("files") && e["files"].is_array() ? &e["files"] : nullptr;
        if (!bezopasnyy_komponent(p.name))
            oshibka = kto + ": недопустимое имя пакета";
        else if (!fayly || fayly->empty())
            oshibka = kto + ": в списке нет файлов";
        for (std::size_t i = 0; fayly && oshibka.empty() && i < fayly->size(); ++i) {
            const Json& fe = (*fayly)[i];
            FaylPaketa f;
            f.target = stroka(fe, "target");
            f.revision = strochnye(obrezat(stroka(fe, "revision")));
            f.sha256 = strochnye(obrezat(stroka(fe, "sha256")));
            std::string shablon = stroka(fe, "url");
            bool size_ok = prochitat_razmer(fe, f.size);
            if (!bezopasnyy_put(f.target) || f.target.back() == '/' ||
                f.target.find('\\') != std::string::npos || !celi.insert(f.target).second) {
                oshibka = kto + ": недопустимое место файла: " + f.target;
                break;
            }
            if (shablon.empty()) {
                nezakreplen = "не задан источник файла " + f.target;
                continue;
            }
            if (!hex_cifry(f.revision, 40) || !hex_cifry(f.sha256, 64) || !size_ok) {
                if (nezakreplen.empty()) nezakreplen = "нет ревизии, размера или суммы у " + f.target;
                continue;
            }
            // Адрес закреплён за ревизией: в шаблоне — «{revision}» или она сама.
            f.url = shablon;
            std::size_t k = f.url.find("{revision}");
            if (k != std::string::npos)
                f.url.replace(k, 10, f.revision);
            else if (f.url.find(f.revision) == std::string::npos) {
                oshibka = kto + ": адрес " + shablon + " не закреплён за ревизией";
                break;
            }
            if (f.url.rfind("https://", 0) != 0 || !platform::http_url_dopustim(f.url) ||
                f.url.find_first_of("{} \t\r\n") != std::string::npos) {
                oshibka = kto + ": адрес не https: " + shablon;
                break;
            }
            p.size += f.size;
            p.fayly.push_back(std::move(f));
        }
        if (oshibka.empty() && !nezakreplen.empty())
            oshibka = kto + ": не закреплён (" + nezakreplen +
                      ") — сопровождающему нужно запустить scripts/refresh-model-pins";
        else if (oshibka.empty() && p.sha256 != summa_spiska(p.fayly))
            oshibka = kto + ": сумма пакета не сходится со списком его файлов";
        if (!oshibka.empty()) {
            p.fayly.clear();
            p.oshibka = oshibka;
        }
        m.packs.push_back(std::move(p));
    }
    return m;
}

std::string sha256_fayla(const fs::path& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw ZagruzkaOshibka("не открылся файл " + path.string());
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
    std::vector<unsigned char> buf(4 * 1024 * 1024);
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) EVP_DigestUpdate(ctx.get(), buf.data(), n);
    bool oshibka = std::ferror(f);
    std::fclose(f);
    if (oshibka) throw ZagruzkaOshibka("не прочитался файл " + path.string());
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), md, &len);
    return v_hex(md, len);
}

Zagruzka::Zagruzka(fs::path app_dir_, std::string base_url_, Log log_, ZagruzkaSvyazi svyazi)
    : app_dir(std::move(app_dir_)),
      base_url(normalizovat_bazu(std::move(base_url_))),
      log(log_ ? std::move(log_) : Log([](const std::string& s) { log_line(s); })),
      packs_dir(app_dir / "packs"),
      sv_(std::move(svyazi)) {
    if (!sv_.http) sv_.http = platform::make_http_client();
    if (!sv_.spat) sv_.spat = [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); };
    if (!sv_.svobodno)
        sv_.svobodno = [](const fs::path& p) -> std::optional<std::uint64_t> {
            std::error_code ec;
            auto sp = fs::space(p, ec);
            if (ec) return std::nullopt;
            return sp.available;
        };
    if (!sv_.nvidia) sv_.nvidia = [] { return est_nvidia(); };
}

const Manifest& Zagruzka::prochitat_manifest() {
    if (!sv_.otkrytye_modeli.empty()) {
        std::ifstream in(sv_.otkrytye_modeli, std::ios::binary);
        if (!in) throw std::runtime_error("нет списка открытых моделей " + sv_.otkrytye_modeli.string());
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Manifest m = razobrat_otkrytye(text);
        // Незакреплённые и испорченные пакеты не берём совсем: об этом — строка журнала.
        Manifest godnye;
        for (Paket& p : m.packs) {
            if (p.oshibka.empty())
                godnye.packs.push_back(std::move(p));
            else
                log("Открытые модели: пакет отклонён — " + p.oshibka);
        }
        manifest = std::move(godnye);
        return *manifest;
    }
    platform::HttpZapros z;
    z.url = base_url + "manifest.json";
    z.headers = {{"User-Agent", USER_AGENT}, {"Cache-Control", "no-cache"}};
    z.connect_timeout_s = 20;
    z.low_speed_time_s = 20;
    z.total_timeout_s = 20;
    z.stop = &stop;
    int status = 0;
    std::string text = platform::http_get_text(*sv_.http, z, status);
    if (status != 200) throw std::runtime_error("сервер ответил " + std::to_string(status));
    if (sv_.proverit_manifest) sv_.proverit_manifest(text);
    manifest = razobrat_manifest(text);
    return *manifest;
}

bool Zagruzka::ustanovlena(const Paket& p) const {
    try {
        if (!bezopasnyy_komponent(p.name)) return false;
        fs::path ok = packs_dir / (p.name + ".ok");
        std::error_code ec;
        if (!fs::exists(ok, ec)) return false;
        std::ifstream in(ok, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return !p.sha256.empty() && obrezat(text) == p.sha256;
    } catch (...) {
        return false;
    }
}

std::vector<Paket> Zagruzka::nuzhnye(bool s_neobyazatelnymi) {
    std::vector<Paket> r;
    if (!manifest) return r;
    bool nv = false, nv_izvestno = false;
    for (const Paket& p : manifest->packs) {
        if (p.when == "nvidia") {
            if (!nv_izvestno) {
                nv = sv_.nvidia();
                nv_izvestno = true;
            }
            if (!nv) continue;
        }
        if (p.when == "optional" && !s_neobyazatelnymi) continue;
        if (ustanovlena(p)) continue;
        r.push_back(p);
    }
    return r;
}

bool Zagruzka::model_est() const {
    std::error_code ec;
    return fs::exists(app_dir / "models" / "small" / "model.bin", ec);
}

bool Zagruzka::obyazatelnye_est() const {
    if (!manifest) return model_est();
    for (const Paket& p : manifest->packs)
        if (p.when == "always" && !ustanovlena(p)) return false;
    return true;
}

std::pair<bool, std::uint64_t> Zagruzka::mesta_hvataet(const std::vector<Paket>& packs) const {
    if (packs.empty()) return {true, 0};
    try {
        std::uint64_t sum = 0, max = 0;
        for (const Paket& p : packs) {
            sum += p.size;
            max = std::max(max, p.size);
        }
        std::uint64_t need = sum + max * 13 / 10;
        auto free = sv_.svobodno(app_dir);
        if (!free) return {true, 0};
        return {*free > need, need};
    } catch (...) {
        return {true, 0};
    }
}

void Zagruzka::_pauza(double s) {
    for (double t = 0; t < s && !stop.load(); t += 0.25) sv_.spat(std::min(0.25, s - t));
}

bool Zagruzka::skachat(const Paket& p, const Hod& hod) {
    if (!p.oshibka.empty()) throw ZagruzkaOshibka(p.oshibka);
    fs::create_directories(packs_dir);
    if (!p.fayly.empty()) return _skachat_spisok(p, hod);
    return _skachat_fayl(p, base_url + p.file, packs_dir / p.file, p.size, p.sha256, hod);
}

bool Zagruzka::_skachat_fayl(const Paket& p, const std::string& url, const fs::path& gotovyy,
                             const std::uint64_t total, const std::string& sha256, const Hod& hod) {
    fs::path part = gotovyy, privyazka = gotovyy;
    part += ".part";
    privyazka += ".part.sha256";
    std::error_code ec;

    // Уже скачанный и сошедшийся архив (распаковка не удалась) — берём его.
    if (fs::exists(gotovyy, ec)) {
        if (sha256_fayla(gotovyy) == sha256) {
            if (hod) hod(total, total, 0, 0);
            return true;
        }
        fs::remove(gotovyy, ec);
    }
    // Кусок относится к архиву с этой суммой; от другого — не продолжаем.
    if (fs::exists(part, ec)) {
        std::string byla;
        std::ifstream in(privyazka, std::ios::binary);
        if (in) byla.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (obrezat(byla) != sha256) {
            log("Докачка " + p.name + ": начатый файл от другой версии пакета, начинаю заново");
            fs::remove(part, ec);
        }
    }
    if (!fs::exists(part, ec)) {
        std::ofstream(part, std::ios::binary | std::ios::trunc);
        std::ofstream(privyazka, std::ios::binary | std::ios::trunc) << sha256;
    }

    int attempt = 0;
    std::string bufer;
    bufer.reserve(KUSOK);
    while (!stop.load()) {
        std::uint64_t have = dlina(part);
        if (have >= total) break;
        ++attempt;
        std::string oshibka;
        try {
            platform::HttpZapros z;
            z.url = url;
            z.headers = {{"User-Agent", USER_AGENT}, {"Range", "bytes=" + std::to_string(have) + "-"}};
            z.connect_timeout_s = TAYMAUT;
            z.low_speed_time_s = TAYMAUT;
            z.stop = &stop;
            const std::uint64_t have_start_req = have;
            std::uint64_t have_start = have;
            auto t0 = std::chrono::steady_clock::now();
            std::FILE* f = nullptr;
            std::string plokhoy_diapazon;
            auto zapisat = [&]() {
                if (bufer.empty()) return;
                if (std::fwrite(bufer.data(), 1, bufer.size(), f) != bufer.size() || std::fflush(f) != 0)
                    throw ZagruzkaOshibka(p.name + ": не записался файл " + part.string());
                have += bufer.size();
                bufer.clear();
                double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
                double speed = dt > 0.5 ? static_cast<double>(have - have_start) / dt : 0;
                if (hod) hod(have, total, speed, attempt);
            };
            auto on_start = [&](const platform::HttpOtvet& o) {
                if (o.status != 200 && o.status != 206) return false;
                if (o.status == 206) {
                    int r = sverit_diapazon(o.header("content-range"), have_start_req, total);
                    if (r == 2)
                        throw ZagruzkaOshibka(p.name + ": размер на сервере другой (" +
                                              o.header("content-range") + ")");
                    if (r == 1) {
                        plokhoy_diapazon = "ответ не с того места: " + o.header("content-range");
                        return false;
                    }
                    f = std::fopen(part.c_str(), "ab");
                } else {
                    // Сервер не понял диапазон: всё сначала, файл — заново.
                    have = 0;
                    have_start = 0;
                    f = std::fopen(part.c_str(), "wb");
                }
                if (!f) throw ZagruzkaOshibka(p.name + ": не открылся файл " + part.string());
                return true;
            };
            auto on_body = [&](std::string_view kusok) {
                if (stop.load()) return false;
                // Никогда не длиннее size: лишнее не пишем.
                std::uint64_t mesto = total - std::min(total, have + bufer.size());
                std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kusok.size(), mesto));
                while (n > 0) {
                    std::size_t k = std::min(n, KUSOK - bufer.size());
                    bufer.append(kusok.data(), k);
                    kusok.remove_prefix(k);
                    n -= k;
                    if (bufer.size() == KUSOK) zapisat();
                }
                return have + bufer.size() < total;
            };
            platform::HttpOtvet o;
            try {
                o = sv_.http->get(z, on_start, on_body);
                if (f) zapisat();
            } catch (...) {
                if (f) {
                    try {
                        zapisat();
                    } catch (...) {
                    }
                    std::fclose(f);
                }
                bufer.clear();
                throw;
            }
            if (f) std::fclose(f);
            if (!plokhoy_diapazon.empty()) throw platform::HttpError(plokhoy_diapazon);
            if (o.status != 200 && o.status != 206) {
                int s = o.status;
                if (s == 401 || s == 403 || s == 404 || s == 410 || s == 416) {
                    // Такой ответ не изменится от повтора; 416 — начатый файл негоден.
                    if (s == 416) {
                        fs::remove(part, ec);
                        fs::remove(privyazka, ec);
                    }
                    throw ZagruzkaOshibka(p.name + ": сервер ответил " + std::to_string(s));
                }
                throw platform::HttpError("сервер ответил " + std::to_string(s));
            }
            if (stop.load()) break;
            if (have >= total) break;
            throw platform::HttpError("соединение закрылось раньше конца файла");
        } catch (const ZagruzkaOshibka&) {
            throw;
        } catch (const std::exception& e) {
            oshibka = e.what();
        }
        if (stop.load()) return false;
        if (attempt >= POPYTOK)
            throw ZagruzkaOshibka(p.name + ": " + std::to_string(POPYTOK) + " попыток подряд неудачно — " +
                                  oshibka);
        int pauza = std::min(30, 1 << std::min(attempt, 5));
        log("Докачка " + p.name + ": обрыв на " + std::to_string(dlina(part)) + " байт (" +
            cut_text(oshibka, 80) + "), повтор через " + std::to_string(pauza) + " с");
        _pauza(pauza);
        if (stop.load()) return false;
    }
    if (stop.load()) return false;

    if (sha256_fayla(part) != sha256) {
        fs::remove(part, ec);
        fs::remove(privyazka, ec);
        throw ZagruzkaOshibka(p.name + ": файл скачался, но сумма не сошлась — скачаю заново");
    }
    fs::remove(gotovyy, ec);
    fs::rename(part, gotovyy);
    fs::remove(privyazka, ec);
    return true;
}

bool Zagruzka::_skachat_spisok(const Paket& p, const Hod& hod) {
    const fs::path papka = _papka_spiska(p);
    std::uint64_t ranshe = 0;  // байты файлов списка до текущего
    for (const FaylPaketa& f : p.fayly) {
        if (stop.load()) return false;
        if (!vnutri_papki(papka, f.target)) throw ZagruzkaOshibka(p.name + ": недопустимый путь " + f.target);
        fs::path cel = papka / fs::path(f.target);
        fs::create_directories(cel.parent_path());
        bool ok = _skachat_fayl(p, f.url, cel, f.size, f.sha256,
                                [&](std::uint64_t have, std::uint64_t, double speed, int attempt) {
                                    if (hod) hod(ranshe + have, p.size, speed, attempt);
                                });
        if (!ok) return false;
        ranshe += f.size;
    }
    return true;
}

bool Zagruzka::_razlozhit_spisok(const Paket& p) {
    const fs::path papka = _papka_spiska(p);
    std::error_code ec;
    // Сначала все файлы на месте и сошлись (после прошлого сбоя — тоже), потом подмена.
    for (const FaylPaketa& f : p.fayly) {
        fs::path iz = papka / fs::path(f.target);
        if (!vnutri_papki(app_dir, f.target) || !vnutri_papki(papka, f.target))
            throw ZagruzkaOshibka(p.name + ": недопустимый путь " + f.target);
        if (!fs::exists(iz, ec) || sha256_fayla(iz) != f.sha256)
            throw ZagruzkaOshibka(p.name + ": файл " + f.target + " не скачан или испорчен");
    }
    for (const FaylPaketa& f : p.fayly) {
        fs::path cel = app_dir / fs::path(f.target);
        fs::create_directories(cel.parent_path());
        // Переименование подменяет файл целиком: отображённый старый живёт до конца.
        fs::rename(papka / fs::path(f.target), cel);
    }
    write_file_atomic(packs_dir / (p.name + ".ok"), p.sha256, 0644);
    fs::remove_all(papka, ec);
    return true;
}

bool Zagruzka::raspakovat(const Paket& p, const HodRaspakovki& hod) {
    if (!p.fayly.empty()) return _razlozhit_spisok(p);
    fs::path arhiv = packs_dir / p.file;
    Zip zip(arhiv);
    zip_int64_t count = zip_get_num_entries(zip.z(), 0);
    struct Chlen {
        zip_uint64_t index;
        std::string name;
        bool papka;
        mode_t mode;
    };
    std::vector<Chlen> chleny;
    // Все имена — до первой записи.
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw = zip_get_name(zip.z(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        std::string name = raw ? raw : "";
        std::string put = name;
        std::replace(put.begin(), put.end(), '\\', '/');
        if (!bezopasnyy_put(name) || !vnutri_papki(app_dir, put))
            throw ZagruzkaOshibka("подозрительный путь в архиве: " + name);
        zip_uint8_t opsys = 0;
        zip_uint32_t attr = 0;
        zip_file_get_external_attributes(zip.z(), static_cast<zip_uint64_t>(i), 0, &opsys, &attr);
        mode_t mode = 0644;
        if (opsys == ZIP_OPSYS_UNIX) {
            mode_t m = static_cast<mode_t>(attr >> 16);
            if ((m & S_IFMT) == S_IFLNK) throw ZagruzkaOshibka("ссылка в архиве: " + name);
            // Биты запуска сохраняем (программы голосов), setuid — никогда.
            if (m & 0111) mode = 0755;
        }
        chleny.push_back({static_cast<zip_uint64_t>(i), put, !put.empty() && put.back() == '/', mode});
    }
    std::vector<char> buf(KUSOK);
    for (std::size_t i = 0; i < chleny.size(); ++i) {
        if (stop.load()) return false;
        const Chlen& c = chleny[i];
        fs::path cel = app_dir / fs::path(c.name);
        if (c.papka) {
            fs::create_directories(cel);
        } else {
            fs::create_directories(cel.parent_path());
            // Пишем рядом и подменяем после проверки CRC: старый файл (его может
            // держать отображённым распознаватель) живёт до конца.
            fs::path novyy = cel;
            novyy += ".novyy";
            zip_file_t* zf = zip_fopen_index(zip.z(), c.index, 0);
            if (!zf)
                throw ZagruzkaOshibka("не открылся файл архива " + c.name + ": " + zip_strerror(zip.z()));
            std::FILE* out = std::fopen(novyy.c_str(), "wb");
            if (!out) {
                zip_fclose(zf);
                throw ZagruzkaOshibka("не создался файл " + novyy.string());
            }
            bool ok = true;
            std::string oshibka;
            for (;;) {
                zip_int64_t n = zip_fread(zf, buf.data(), buf.size());
                if (n < 0) {
                    ok = false;
                    oshibka = zip_file_strerror(zf);
                    break;
                }
                if (n == 0) break;
                if (std::fwrite(buf.data(), 1, static_cast<std::size_t>(n), out) !=
                    static_cast<std::size_t>(n)) {
                    ok = false;
                    oshibka = "не записался файл " + novyy.string();
                    break;
                }
            }
            if (zip_fclose(zf) != 0 && ok) {
                ok = false;
                oshibka = "ошибка чтения архива";
            }
            if (std::fclose(out) != 0 && ok) {
                ok = false;
                oshibka = "не записался файл " + novyy.string();
            }
            std::error_code ec;
            if (!ok) {
                fs::remove(novyy, ec);
                throw ZagruzkaOshibka("файл " + c.name + " не распаковался: " + oshibka);
            }
            ::chmod(novyy.c_str(), c.mode);
            fs::rename(novyy, cel);
        }
        if (hod && i % 20 == 0) hod(static_cast<int>(i + 1), static_cast<int>(chleny.size()));
    }
    write_file_atomic(packs_dir / (p.name + ".ok"), p.sha256, 0644);
    std::error_code ec;
    fs::remove(arhiv, ec);
    return true;
}

}  // namespace lad
