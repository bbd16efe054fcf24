#include "server/sluzhba.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/config.h"
#include "core/fayly.h"
#include "zagruzka/bezopasnyy_put.h"
#include "zagruzka/zagruzka.h"

namespace fs = std::filesystem;

namespace lad::sluzhba {

struct Sluzhba::Impl {
    Nastroyki n;
    std::unique_ptr<httplib::Server> srv;
    std::thread potok;
    int port = 0;
    std::atomic<bool> stop{false};
    mutable std::mutex mu;
    Sboi sboi;
    std::vector<Zapros> zhurnal;

    void otvetit_fayl(const httplib::Request& req, httplib::Response& res);
};

namespace {

void net_diapazona(httplib::Response& res, std::uint64_t size) {
    res.status = 416;
    res.set_header("Content-Range", "bytes */" + std::to_string(size));
    res.set_content("", "text/plain");
}

}  // namespace

void Sluzhba::Impl::otvetit_fayl(const httplib::Request& req, httplib::Response& res) {
    Zapros z{req.path, req.get_header_value("Range"), req.get_header_value("User-Agent"),
             req.get_header_value("Cache-Control"), 0};
    Sboi s;
    std::optional<std::uint64_t> obryv;
    std::optional<int> status;
    {
        std::lock_guard lock(mu);
        if (!sboi.statusy.empty()) {
            status = sboi.statusy.front();
            sboi.statusy.pop_front();
        }
        s = sboi;
    }
    auto zapisat = [&](int st) {
        z.status = st;
        std::lock_guard lock(mu);
        zhurnal.push_back(z);
    };
    // Ответ без файла: диапазон запроса к его тексту не относится (иначе
    // httplib сам превратит ответ в 416).
    auto& ranges = const_cast<httplib::Request&>(req).ranges;
    if (status) {
        ranges.clear();
        res.status = *status;
        res.set_content("сбой на заказ", "text/plain; charset=utf-8");
        zapisat(*status);
        return;
    }
    // Путь под пакетами: «имя» или «подпапка/имя», каждый компонент проверен.
    std::string rest = req.matches[1];
    std::vector<std::string> chasti;
    for (std::size_t pos = 0;;) {
        std::size_t e = rest.find('/', pos);
        chasti.push_back(rest.substr(pos, e == std::string::npos ? e : e - pos));
        if (e == std::string::npos) break;
        pos = e + 1;
    }
    fs::path put = n.data;
    bool ok = chasti.size() <= 2;
    for (const auto& c : chasti) {
        ok = ok && bezopasnyy_komponent(c);
        put /= c;
    }
    std::error_code ec;
    if (!ok || !fs::is_regular_file(put, ec)) {
        ranges.clear();
        res.status = 404;
        res.set_content("нет такого файла", "text/plain; charset=utf-8");
        zapisat(404);
        return;
    }
    std::uint64_t size = fs::file_size(put, ec);
    {
        // Обрыв достаётся ответу, который до этого места доходит.
        std::lock_guard lock(mu);
        if (!sboi.obryvy.empty() && sboi.obryvy.front() < size) {
            obryv = sboi.obryvy.front();
            sboi.obryvy.pop_front();
        }
    }
    // 416 — сами: httplib 0.11.4 на начало за концом и на несколько
    // диапазонов отвечал 206 с завёрнутой длиной.
    if (ranges.size() > 1 ||
        (ranges.size() == 1 && ranges[0].first >= 0 && static_cast<std::uint64_t>(ranges[0].first) >= size)) {
        ranges.clear();
        net_diapazona(res, size);
        zapisat(416);
        return;
    }
    std::uint64_t nachalo = ranges.size() == 1 && ranges[0].first >= 0 ? ranges[0].first : 0;
    if (s.ignorirovat_range) ranges.clear();
    bool svoy_206 = !ranges.empty() && (s.sdvig_nachala || s.drugoy_razmer);
    if (svoy_206) {
        // Неверный ответ на заказ: диапазоны httplib не применяет, 206 — сами.
        ranges.clear();
        long long nach = static_cast<long long>(nachalo) + s.sdvig_nachala.value_or(0);
        nachalo = static_cast<std::uint64_t>(std::max(0LL, std::min<long long>(nach, size)));
        res.status = 206;
        res.set_header("Content-Range", "bytes " + std::to_string(nachalo) + "-" + std::to_string(size - 1) +
                                            "/" + std::to_string(s.drugoy_razmer.value_or(size)));
    }
    auto file = std::make_shared<std::ifstream>(put, std::ios::binary);
    auto t0 = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    auto poslano = std::make_shared<std::uint64_t>(0);
    std::uint64_t sdvig = svoy_206 ? nachalo : 0;
    auto provider = [this, file, t0, poslano, obryv, sdvig, s](size_t offset, size_t length,
                                                               httplib::DataSink& sink) {
        std::uint64_t off = offset + sdvig;
        std::size_t kusok = 256 * 1024;
        if (s.skorost) kusok = std::max<std::size_t>(1024, std::min<std::size_t>(kusok, s.skorost / 20));
        kusok = std::min<std::size_t>(kusok, length);
        if (obryv && off + kusok > *obryv) {
            if (off >= *obryv) return false;
            kusok = *obryv - off;
        }
        if (s.zastoy) {
            for (;;) {
                std::optional<std::uint64_t> z;
                {
                    std::lock_guard lock(mu);
                    z = sboi.zastoy;
                }
                if (!z || off < *z || stop.load()) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (stop.load()) return false;
            std::lock_guard lock(mu);
            if (sboi.zastoy && off < *sboi.zastoy) kusok = std::min<std::uint64_t>(kusok, *sboi.zastoy - off);
        }
        std::string buf(kusok, '\0');
        file->seekg(static_cast<std::streamoff>(off));
        file->read(buf.data(), static_cast<std::streamsize>(kusok));
        if (static_cast<std::size_t>(file->gcount()) != kusok) return false;
        if (!sink.write(buf.data(), kusok)) return false;
        *poslano += kusok;
        if (s.skorost) {
            auto nado = std::chrono::duration<double>(static_cast<double>(*poslano) / s.skorost);
            auto proshlo = std::chrono::steady_clock::now() - *t0;
            if (nado > proshlo) std::this_thread::sleep_for(nado - proshlo);
        }
        return true;
    };
    res.set_content_provider(size - sdvig, "application/octet-stream", provider);
    zapisat(svoy_206 || !ranges.empty() ? 206 : 200);
}

Sluzhba::Sluzhba(Nastroyki n) : d_(std::make_unique<Impl>()) {
    d_->n = std::move(n);
}

Sluzhba::~Sluzhba() {
    ostanovit();
}

int Sluzhba::zapustit() {
    if (!d_->n.cert.empty() && !d_->n.key.empty()) {
        auto ssl = std::make_unique<httplib::SSLServer>(d_->n.cert.c_str(), d_->n.key.c_str());
        if (!ssl->is_valid()) throw std::runtime_error("сертификат или ключ не подошли");
        d_->srv = std::move(ssl);
    } else {
        d_->srv = std::make_unique<httplib::Server>();
    }
    Impl* d = d_.get();
    d->srv->Get(R"(/ladoslov/files/packs/(.+))",
                [d](const httplib::Request& req, httplib::Response& res) { d->otvetit_fayl(req, res); });
    int port = d->n.port;
    if (port == 0) {
        port = d->srv->bind_to_any_port(d->n.host);
        if (port < 0) throw std::runtime_error("порт не занялся на " + d->n.host);
    } else if (!d->srv->bind_to_port(d->n.host, port)) {
        throw std::runtime_error("порт " + std::to_string(port) + " не занялся на " + d->n.host);
    }
    d->port = port;
    d->potok = std::thread([d] { d->srv->listen_after_bind(); });
    // Ждём, пока служба слушает: stop() до начала приёма не остановил бы её.
    for (int i = 0; i < 1000 && !d->srv->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return port;
}

void Sluzhba::ostanovit() {
    if (!d_->srv) return;
    d_->stop.store(true);
    d_->srv->stop();
    if (d_->potok.joinable()) d_->potok.join();
    d_->srv.reset();
}

int Sluzhba::port() const {
    return d_->port;
}

std::string Sluzhba::adres_paketov(const std::string& podpapka) const {
    bool https = !d_->n.cert.empty() && !d_->n.key.empty();
    std::string host = d_->n.host == "0.0.0.0" ? "127.0.0.1" : d_->n.host;
    std::string a = std::string(https ? "https" : "http") + "://" + host + ":" + std::to_string(d_->port) +
                    "/ladoslov/files/packs/";
    return podpapka.empty() ? a : a + podpapka + "/";
}

void Sluzhba::sboi(const std::function<void(Sboi&)>& izmenit) {
    std::lock_guard lock(d_->mu);
    izmenit(d_->sboi);
}

std::vector<Zapros> Sluzhba::zhurnal() const {
    std::lock_guard lock(d_->mu);
    return d_->zhurnal;
}

void Sluzhba::ochistit_zhurnal() {
    std::lock_guard lock(d_->mu);
    d_->zhurnal.clear();
}

int napisat_manifest(const fs::path& dir) {
    fs::path opisanie = dir / "packs.json";
    Json packs = Json::array();
    std::error_code ec;
    if (fs::exists(opisanie, ec)) {
        packs = Json::parse(read_file(opisanie));
    } else {
        std::vector<std::string> fayly;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.is_regular_file() && e.path().extension() == ".zip")
                fayly.push_back(e.path().filename().string());
        std::sort(fayly.begin(), fayly.end());
        for (const auto& f : fayly)
            packs.push_back({{"file", f},
                             {"name", f.substr(0, f.size() - 4)},
                             {"title", f.substr(0, f.size() - 4)},
                             {"when", "always"}});
        write_file_atomic(opisanie, packs.dump(2) + "\n", 0644);
    }
    Json m = {{"packs", Json::array()}};
    for (const Json& p : packs) {
        std::string file = p.value("file", "");
        if (!bezopasnyy_komponent(file)) throw std::runtime_error("недопустимое имя файла: " + file);
        fs::path a = dir / file;
        Json e = {{"name", p.value("name", file)},
                  {"title", p.value("title", p.value("name", file))},
                  {"file", file},
                  {"size", fs::file_size(a)},
                  {"sha256", sha256_fayla(a)},
                  {"when", p.value("when", "always")}};
        m["packs"].push_back(e);
    }
    write_file_atomic(dir / "manifest.json", m.dump(2) + "\n", 0644);
    return static_cast<int>(m["packs"].size());
}

}  // namespace lad::sluzhba
