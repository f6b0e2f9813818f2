#pragma once
// A keyring kept in a file in place of the desktop's Secret Service, so that what it keeps
// outlives a process that is killed (the fake one of fake_keyring.h lives in memory). One
// line a password: key, tab, password. Each change is written to a new file renamed over
// the old one, as a keyring daemon answers each call whole or not at all.

#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "platform/keyring.h"

namespace pv::test {

class FileKeyring : public PasswordKeyring {
public:
    explicit FileKeyring(std::string file) : file_(std::move(file)) { SetKeyring(this); }
    ~FileKeyring() override { SetKeyring(nullptr); }
    FileKeyring(const FileKeyring&) = delete;
    FileKeyring& operator=(const FileKeyring&) = delete;

    bool Available() override { return true; }
    std::optional<std::string> Lookup(const std::string& key) override {
        const auto kept = Read();
        const auto it = kept.find(key);
        if (it == kept.end()) return std::nullopt;
        return it->second;
    }
    bool Store(const std::string& key, const std::string& password) override {
        auto kept = Read();
        kept[key] = password;
        return Write(kept);
    }
    bool Remove(const std::string& key) override {
        auto kept = Read();
        kept.erase(key);
        return Write(kept);
    }
    std::map<std::string, std::string> Read() const {
        std::map<std::string, std::string> kept;
        std::ifstream in(file_, std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            const std::size_t tab = line.find('\t');
            if (tab != std::string::npos) kept[line.substr(0, tab)] = line.substr(tab + 1);
        }
        return kept;
    }

private:
    bool Write(const std::map<std::string, std::string>& kept) const {
        const std::string temp = file_ + ".new";
        {
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            for (const auto& [k, v] : kept) out << k << '\t' << v << '\n';
            if (!out.flush()) return false;
        }
        return std::rename(temp.c_str(), file_.c_str()) == 0;
    }
    std::string file_;
};

}  // namespace pv::test
