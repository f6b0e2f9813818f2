#include "repository/list_counter.h"

#include <algorithm>
#include <exception>

#include "platform/err.h"

namespace pv {

namespace {
// SQLite's code of an interrupted statement.
constexpr int kInterrupted = 9;
// A count that keeps meeting commits (a load under way) is delivered after this many
// tries: it stands for the data of its last run.
constexpr int kTries = 4;
}  // namespace

int DefaultCountParts() {
    const unsigned n = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(n / 2, 1u, 4u));
}

ListCounter::ListCounter(std::string file, std::string password, Done done, int parts)
    : file_(std::move(file)),
      password_(std::move(password)),
      done_(std::move(done)),
      parts_(static_cast<std::size_t>(std::max(parts, 1))) {
    conns_.resize(parts_);
    thread_ = std::thread([this] { Run(); });
}

ListCounter::~ListCounter() {
    {
        std::lock_guard<std::mutex> lock(m_);
        stop_ = true;
        ++ticket_;
    }
    wake_.notify_all();
    {
        std::lock_guard<std::mutex> lock(connections_);
        for (auto& c : conns_)
            if (c) c->Interrupt();
    }
    thread_.join();
    for (auto& c : conns_)
        if (c) c->Close();
    password_.assign(password_.size(), '\0');
}

std::uint64_t ListCounter::Start(const std::string& where) {
    std::uint64_t ticket;
    {
        std::lock_guard<std::mutex> lock(m_);
        where_ = where;
        ticket = ++ticket_;
    }
    wake_.notify_all();
    std::lock_guard<std::mutex> lock(connections_);
    for (auto& c : conns_)
        if (c) c->Interrupt();
    return ticket;
}

void ListCounter::Cancel() {
    {
        std::lock_guard<std::mutex> lock(m_);
        ++ticket_;
        taken_ = ticket_;  // nothing to take up
    }
    std::lock_guard<std::mutex> lock(connections_);
    for (auto& c : conns_)
        if (c) c->Interrupt();
}

void ListCounter::SetBeforeCount(std::function<void()> hook) {
    std::lock_guard<std::mutex> lock(m_);
    beforeCount_ = std::move(hook);
}

bool ListCounter::Current(std::uint64_t ticket) {
    std::lock_guard<std::mutex> lock(m_);
    return !stop_ && ticket == ticket_;
}

jet::Connection& ListCounter::Part(std::size_t k) {
    std::lock_guard<std::mutex> lock(connections_);
    if (!conns_[k]) {
        auto c = std::make_unique<jet::Connection>();
        c->Open(file_, password_);
        // A count reads its pages once: a small page cache, whatever the file's size.
        c->Execute("PRAGMA cache_size = -1024");
        conns_[k] = std::move(c);
    }
    return *conns_[k];
}

long long ListCounter::DataVersion(std::size_t parts) {
    // Each connection's data_version moves when any other connection commits.
    long long sum = 0;
    for (std::size_t k = 0; k < parts; ++k) {
        jet::Recordset rs;
        rs.Open("PRAGMA data_version", Part(k));
        sum += rs.Get(0).AsLong();
        rs.Close();
    }
    return sum;
}

ListCounts ListCounter::Count(const std::string& where, std::uint64_t ticket) {
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(m_);
        hook = beforeCount_;
    }
    if (!ClauseReadsBodies(where) || parts_ == 1) {
        if (hook) hook();
        return CountList(Part(0), where);
    }
    // The bodies are read whatever the plan: split the rows by ID, one part a connection
    // and a thread, so the deciphering of the pages runs on several cores.
    long long lo = 0, hi = -1;
    {
        jet::Recordset rs;
        rs.Open("SELECT Min(ID), Max(ID) FROM Email", Part(0));
        if (!rs.Eof() && !rs.Get(0).IsNull()) {
            lo = rs.Get(0).AsLong();
            hi = rs.Get(1).AsLong();
        }
        rs.Close();
    }
    for (std::size_t k = 1; k < parts_; ++k) Part(k);
    if (hook) hook();
    if (hi < lo || !Current(ticket)) return CountList(Part(0), where);
    const long long span = (hi - lo) / static_cast<long long>(parts_) + 1;
    std::vector<ListCounts> results(parts_);
    std::vector<std::exception_ptr> errors(parts_);
    auto part = [&](std::size_t k) {
        try {
            const long long first = lo + static_cast<long long>(k) * span;
            const long long last = k + 1 == parts_ ? hi : first + span - 1;
            results[k] = CountList(*conns_[k], where, first, last);
        } catch (...) {
            errors[k] = std::current_exception();
        }
    };
    std::vector<std::thread> others;
    for (std::size_t k = 1; k < parts_; ++k) others.emplace_back(part, k);
    part(0);
    for (std::thread& t : others) t.join();
    for (const std::exception_ptr& e : errors)
        if (e) std::rethrow_exception(e);
    ListCounts total;
    for (const ListCounts& r : results) {
        total.total += r.total;
        total.incoming += r.incoming;
    }
    return total;
}

void ListCounter::Run() {
    for (;;) {
        std::string where;
        std::uint64_t ticket;
        {
            std::unique_lock<std::mutex> lock(m_);
            wake_.wait(lock, [this] { return stop_ || taken_ != ticket_; });
            if (stop_) return;
            where = where_;
            ticket = taken_ = ticket_;
        }
        ListCounts counts;
        bool counted = false, failed = false;
        for (int tries = 0; tries < kTries && Current(ticket); ++tries) {
            try {
                const long long before = DataVersion(1);
                counts = Count(where, ticket);
                counted = true;
                if (DataVersion(1) == before) break;
            } catch (const Failure& f) {
                // Interrupted for a newer request (or on its way): taken again while this
                // request is the newest. Any other failure is handed on.
                counted = false;
                if (f.Number() != kInterrupted) {
                    failed = true;
                    break;
                }
            } catch (const std::exception&) {
                counted = false;
                failed = true;
                break;
            }
        }
        if ((counted || failed) && Current(ticket) && done_) done_(ticket, counted ? &counts : nullptr);
    }
}

}  // namespace pv
