#include "stend.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>

#include "core/config.h"

namespace fs = std::filesystem;

namespace lad::test {

void napisat_zip(const fs::path& path, const std::vector<Chlen>& chleny, bool store) {
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) throw std::runtime_error("zip_open");
    for (const Chlen& c : chleny) {
        zip_int64_t i;
        if (!c.name.empty() && c.name.back() == '/') {
            i = zip_dir_add(z, c.name.c_str(), ZIP_FL_ENC_RAW);
        } else {
            zip_source_t* s = zip_source_buffer(z, c.data.data(), c.data.size(), 0);
            i = zip_file_add(z, c.name.c_str(), s, ZIP_FL_ENC_RAW | ZIP_FL_OVERWRITE);
        }
        if (i < 0) throw std::runtime_error(std::string("zip_add: ") + zip_strerror(z));
        if (store) zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0);
        if (c.unix_mode)
            zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(i), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(c.unix_mode) << 16);
    }
    if (zip_close(z) != 0) throw std::runtime_error("zip_close");
}

void dobavit_papku(const fs::path& zip, const fs::path& papka, const std::string& prefix) {
    int err = 0;
    zip_t* z = zip_open(zip.c_str(), ZIP_CREATE, &err);
    if (!z) throw std::runtime_error("zip_open");
    for (const auto& e : fs::recursive_directory_iterator(papka)) {
        if (!e.is_regular_file()) continue;
        std::string name = prefix + fs::relative(e.path(), papka).generic_string();
        zip_source_t* s = zip_source_file(z, e.path().c_str(), 0, -1);
        zip_int64_t i = zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (i < 0) throw std::runtime_error("zip_file_add");
        zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0);
    }
    if (zip_close(z) != 0) throw std::runtime_error("zip_close");
}

std::unique_ptr<sluzhba::Sluzhba> sluzhba_https(const fs::path& d) {
    fs::create_directories(d / "data");
    std::string cmd =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
        "-addext subjectAltName=IP:127.0.0.1 -keyout " +
        (d / "key.pem").string() + " -out " + (d / "cert.pem").string() + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return nullptr;
    sluzhba::Nastroyki n;
    n.data = d / "data";
    n.cert = d / "cert.pem";
    n.key = d / "key.pem";
    auto s = std::make_unique<sluzhba::Sluzhba>(n);
    s->zapustit();
    return s;
}

std::string sluchaynye_bayty(std::size_t n, unsigned seed) {
    std::mt19937_64 g(seed);
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; i += 8) {
        std::uint64_t v = g();
        for (std::size_t k = 0; k < 8 && i + k < n; ++k) s[i + k] = static_cast<char>(v >> (8 * k));
    }
    return s;
}

std::string prochitat(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void zapisat(const fs::path& p, const std::string& data) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << data;
}

Stend::Stend() {
    std::string tmpl = (fs::temp_directory_path() / "lad_zagruzka_XXXXXX").string();
    koren = mkdtemp(tmpl.data());
    app = koren / "app";
    data = koren / "data";
    fs::create_directories(app);
    fs::create_directories(data);
    sluzhba::Nastroyki n;
    n.data = data;
    sluzhba = std::make_unique<sluzhba::Sluzhba>(n);
    sluzhba->zapustit();
}

Stend::~Stend() {
    z_.reset();
    sluzhba.reset();
    std::error_code ec;
    fs::remove_all(koren, ec);
}

Paket Stend::dobavit(const std::string& name, const std::string& file, const std::string& when) {
    Paket p;
    p.name = name;
    p.file = file;
    p.title = name;
    p.when = when;
    p.size = fs::file_size(data / file);
    p.sha256 = sha256_fayla(data / file);
    pakety.push_back(p);
    napisat_manifest();
    return p;
}

void Stend::napisat_manifest() {
    Json m = {{"packs", Json::array()}};
    for (const Paket& p : pakety)
        m["packs"].push_back({{"name", p.name},
                              {"file", p.file},
                              {"title", p.title},
                              {"when", p.when},
                              {"size", p.size},
                              {"sha256", p.sha256}});
    zapisat(data / "manifest.json", m.dump());
}

Zagruzka& Stend::zagruzka() {
    if (!z_) {
        ZagruzkaSvyazi sv;
        sv.spat = [this](double s) {
            if (v_pauze) v_pauze();
            std::lock_guard lock(mu_);
            pauzy.push_back(s);
        };
        sv.nvidia = [this] { return nvidia; };
        if (svobodno) sv.svobodno = svobodno;
        z_ = std::make_unique<Zagruzka>(
            app, sluzhba->adres_paketov(),
            [this](const std::string& s) {
                std::lock_guard lock(mu_);
                zhurnal.push_back(s);
            },
            sv);
    }
    return *z_;
}

}  // namespace lad::test
