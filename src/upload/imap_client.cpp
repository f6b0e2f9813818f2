/*
 * Runs one upload session against an IMAP server and turns the library's results into failures the
 * caller can act on. Connect opens the stream, turns on TLS and has the certificate checked; the
 * login, the folder steps, the search and the append then use the same session, so they come after
 * a Connect that returned true. A step that returns false leaves its kind and text in failure_ and
 * error_, which only Connect clears. The certificate decision is a free function on DER bytes and
 * needs no connection. CrlfLines settles a message's line ends, which matters because FindSame
 * compares bytes.
 */
#include "upload/imap_client.h"

#include <arpa/inet.h>
#include <libetpan/libetpan.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/text.h"

namespace pv {
namespace {

// The candidates FindSame reads back at most: messages of exactly the same size.
constexpr std::size_t kMaxCandidates = 50;

// The buffer has the size of the larger IPv6 address, so it serves both calls. The host must come
// without brackets: "::1" is an address for inet_pton, "[::1]" is not.
bool IsIpAddress(const std::string& host) {
    unsigned char buf[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, host.c_str(), buf) == 1 || ::inet_pton(AF_INET6, host.c_str(), buf) == 1;
}

// The server name sent in the TLS handshake (SNI), so a server of many names shows the
// certificate of the one asked for. An address is no name and is not sent.
void SetServerName(struct mailstream_ssl_context* context, void* data) {
    // data is the address of Session::host, handed over by Connect; the session owns the text, so
    // it is still there when the handshake calls back.
    auto* host = static_cast<std::string*>(data);
    if (!IsIpAddress(*host)) mailstream_ssl_set_server_name(context, const_cast<char*>(host->c_str()));
}

std::string HexPairs(const unsigned char* p, unsigned n) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned i = 0; i < n; ++i) {
        // The colon goes before each pair but the first: the bytes 0A FF give "0A:FF".
        // NormalizeFingerprint writes the same form, so the two can be compared as text.
        if (i) out += ':';
        out += kHex[p[i] >> 4];
        out += kHex[p[i] & 15];
    }
    return out;
}

bool HasCapability(mailimap* imap, const char* name) {
    // Without a capability list the answer is false, which in Connect means that STARTTLS counts
    // as not offered.
    if (!imap->imap_connection_info || !imap->imap_connection_info->imap_capability) return false;
    for (clistiter* it = clist_begin(imap->imap_connection_info->imap_capability->cap_list); it;
         it = clist_next(it)) {
        auto* cap = static_cast<struct mailimap_capability*>(clist_content(it));
        if (cap->cap_type == MAILIMAP_CAPABILITY_NAME && cap->cap_data.cap_name &&
            EqualsNoCase(cap->cap_data.cap_name, name))
            return true;
    }
    return false;
}

void RefreshCapabilities(mailimap* imap) {
    mailimap_capability_data* caps = nullptr;
    // The returned list is only freed, since HasCapability reads the one held in the session. A
    // failure of the command is passed over here.
    if (mailimap_capability(imap, &caps) == MAILIMAP_NO_ERROR && caps) mailimap_capability_data_free(caps);
}

std::string ServerText(mailimap* imap) {
    // With no response the text is empty, and the callers then put their own wording in its place.
    std::string t = imap->imap_response ? ValidUtf8(imap->imap_response) : std::string();
    // A server's text is one line; keep it so in the box and the log.
    for (char& c : t)
        if (c == '\r' || c == '\n') c = ' ';
    return t;
}

std::string ResponseCode(mailimap* imap) {
    // Upper case lets Append compare the code with plain literals; a missing code gives empty
    // text, which matches none of them.
    if (!imap->imap_response_info || !imap->imap_response_info->rsp_atom) return {};
    return UpperText(imap->imap_response_info->rsp_atom);
}

}  // namespace

struct ImapClient::Session {
    // Made by the constructor and freed by the destructor; ImapClient cannot be copied, so the
    // handle has one owner.
    mailimap* imap = nullptr;
    std::string host;  // kept for the TLS callback
};

ImapClient::ImapClient() : s_(std::make_unique<Session>()) {
    s_->imap = mailimap_new(0, nullptr);
}

ImapClient::~ImapClient() {
    if (s_->imap) mailimap_free(s_->imap);
}

bool ImapClient::Connected() const {
    // Tells only that a stream exists. It sends nothing to the server and does not say that
    // Connect succeeded: after a rejected certificate the stream is not closed here.
    return s_->imap && s_->imap->imap_stream != nullptr;
}

// The result is false every time, so a caller records the failure and leaves in one statement.
bool ImapClient::Fail(ImapFailure failure, const std::string& text) {
    failure_ = failure;
    error_ = text;
    return false;
}

// A command's result as a failure: the stream's end or a timeout is a lost connection,
// a tagged NO or BAD the given refusal with the server's text.
bool ImapClient::FailFromResult(int r, ImapFailure refusal, const std::string& what) {
    switch (r) {
        case MAILIMAP_ERROR_STREAM:
            return Fail(ImapFailure::Disconnected, "the connection was lost (" + what + ")");
        case MAILIMAP_ERROR_PARSE:
        case MAILIMAP_ERROR_PROTOCOL:
            return Fail(ImapFailure::Disconnected, "the server's answer could not be read (" + what + ")");
        case MAILIMAP_ERROR_MEMORY:
            return Fail(ImapFailure::Disconnected, "out of memory (" + what + ")");
        // Every other result ends here, so the refusal kind given by the caller also covers codes
        // that are not named above. The server's own words go before the general text.
        default: {
            const std::string text = ServerText(s_->imap);
            return Fail(refusal, text.empty() ? what + " was refused" : text);
        }
    }
}

bool ImapClient::Connect(const ImapTarget& target, const ImapSecurity& security) {
    failure_ = ImapFailure::None;
    error_.clear();
    fingerprint_.clear();
    mailimap* imap = s_->imap;
    // Must be set before the connect call, because SetServerName reads it during the handshake.
    s_->host = target.host;
    mailimap_set_timeout(imap, security.timeoutSeconds);
    const auto port = static_cast<uint16_t>(target.port);
    int r = target.implicitTls ? mailimap_ssl_connect_with_callback(imap, target.host.c_str(), port,
                                                                    SetServerName, &s_->host)
                               : mailimap_socket_connect(imap, target.host.c_str(), port);
    // A successful connect reports the session's state after the greeting and not
    // MAILIMAP_NO_ERROR, so either of these two codes means success.
    if (r != MAILIMAP_NO_ERROR_NON_AUTHENTICATED && r != MAILIMAP_NO_ERROR_AUTHENTICATED) {
        const std::string where = target.Server();
        // This test has to come before the next one, which takes the same code for implicit TLS:
        // without a stream the server was not reached, with one the trouble lies in the TLS layer.
        if (r == MAILIMAP_ERROR_CONNECTION_REFUSED && !Connected())
            return Fail(ImapFailure::Connect, "no connection to " + where + " could be made");
        if (r == MAILIMAP_ERROR_SSL || (target.implicitTls && r == MAILIMAP_ERROR_CONNECTION_REFUSED))
            return Fail(ImapFailure::NotImap, "no TLS connection could be made with " + where +
                                                  " (is an IMAP server with TLS at this port?)");
        if (r == MAILIMAP_ERROR_STREAM)
            return Fail(ImapFailure::NotImap,
                        "the server at " + where + " closed the connection or sent no greeting");
        return Fail(ImapFailure::NotImap, "the server at " + where + " does not answer as an IMAP server");
    }
    // Each APPEND waits for the server's continuation and then for its answer; without this
    // the kernel holds back the short last segment of a message until the server's delayed
    // acknowledgement comes.
    if (mailstream_low* low = mailstream_get_low(imap->imap_stream)) {
        const int fd = mailstream_low_get_fd(low);
        const int one = 1;
        if (fd >= 0) ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    if (!target.implicitTls) {
        // The greeting need not carry the capabilities, so they are asked for before STARTTLS is
        // looked up.
        RefreshCapabilities(imap);
        if (HasCapability(imap, "STARTTLS")) {
            r = mailimap_socket_starttls_with_callback(imap, SetServerName, &s_->host);
            if (r != MAILIMAP_NO_ERROR)
                return Fail(ImapFailure::NotImap, "STARTTLS with " + target.Server() + " failed");
        } else if (!security.allowInsecure) {
            return Fail(
                ImapFailure::NoStartTls,
                target.Server() + " offers no STARTTLS, so the password would go over the network in clear");
        } else {
            // The caller has allowed a connection in clear. There is no certificate to check, and
            // Fingerprint() stays empty.
            return true;
        }
    }
    // Both ways to TLS meet here. Login must wait for this result, since it sends the password
    // over this stream.
    if (!CheckCertificate(target, security)) return false;
    // The list read before STARTTLS no longer counts: a server may offer other capabilities once
    // TLS is on.
    RefreshCapabilities(imap);
    return true;
}

bool ImapClient::CheckCertificate(const ImapTarget& target, const ImapSecurity& security) {
    std::vector<std::string> chain;
    if (carray* certs = mailstream_get_certificate_chain(s_->imap->imap_stream)) {
        for (unsigned i = 0; i < carray_count(certs); ++i) {
            auto* der = static_cast<MMAPString*>(carray_get(certs, i));
            // The bytes are copied, because the library's chain is freed right after the loop.
            if (der) chain.emplace_back(der->str, der->len);
        }
        mailstream_certificate_chain_free(certs);
    }
    // When the library gives no chain, the server's own certificate is asked for alone. The check
    // then has no intermediate certificates to build a path with, but a trusted fingerprint still
    // works.
    if (chain.empty()) {
        unsigned char* der = nullptr;
        const ssize_t n = mailstream_ssl_get_certificate(s_->imap->imap_stream, &der);
        if (n > 0 && der) chain.emplace_back(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
        std::free(der);
    }
    const CertificateVerdict v = CheckServerCertificate(chain, target.host, security.trustedFingerprint);
    // Kept even when the check fails, so that the caller can show the fingerprint of the
    // certificate that was turned down.
    fingerprint_ = v.fingerprint;
    if (!v.trusted) return Fail(ImapFailure::Certificate, v.problem);
    return true;
}

bool ImapClient::Login(const std::string& user, const std::string& password) {
    const int r = mailimap_login(s_->imap, user.c_str(), password.c_str());
    if (r != MAILIMAP_NO_ERROR) return FailFromResult(r, ImapFailure::Login, "the login");
    // A server may announce other capabilities after the login, so the session's list is renewed.
    RefreshCapabilities(s_->imap);
    return true;
}

char ImapClient::Separator() {
    clist* list = nullptr;
    char separator = '\0';
    // LIST with two empty arguments names no mailbox; its answer carries the delimiter. A failed
    // command gives the same '\0' as a flat name space and sets no failure.
    if (mailimap_list(s_->imap, "", "", &list) == MAILIMAP_NO_ERROR && list) {
        if (clistiter* it = clist_begin(list))
            separator = static_cast<mailimap_mailbox_list*>(clist_content(it))->mb_delimiter;
    }
    if (list) mailimap_list_result_free(list);
    return separator;
}

bool ImapClient::EnsureMailbox(const std::string& mailbox, char separator) {
    // Asks for one name by LIST. selectable is written only when the name is found, so callers set
    // it to false beforehand. A lost connection is recorded as a failure here, while the result
    // just says not found.
    auto exists = [&](const std::string& name, bool& selectable) {
        clist* list = nullptr;
        const int r = mailimap_list(s_->imap, "", name.c_str(), &list);
        bool found = false;
        if (r == MAILIMAP_NO_ERROR && list) {
            for (clistiter* it = clist_begin(list); it; it = clist_next(it)) {
                auto* mb = static_cast<mailimap_mailbox_list*>(clist_content(it));
                // A pattern's wildcards could match others: only the name itself counts.
                if (!mb->mb_name || (name != mb->mb_name &&
                                     !(EqualsNoCase(name, "INBOX") && EqualsNoCase(mb->mb_name, "INBOX"))))
                    continue;
                found = true;
                // A \Noselect name is a level of the hierarchy that holds no messages, so it
                // exists but cannot take an APPEND.
                selectable = !(mb->mb_flag && mb->mb_flag->mbf_type == MAILIMAP_MBX_LIST_FLAGS_SFLAG &&
                               mb->mb_flag->mbf_sflag == MAILIMAP_MBX_LIST_SFLAG_NOSELECT);
            }
        }
        if (list) mailimap_list_result_free(list);
        if (r == MAILIMAP_ERROR_STREAM) FailFromResult(r, ImapFailure::Refused, "LIST");
        return found;
    };
    bool selectable = false;
    // A name that exists but is not selectable goes on to CREATE, which may turn it into a real
    // mailbox.
    if (exists(mailbox, selectable) && selectable) return true;
    if (!Connected()) return false;
    int r = mailimap_create(s_->imap, mailbox.c_str());
    if (r == MAILIMAP_NO_ERROR) return true;
    if (r == MAILIMAP_ERROR_STREAM) return FailFromResult(r, ImapFailure::Refused, "CREATE");
    // Some servers make the parents only when asked: each level from the top, then the
    // mailbox again.
    const std::string first = ServerText(s_->imap);
    if (separator != '\0') {
        // For "A.B.C" and '.' the loop visits "A" and "A.B"; the full name follows after it. The
        // results of these CREATEs are passed over, since the last CREATE decides.
        for (std::size_t at = mailbox.find(separator); at != std::string::npos;
             at = mailbox.find(separator, at + 1)) {
            const std::string parent = mailbox.substr(0, at);
            bool parentSelectable = false;
            if (!exists(parent, parentSelectable)) mailimap_create(s_->imap, parent.c_str());
        }
        r = mailimap_create(s_->imap, mailbox.c_str());
        if (r == MAILIMAP_NO_ERROR) return true;
    }
    if (r == MAILIMAP_ERROR_STREAM) return FailFromResult(r, ImapFailure::Refused, "CREATE");
    // The first refusal is told rather than the last, as it concerns the mailbox before any
    // parents were tried.
    return Fail(ImapFailure::Refused, first.empty() ? "CREATE was refused" : first);
}

bool ImapClient::Append(const std::string& mailbox, const std::string& message, bool flagged,
                        const ImapDate& date, Appended& out) {
    // Reset first, so that a failed APPEND or a server without UIDPLUS leaves zeros and not the
    // numbers of an earlier message.
    out = {};
    mailimap_flag_list* flags = mailimap_flag_list_new_empty();
    mailimap_flag_list_add(flags, mailimap_flag_new_seen());
    if (flagged) mailimap_flag_list_add(flags, mailimap_flag_new_flagged());
    const int sign = date.zoneMinutes < 0 ? -1 : 1;
    // IMAP writes the zone as hours and minutes side by side: -330 minutes becomes -(5 * 100 + 30)
    // = -530. The sign is taken off first so that division and remainder work on a positive
    // number.
    const int zone = sign * ((std::abs(date.zoneMinutes) / 60) * 100 + std::abs(date.zoneMinutes) % 60);
    mailimap_date_time* when =
        mailimap_date_time_new(date.day, date.month, date.year, date.hour, date.minute, date.second, zone);
    const int r = mailimap_uidplus_append(s_->imap, mailbox.c_str(), flags, when, message.data(),
                                          message.size(), &out.uidValidity, &out.uid);
    mailimap_flag_list_free(flags);
    mailimap_date_time_free(when);
    if (r == MAILIMAP_NO_ERROR) return true;
    // Only a refusal of the APPEND itself is sorted further below; a lost stream or an unreadable
    // answer goes the common way.
    if (r != MAILIMAP_ERROR_APPEND) return FailFromResult(r, ImapFailure::Refused, "APPEND");
    const std::string code = ResponseCode(s_->imap);
    const std::string text = ServerText(s_->imap);
    // Servers that send no response code are recognised by the wording of their text. Quota is
    // tested before size, so a text that speaks of both counts as OverQuota.
    if (code == "OVERQUOTA" || FindNoCase(text, "quota") != std::string::npos)
        return Fail(ImapFailure::OverQuota, text.empty() ? "the quota is exceeded" : text);
    if (code == "TOOBIG" || code == "LIMIT" || FindNoCase(text, "too large") != std::string::npos ||
        FindNoCase(text, "maximum size") != std::string::npos)
        return Fail(ImapFailure::TooBig, text.empty() ? "the message is too large" : text);
    return Fail(ImapFailure::Refused, text.empty() ? "APPEND was refused" : text);
}

bool ImapClient::FindSame(const std::string& mailbox, const std::string& message,
                          std::vector<uint32_t>& uids) {
    uids.clear();
    // An empty message would make size - 1 wrap around, and the upper limit keeps size + 1 within
    // 32 bits. Such a message counts as not found, not as a failure.
    if (message.empty() || message.size() >= 0xFFFFFFFEu) return true;
    // EXAMINE opens the mailbox read-only, so the search changes nothing in it. Append names its
    // own mailbox and does not depend on what is open here.
    int r = mailimap_examine(s_->imap, mailbox.c_str());
    if (r == MAILIMAP_ERROR_EXAMINE) return true;  // no such mailbox: nothing there
    if (r != MAILIMAP_NO_ERROR) return FailFromResult(r, ImapFailure::Refused, "EXAMINE");
    const auto size = static_cast<uint32_t>(message.size());
    mailimap_search_key* key = mailimap_search_key_new_multiple_empty();
    // IMAP has no search for an equal size, so two strict limits enclose it: a message of 1000
    // bytes is sought as larger than 999 and smaller than 1001.
    mailimap_search_key_multiple_add(key, mailimap_search_key_new_larger(size - 1));
    mailimap_search_key_multiple_add(key, mailimap_search_key_new_smaller(size + 1));
    clist* found = nullptr;
    r = mailimap_uid_search(s_->imap, nullptr, key, &found);
    mailimap_search_key_free(key);
    if (r != MAILIMAP_NO_ERROR) {
        if (found) mailimap_search_result_free(found);
        return FailFromResult(r, ImapFailure::Refused, "UID SEARCH");
    }
    std::vector<uint32_t> candidates;
    // Each candidate is downloaded whole, so the limit bounds the traffic; a match beyond it is
    // not reported.
    for (clistiter* it = clist_begin(found); it && candidates.size() < kMaxCandidates; it = clist_next(it))
        candidates.push_back(*static_cast<uint32_t*>(clist_content(it)));
    mailimap_search_result_free(found);
    for (uint32_t uid : candidates) {
        mailimap_set* set = mailimap_set_new_single(uid);
        mailimap_fetch_type* type = mailimap_fetch_type_new_fetch_att_list_empty();
        mailimap_fetch_type_new_fetch_att_list_add(
            type, mailimap_fetch_att_new_body_peek_section(mailimap_section_new(nullptr)));
        clist* fetched = nullptr;
        r = mailimap_uid_fetch(s_->imap, set, type, &fetched);
        mailimap_set_free(set);
        mailimap_fetch_type_free(type);
        if (r != MAILIMAP_NO_ERROR) {
            if (fetched) mailimap_fetch_list_free(fetched);
            // uids may already hold matches from earlier candidates; with a false result the list
            // is incomplete.
            return FailFromResult(r, ImapFailure::Refused, "UID FETCH");
        }
        bool same = false;
        // One answer can carry several items, such as flags beside the body, so the loops pick out
        // the body section. The comparison uses the stored length and so includes zero bytes.
        for (clistiter* m = clist_begin(fetched); m; m = clist_next(m)) {
            auto* att = static_cast<mailimap_msg_att*>(clist_content(m));
            for (clistiter* i = clist_begin(att->att_list); i; i = clist_next(i)) {
                auto* item = static_cast<mailimap_msg_att_item*>(clist_content(i));
                if (item->att_type != MAILIMAP_MSG_ATT_ITEM_STATIC) continue;
                mailimap_msg_att_static* st = item->att_data.att_static;
                if (st->att_type == MAILIMAP_MSG_ATT_BODY_SECTION && st->att_data.att_body_section &&
                    st->att_data.att_body_section->sec_body_part)
                    same = same || std::string_view(st->att_data.att_body_section->sec_body_part,
                                                    st->att_data.att_body_section->sec_length) == message;
            }
        }
        mailimap_fetch_list_free(fetched);
        if (same) uids.push_back(uid);
    }
    return true;
}

// Without a stream nothing is sent, so it can be called after a lost connection. The server's
// answer is not looked at.
void ImapClient::Logout() {
    if (Connected()) mailimap_logout(s_->imap);
}

std::string NormalizeFingerprint(const std::string& text) {
    std::string t = text;
    // The prefix has to go first: its S and H are no hexadecimal digits and would reject the whole
    // text.
    if (StartsWithNoCase(t, "SHA256:"))
        t = t.substr(7);
    else if (StartsWithNoCase(t, "SHA-256:"))
        t = t.substr(8);
    std::string hex;
    for (char c : t) {
        if (c == ':' || c == ' ') continue;
        if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
        hex += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    // A SHA-256 digest has 32 bytes, so 64 digits must remain; a shorter fingerprint, such as one
    // of SHA-1 with 40, gives empty text.
    if (hex.size() != 64) return {};
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) out += (i ? ":" : "") + hex.substr(i, 2);
    return out;
}

CertificateVerdict CheckServerCertificate(const std::vector<std::string>& derChain, const std::string& host,
                                          const std::string& trustedFingerprint) {
    CertificateVerdict v;
    if (derChain.empty()) {
        v.problem = "the server showed no certificate";
        return v;
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned mdLength = 0;
    // The digest covers the DER bytes of the server's own certificate and comes before any
    // parsing, so even an unreadable certificate has a fingerprint to show.
    EVP_Digest(derChain[0].data(), derChain[0].size(), md, &mdLength, EVP_sha256(), nullptr);
    v.fingerprint = HexPairs(md, mdLength);
    // A match settles the matter: neither the chain nor the dates nor the host name are looked at
    // afterwards.
    if (!trustedFingerprint.empty() && NormalizeFingerprint(trustedFingerprint) == v.fingerprint) {
        v.trusted = true;
        return v;
    }
    auto parse = [](const std::string& der) {
        // d2i_X509 moves the pointer it is given, so it works on a local one.
        const auto* p = reinterpret_cast<const unsigned char*>(der.data());
        return d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    };
    X509* leaf = parse(derChain[0]);
    if (!leaf) {
        v.problem = "the server's certificate cannot be read";
        return v;
    }
    // The further certificates only help to build a path to a root; being sent by the server does
    // not make them trusted. Those that cannot be parsed are left out.
    STACK_OF(X509)* untrusted = sk_X509_new_null();
    for (std::size_t i = 1; i < derChain.size(); ++i)
        if (X509* c = parse(derChain[i])) sk_X509_push(untrusted, c);
    X509_STORE* store = X509_STORE_new();
    // The roots come from OpenSSL's default locations on this system.
    X509_STORE_set_default_paths(store);
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    X509_STORE_CTX_init(ctx, store, leaf, untrusted);
    X509_STORE_CTX_set_purpose(ctx, X509_PURPOSE_SSL_SERVER);
    X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx);
    // An address is compared with the certificate's IP entries and a name with its DNS names, so
    // each kind of host needs its own call.
    if (IsIpAddress(host))
        X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str());
    else
        X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
    const bool chainOk = X509_verify_cert(ctx) == 1;
    const int error = X509_STORE_CTX_get_error(ctx);
    // Checked again apart from the chain, because verification can stop at a chain error before it
    // reaches the name. A wrong name is then still told.
    const bool nameOk = IsIpAddress(host) ? X509_check_ip_asc(leaf, host.c_str(), 0) == 1
                                          : X509_check_host(leaf, host.c_str(), host.size(), 0, nullptr) == 1;
    v.trusted = chainOk && nameOk;
    if (!v.trusted) {
        std::string problem;
        if (!nameOk) {
            // Stays empty when the subject has no common name, and the text then says "another
            // name".
            char cn[256] = "";
            X509_NAME_get_text_by_NID(X509_get_subject_name(leaf), NID_commonName, cn, sizeof cn);
            problem = "it is made out for " + (cn[0] ? ValidUtf8(cn) : std::string("another name")) +
                      ", not for " + host;
        }
        // The two mismatch errors are already told by the name part. A wrong name together with an
        // unknown issuer gives both parts, joined by "; ".
        if (error != X509_V_OK && error != X509_V_ERR_HOSTNAME_MISMATCH &&
            error != X509_V_ERR_IP_ADDRESS_MISMATCH) {
            if (!problem.empty()) problem += "; ";
            problem += std::string("it is not trusted: ") + X509_verify_cert_error_string(error);
        }
        v.problem = problem.empty() ? "it is not trusted" : problem;
    }
    // The context goes first, as it refers to the store and the certificates. The leaf is not in
    // the stack, so it is freed by itself.
    X509_STORE_CTX_free(ctx);
    X509_STORE_free(store);
    sk_X509_pop_free(untrusted, X509_free);
    X509_free(leaf);
    return v;
}

std::string CrlfLines(const std::string& message) {
    std::string out;
    // One extra byte for 32 is a guess that saves reallocations; the string still grows when lines
    // are shorter.
    out.reserve(message.size() + message.size() / 32);
    for (std::size_t i = 0; i < message.size(); ++i) {
        const char c = message[i];
        if (c == '\r') {
            out += "\r\n";
            // The LF of a CR LF pair is skipped, or the pair would become two line ends.
            // "a\rb\nc\r\n" becomes "a\r\nb\r\nc\r\n", and a text already in this form comes out
            // unchanged.
            if (i + 1 < message.size() && message[i + 1] == '\n') ++i;
        } else if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace pv
