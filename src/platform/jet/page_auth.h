#pragma once
// Private to the engine layer: the authentication of a data file's pages in SQLCipher 3's
// format, checked with OpenSSL in this code rather than by decrypting every page through
// SQLite, so that the pages of one file can be checked on several threads.
//
// The format, as SQLCipher 3.4 writes a file with a passphrase and this program's settings
// (cipher_page_size 4096, kdf_iter 64000, HMAC on, AES-256-CBC, HMAC-SHA1):
//   - the file's first 16 bytes are the salt, new in every file;
//   - the key is PBKDF2-HMAC-SHA1(passphrase, salt, 64000 iterations, 32 bytes), the HMAC's
//     key PBKDF2-HMAC-SHA1(key, salt with each byte XOR 0x3a, 2 iterations, 32 bytes);
//   - every page keeps 48 reserved bytes at its end: a 16-byte IV, a 20-byte HMAC-SHA1 and
//     12 bytes of padding (the IV and the HMAC rounded up to the cipher's 16-byte block);
//   - a page's encrypted area runs from its start (page 1: after the salt) to the IV, and
//     its HMAC covers that area and the IV, then the page's number as 4 little-endian
//     bytes: a page moved to another place, or taken from another file, fails too. The
//     padding is covered by nothing (SQLite never reads it).
// Page 1 decrypts to SQLite's header from its byte 16 on (page size, reserved bytes, the
// page count).

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct evp_mac_ctx_st;

namespace pv::jet {

struct CipherPage {
    static constexpr std::size_t kSize = 4096;
    static constexpr std::size_t kSalt = 16;
    static constexpr std::size_t kReserve = 48;
    static constexpr std::size_t kIv = 16;
    static constexpr std::size_t kHmac = 20;
    // Where the IV and the HMAC begin.
    static constexpr std::size_t kIvAt = kSize - kReserve;
    static constexpr std::size_t kHmacAt = kIvAt + kIv;
};

// A number of SQLite's pages: 4 bytes, big-endian.
inline std::uint32_t BigEndian32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// The two keys of a file, derived from the passphrase and the file's salt; kept in this
// object's memory only and wiped when it goes.
class CipherKeys {
public:
    CipherKeys(const std::string& passphrase, const unsigned char* salt);
    ~CipherKeys();
    CipherKeys(const CipherKeys&) = delete;
    CipherKeys& operator=(const CipherKeys&) = delete;

    // The header's fields of page 1 (a whole page of the file), decrypted; false when the
    // page does not decrypt.
    struct Header {
        std::uint32_t pageSize = 0;
        unsigned reserved = 0;
        std::uint32_t changeCounter = 0;
        std::uint32_t pages = 0;
        std::uint32_t validFor = 0;  // the change counter for which `pages` holds
        std::uint32_t firstFreeTrunk = 0;
        std::uint32_t freePages = 0;
    };
    bool DecryptHeader(const unsigned char* page1, Header& header) const;
    // The plain bytes of a page other than page 1 (its encrypted area, kIvAt bytes); false
    // when it does not decrypt.
    bool Decrypt(const unsigned char* page, unsigned char* plain) const;

    const unsigned char* hmacKey() const { return hmacKey_.data(); }

    // use(key) with the key as SQLCipher takes a raw key ("x'" and 64 hex digits, "'"):
    // a connection keyed so derives no key. The text is wiped after the call.
    void WithRawKey(const std::function<void(const std::string&)>& use) const;

private:
    std::array<unsigned char, 32> key_{};
    std::array<unsigned char, 32> hmacKey_{};
};

// PBKDF2 with HMAC-SHA1 (RFC 8018), as SQLCipher 3 derives its keys.
void Pbkdf2HmacSha1(const void* passphrase, std::size_t size, const unsigned char* salt, std::size_t saltSize,
                    int iterations, unsigned char* out, std::size_t outSize);

// The salt of a data file, its first 16 bytes, read through SQLite's file layer (a
// descriptor of this code's own, closed, would release the process's locks on the file);
// false when the file has no 16 bytes or is a plain SQLite file.
bool ReadFileSalt(const std::string& file, unsigned char* salt);

// The keys of the files of one salt under one passphrase: derived the first time they are
// asked for, then kept for the process (in its memory only; the passphrase itself is not
// kept, only a digest of it to tell the entries apart). A derivation costs some 12 ms;
// every connection and copy of a data file asks for its keys here.
std::shared_ptr<const CipherKeys> DerivedKeys(const std::string& passphrase, const unsigned char* salt);
// The keys of a file derived now, to be ready when it is opened (on another thread while
// this one opens another file); nothing for a file without a salt or a raw key.
void PrepareFileKey(const std::string& file, const std::string& passphrase);
// Forgets every derived key (the password of a file changed).
void ForgetDerivedKeys();
// How many keys DerivedKeys has derived in this process (the tests count them).
long long KeyDerivations();
// use(key) with the key to give sqlite3_key for a file: the raw-key form of the file's
// derived keys, or, for a file without a salt yet (a new one) and for a passphrase that is
// a raw key itself, the passphrase as it is. SQLCipher derives the same key from the
// passphrase as DerivedKeys does (PBKDF2-HMAC-SHA1, 64000 iterations, the file's salt).
void WithFileKey(const std::string& file, const std::string& passphrase,
                 const std::function<void(const std::string&)>& use);

// The HMAC check of pages, for one thread at a time (each thread has its own).
class PageAuthenticator {
public:
    explicit PageAuthenticator(const CipherKeys& keys);
    ~PageAuthenticator();
    PageAuthenticator(const PageAuthenticator&) = delete;
    PageAuthenticator& operator=(const PageAuthenticator&) = delete;

    // The page (CipherPage::kSize bytes) is the one SQLCipher wrote as page `number` of
    // the file with these keys.
    bool Authentic(const unsigned char* page, std::uint32_t number);

private:
    evp_mac_ctx_st* ctx_ = nullptr;
};

}  // namespace pv::jet
