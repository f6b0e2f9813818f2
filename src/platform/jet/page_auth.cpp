#include "platform/jet/page_auth.h"

// SHA1_Init and its kin (deprecated in OpenSSL 3, still part of its API) give the PBKDF2
// below the plain hash states it copies.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/sha.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/err.h"
#include "platform/jet/sqlite_functions.h"

namespace pv::jet {

namespace {

constexpr int kKdfIterations = 64000;
constexpr int kHmacKdfIterations = 2;
constexpr unsigned char kHmacSaltMask = 0x3a;

}  // namespace

void Pbkdf2HmacSha1(const void* passphrase, std::size_t size, const unsigned char* salt, std::size_t saltSize,
                    int iterations, unsigned char* out, std::size_t outSize) {
    // HMAC's key block, and the hash states after its inner and outer pad: every round
    // copies them instead of hashing the pads again (OpenSSL's PKCS5_PBKDF2_HMAC sets up an
    // HMAC through its providers for each of the 64,000 rounds, 2.5 times the cost).
    unsigned char key[SHA_CBLOCK] = {};
    if (size > SHA_CBLOCK)
        SHA1(static_cast<const unsigned char*>(passphrase), size, key);
    else if (size > 0)
        std::memcpy(key, passphrase, size);
    unsigned char pad[SHA_CBLOCK];
    SHA_CTX inner, outer;
    for (std::size_t i = 0; i < SHA_CBLOCK; ++i) pad[i] = key[i] ^ 0x36;
    SHA1_Init(&inner);
    SHA1_Update(&inner, pad, SHA_CBLOCK);
    for (std::size_t i = 0; i < SHA_CBLOCK; ++i) pad[i] = key[i] ^ 0x5c;
    SHA1_Init(&outer);
    SHA1_Update(&outer, pad, SHA_CBLOCK);
    // Block i of the output (1-based): T_i, the XOR of the rounds' HMACs. After the first,
    // each round hashes a 20-byte digest under the pads' states: one block of SHA-1, the
    // digest then its padding (0x80, zeros, the length of pad and digest in bits), kept
    // ready so that a round is two block transforms and no SHA1_Final.
    auto block = [&](std::uint32_t i, unsigned char* t) {
        const unsigned char index[4] = {static_cast<unsigned char>(i >> 24),
                                        static_cast<unsigned char>(i >> 16),
                                        static_cast<unsigned char>(i >> 8), static_cast<unsigned char>(i)};
        unsigned char u[SHA_DIGEST_LENGTH];
        SHA_CTX c = inner;
        SHA1_Update(&c, salt, saltSize);
        SHA1_Update(&c, index, sizeof index);
        SHA1_Final(u, &c);
        c = outer;
        SHA1_Update(&c, u, sizeof u);
        SHA1_Final(u, &c);
        std::memcpy(t, u, sizeof u);
        unsigned char last[SHA_CBLOCK] = {};
        std::memcpy(last, u, sizeof u);
        last[SHA_DIGEST_LENGTH] = 0x80;
        constexpr unsigned kBits = (SHA_CBLOCK + SHA_DIGEST_LENGTH) * 8;
        last[SHA_CBLOCK - 2] = static_cast<unsigned char>(kBits >> 8);
        last[SHA_CBLOCK - 1] = static_cast<unsigned char>(kBits & 0xff);
        // The state's five words back into the block's first 20 bytes, big-endian.
        auto digest = [&](const SHA_CTX& h) {
            const SHA_LONG w[5] = {h.h0, h.h1, h.h2, h.h3, h.h4};
            for (int k = 0; k < 5; ++k) {
                last[4 * k] = static_cast<unsigned char>(w[k] >> 24);
                last[4 * k + 1] = static_cast<unsigned char>(w[k] >> 16);
                last[4 * k + 2] = static_cast<unsigned char>(w[k] >> 8);
                last[4 * k + 3] = static_cast<unsigned char>(w[k]);
            }
        };
        for (int round = 1; round < iterations; ++round) {
            c = inner;
            SHA1_Transform(&c, last);
            digest(c);
            c = outer;
            SHA1_Transform(&c, last);
            digest(c);
            for (std::size_t k = 0; k < SHA_DIGEST_LENGTH; ++k) t[k] ^= last[k];
        }
        OPENSSL_cleanse(&c, sizeof c);
        OPENSSL_cleanse(u, sizeof u);
        OPENSSL_cleanse(last, sizeof last);
    };
    const std::size_t blocks = (outSize + SHA_DIGEST_LENGTH - 1) / SHA_DIGEST_LENGTH;
    std::vector<unsigned char> t(blocks * SHA_DIGEST_LENGTH);
    // The blocks are independent: a key of two (SQLCipher's 32 bytes) takes half the time
    // with the second on a thread of its own.
    std::thread second;
    if (blocks == 2 && iterations >= 1000) {
        try {
            second = std::thread(block, 2u, t.data() + SHA_DIGEST_LENGTH);
        } catch (const std::system_error&) {
        }
    }
    for (std::size_t i = 1; i <= blocks; ++i)
        if (i != 2 || !second.joinable())
            block(static_cast<std::uint32_t>(i), t.data() + (i - 1) * SHA_DIGEST_LENGTH);
    if (second.joinable()) second.join();
    std::memcpy(out, t.data(), outSize);
    OPENSSL_cleanse(t.data(), t.size());
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(pad, sizeof pad);
    OPENSSL_cleanse(&inner, sizeof inner);
    OPENSSL_cleanse(&outer, sizeof outer);
}

CipherKeys::CipherKeys(const std::string& passphrase, const unsigned char* salt) {
    unsigned char hmacSalt[CipherPage::kSalt];
    for (std::size_t i = 0; i < CipherPage::kSalt; ++i) hmacSalt[i] = salt[i] ^ kHmacSaltMask;
    Pbkdf2HmacSha1(passphrase.data(), passphrase.size(), salt, CipherPage::kSalt, kKdfIterations, key_.data(),
                   key_.size());
    Pbkdf2HmacSha1(key_.data(), key_.size(), hmacSalt, CipherPage::kSalt, kHmacKdfIterations, hmacKey_.data(),
                   hmacKey_.size());
}

CipherKeys::~CipherKeys() {
    OPENSSL_cleanse(key_.data(), key_.size());
    OPENSSL_cleanse(hmacKey_.data(), hmacKey_.size());
}

void CipherKeys::WithRawKey(const std::function<void(const std::string&)>& use) const {
    static const char digits[] = "0123456789abcdef";
    std::string raw(3 + 2 * key_.size(), '\'');
    raw[0] = 'x';
    for (std::size_t i = 0; i < key_.size(); ++i) {
        raw[2 + 2 * i] = digits[key_[i] >> 4];
        raw[3 + 2 * i] = digits[key_[i] & 15];
    }
    struct Wipe {
        std::string& s;
        ~Wipe() { OPENSSL_cleanse(s.data(), s.size()); }
    } wipe{raw};
    use(raw);
}

bool CipherKeys::DecryptHeader(const unsigned char* page1, Header& header) const {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx) return false;
    // The first 100 bytes of SQLite's header are in the first 84 bytes after the salt;
    // CBC decrypts them from the IV and those blocks alone.
    constexpr int kBytes = 96;
    unsigned char plain[kBytes + 16];
    int n = 0;
    const bool ok =
        EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key_.data(), page1 + CipherPage::kIvAt) == 1 &&
        EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
        EVP_DecryptUpdate(ctx, plain, &n, page1 + CipherPage::kSalt, kBytes) == 1 && n == kBytes;
    EVP_CIPHER_CTX_free(ctx);
    if (ok) {
        // Offsets in the header less the salt's 16 bytes: page size at 16 (big-endian, two
        // bytes), reserved bytes per page at 20, change counter at 24, page count at 28,
        // the first page of the free-page list at 32 and the number of free pages at 36, the
        // counter the count is valid for at 92.
        header.pageSize = static_cast<std::uint32_t>(plain[0]) << 8 | plain[1];
        if (header.pageSize == 1) header.pageSize = 65536;
        header.reserved = plain[4];
        header.changeCounter = BigEndian32(plain + 8);
        header.pages = BigEndian32(plain + 12);
        header.validFor = BigEndian32(plain + 76);
        header.firstFreeTrunk = BigEndian32(plain + 16);
        header.freePages = BigEndian32(plain + 20);
    }
    OPENSSL_cleanse(plain, sizeof plain);
    return ok;
}

bool CipherKeys::Decrypt(const unsigned char* page, unsigned char* plain) const {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx) return false;
    int n = 0;
    const bool ok =
        EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key_.data(), page + CipherPage::kIvAt) == 1 &&
        EVP_CIPHER_CTX_set_padding(ctx, 0) == 1 &&
        EVP_DecryptUpdate(ctx, plain, &n, page, static_cast<int>(CipherPage::kIvAt)) == 1 &&
        n == static_cast<int>(CipherPage::kIvAt);
    EVP_CIPHER_CTX_free(ctx);
    return ok;
}

PageAuthenticator::PageAuthenticator(const CipherKeys& keys) {
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (mac) ctx_ = EVP_MAC_CTX_new(mac);
    EVP_MAC_free(mac);  // the context keeps its own reference
    char digest[] = "SHA1";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    if (!ctx_ || EVP_MAC_init(ctx_, keys.hmacKey(), 32, params) != 1) {
        EVP_MAC_CTX_free(ctx_);
        Raise(7, "Out of memory");
    }
}

PageAuthenticator::~PageAuthenticator() {
    EVP_MAC_CTX_free(ctx_);
}

bool PageAuthenticator::Authentic(const unsigned char* page, std::uint32_t number) {
    const std::size_t from = number == 1 ? CipherPage::kSalt : 0;
    const unsigned char pgno[4] = {
        static_cast<unsigned char>(number), static_cast<unsigned char>(number >> 8),
        static_cast<unsigned char>(number >> 16), static_cast<unsigned char>(number >> 24)};
    unsigned char mac[EVP_MAX_MD_SIZE];
    std::size_t n = 0;
    // A key of none: the same key again, its pads kept from the first initialisation.
    if (EVP_MAC_init(ctx_, nullptr, 0, nullptr) != 1 ||
        EVP_MAC_update(ctx_, page + from, CipherPage::kHmacAt - from) != 1 ||
        EVP_MAC_update(ctx_, pgno, sizeof pgno) != 1 || EVP_MAC_final(ctx_, mac, &n, sizeof mac) != 1 ||
        n != CipherPage::kHmac)
        return false;
    return CRYPTO_memcmp(mac, page + CipherPage::kHmacAt, CipherPage::kHmac) == 0;
}

bool ReadFileSalt(const std::string& file, unsigned char* salt) {
    sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
    if (!vfs) return false;
    auto* f = static_cast<sqlite3_file*>(sqlite3_malloc(vfs->szOsFile));
    if (!f) return false;
    std::memset(f, 0, static_cast<std::size_t>(vfs->szOsFile));
    int flags = 0;
    bool read = false;
    const bool opened =
        vfs->xOpen(vfs, file.c_str(), f, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB, &flags) == SQLITE_OK;
    if (opened) read = f->pMethods->xRead(f, salt, static_cast<int>(CipherPage::kSalt), 0) == SQLITE_OK;
    // A file that failed to open is closed too when it has methods.
    if (f->pMethods) f->pMethods->xClose(f);
    sqlite3_free(f);
    // A short read fills the rest with zeros and says so; a plain file begins with SQLite's
    // header text.
    return read && std::memcmp(salt, "SQLite format 3", 16) != 0;
}

namespace {

struct KeptKeys {
    std::array<unsigned char, CipherPage::kSalt> salt{};
    std::array<unsigned char, 32> passphrase{};  // SHA-256 of the salt and the passphrase
    // Ready once derived: the thread that derives them sets them, others wait for it.
    std::shared_future<std::shared_ptr<const CipherKeys>> keys;
};

struct KeyStore {
    std::mutex mutex;
    std::deque<KeptKeys> kept;
    long long derivations = 0;
};

KeyStore& Store() {
    static KeyStore store;
    return store;
}

constexpr std::size_t kKeptFiles = 32;

std::array<unsigned char, 32> PassphraseDigest(const std::string& passphrase, const unsigned char* salt) {
    std::array<unsigned char, 32> digest{};
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned n = 0;
    const bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 &&
                    EVP_DigestUpdate(ctx, salt, CipherPage::kSalt) == 1 &&
                    EVP_DigestUpdate(ctx, passphrase.data(), passphrase.size()) == 1 &&
                    EVP_DigestFinal_ex(ctx, digest.data(), &n) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok) Raise(7, "Out of memory");
    return digest;
}

bool IsRawKey(const std::string& key) {
    return key.size() > 3 && (key[0] == 'x' || key[0] == 'X') && key[1] == '\'' && key.back() == '\'';
}

}  // namespace

std::shared_ptr<const CipherKeys> DerivedKeys(const std::string& passphrase, const unsigned char* salt) {
    const std::array<unsigned char, 32> digest = PassphraseDigest(passphrase, salt);
    KeyStore& store = Store();
    std::promise<std::shared_ptr<const CipherKeys>> derived;
    {
        // Threads asking for the same file's keys wait for the one derivation; the keys of
        // other files are derived meanwhile, each on the thread that asked first.
        std::unique_lock lock(store.mutex);
        for (const KeptKeys& k : store.kept)
            if (std::memcmp(k.salt.data(), salt, k.salt.size()) == 0 && k.passphrase == digest) {
                const auto keys = k.keys;
                lock.unlock();
                return keys.get();
            }
        KeptKeys k;
        std::memcpy(k.salt.data(), salt, k.salt.size());
        k.passphrase = digest;
        k.keys = derived.get_future().share();
        ++store.derivations;
        store.kept.push_front(k);
        if (store.kept.size() > kKeptFiles) store.kept.pop_back();
    }
    try {
        auto keys = std::make_shared<const CipherKeys>(passphrase, salt);
        derived.set_value(keys);
        return keys;
    } catch (...) {
        // Out of memory: those waiting get the failure, and the next asking derives again.
        derived.set_exception(std::current_exception());
        std::lock_guard lock(store.mutex);
        for (auto it = store.kept.begin(); it != store.kept.end(); ++it)
            if (std::memcmp(it->salt.data(), salt, it->salt.size()) == 0 && it->passphrase == digest) {
                store.kept.erase(it);
                break;
            }
        throw;
    }
}

void PrepareFileKey(const std::string& file, const std::string& passphrase) {
    unsigned char salt[CipherPage::kSalt];
    if (!IsRawKey(passphrase) && ReadFileSalt(file, salt)) DerivedKeys(passphrase, salt);
}

void ForgetDerivedKeys() {
    KeyStore& store = Store();
    std::lock_guard lock(store.mutex);
    store.kept.clear();
}

long long KeyDerivations() {
    KeyStore& store = Store();
    std::lock_guard lock(store.mutex);
    return store.derivations;
}

void WithFileKey(const std::string& file, const std::string& passphrase,
                 const std::function<void(const std::string&)>& use) {
    unsigned char salt[CipherPage::kSalt];
    if (IsRawKey(passphrase) || !ReadFileSalt(file, salt)) {
        use(passphrase);
        return;
    }
    DerivedKeys(passphrase, salt)->WithRawKey(use);
}

}  // namespace pv::jet
