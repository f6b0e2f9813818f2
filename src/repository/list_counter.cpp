/*
 * Counts the messages under a WHERE clause on a thread of its own and can also fetch the IDs of a
 * clause that matches few. Callers store a request and move ticket_ under m_, wake the thread,
 * then interrupt the open connections; Run takes up the newest request and drops a result whose
 * ticket is out of date. Count and ReadMatches split the ID range with Parts and read the pieces
 * side by side, one connection a thread. connections_ guards the opening and interrupting of
 * connections and is not held together with m_.
 */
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

// Half the hardware threads, kept within 1 to 4: 12 threads give 6, cut to 4. An unknown number is
// reported as 0 and gives 1.
int DefaultCountParts() {
    const unsigned n = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(n / 2, 1u, 4u));
}

ListCounter::ListCounter(std::string file, std::string password, Done done, int parts)
    : file_(std::move(file)),
      password_(std::move(password)),
      done_(std::move(done)),
      parts_(static_cast<std::size_t>(std::max(parts, 1))) {
    // Sized before the thread starts and not resized later, so the other threads can walk the
    // slots; a slot stays null until Part opens it.
    conns_.resize(parts_);
    thread_ = std::thread([this] { Run(); });
}

ListCounter::~ListCounter() {
    {
        // Set under m_, so that the thread cannot miss the wake-up between testing its condition
        // and going to sleep.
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
    // The thread may still be using connections and password_, so closing and overwriting wait
    // until it has ended.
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
        // The ticket moves before the interrupts go out: the interrupted count then finds itself
        // out of date and is not tried again.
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

// Opens connection k on first use. The lock covers the opening, not the use of the returned
// reference, so Interrupt can reach a connection while it runs a statement.
jet::Connection& ListCounter::Part(std::size_t k) {
    std::lock_guard<std::mutex> lock(connections_);
    if (!conns_[k]) {
        auto c = std::make_unique<jet::Connection>();
        c->Open(file_, password_);
        // A count reads its pages once: a small page cache, whatever the file's size.
        c->Execute("PRAGMA cache_size = -1024");
        // Stored only once it is open and set up: if a step above throws, the slot stays null and
        // the next call tries again.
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
        // The hook is copied and then called without the lock, so it may itself call Start or
        // Cancel.
        std::lock_guard<std::mutex> lock(m_);
        hook = beforeCount_;
    }
    if (!ClauseReadsBodies(where) || parts_ == 1) {
        if (hook) hook();
        return CountList(Part(0), where);
    }
    // The bodies are read whatever the plan: split the rows by ID, one part a connection
    // and a thread, so the deciphering of the pages runs on several cores.
    const std::vector<std::pair<long long, long long>> ranges = Parts();
    if (hook) hook();
    if (ranges.empty() || !Current(ticket)) return CountList(Part(0), where);
    std::vector<ListCounts> results(parts_);
    std::vector<std::exception_ptr> errors(parts_);
    auto part = [&](std::size_t k) {
        try {
            results[k] = CountList(*conns_[k], where, ranges[k].first, ranges[k].second);
        } catch (...) {
            // An exception leaving a thread's function would end the program; it is kept here and
            // rethrown on the counting thread.
            errors[k] = std::current_exception();
        }
    };
    std::vector<std::thread> others;
    for (std::size_t k = 1; k < parts_; ++k) others.emplace_back(part, k);
    part(0);
    // All threads are joined before anything is rethrown, since they write to locals of this call.
    for (std::thread& t : others) t.join();
    for (const std::exception_ptr& e : errors)
        if (e) std::rethrow_exception(e);
    ListCounts total;
    for (const ListCounts& r : results) {
        // The ID ranges do not overlap, so no message is counted twice and the sums are the
        // totals.
        total.total += r.total;
        total.incoming += r.incoming;
    }
    return total;
}

std::vector<std::pair<long long, long long>> ListCounter::Parts() {
    long long lo = 0, hi = -1;
    {
        jet::Recordset rs;
        rs.Open("SELECT Min(ID), Max(ID) FROM Email", Part(0));
        // Min and Max over an empty table still give one row, of Nulls; hi then stays below lo and
        // no ranges are returned.
        if (!rs.Eof() && !rs.Get(0).IsNull()) {
            lo = rs.Get(0).AsLong();
            hi = rs.Get(1).AsLong();
        }
        rs.Close();
    }
    // Opened here, on the counting thread, because the part threads use conns_[k] directly.
    for (std::size_t k = 1; k < parts_; ++k) Part(k);
    std::vector<std::pair<long long, long long>> ranges;
    if (hi < lo) return ranges;
    // IDs 1 to 10 in 4 parts: 9 / 4 + 1 = 3 gives 1-3, 4-6, 7-9 and 10-10. With fewer IDs than
    // parts the last range can be reversed, which BETWEEN matches with nothing.
    const long long span = (hi - lo) / static_cast<long long>(parts_) + 1;
    for (std::size_t k = 0; k < parts_; ++k) {
        const long long first = lo + static_cast<long long>(k) * span;
        ranges.emplace_back(first, k + 1 == parts_ ? hi : first + span - 1);
    }
    return ranges;
}

std::optional<ListCounter::Matches> ListCounter::ReadMatches(const std::string& where, std::size_t most) {
    const std::vector<std::pair<long long, long long>> ranges = Parts();
    Matches all;
    if (ranges.empty()) return all;
    // Each part stops once it holds more than its share of `most`: then the messages are
    // not few (a clause whose messages crowd into one part of the IDs is walked instead).
    const long long span = ranges.back().second - ranges.front().first + 1;
    // For IDs 1 to 100000, `most` 200 and 4 parts: max(200, 1000) / 4 = 250. The limit is one
    // more, 251, so that a part with too many can be told from one that is exactly full.
    const std::size_t share = std::max<std::size_t>(most, static_cast<std::size_t>(span / 100)) / parts_;
    const long long limit = static_cast<long long>(share) + 1;
    std::vector<Matches> results(parts_);
    std::vector<std::exception_ptr> errors(parts_);
    auto part = [&](std::size_t k) {
        try {
            jet::Recordset rs;
            rs.Open(ListIdsStatement(where, ranges[k].first, ranges[k].second, limit), *conns_[k]);
            if (!rs.Eof()) {
                results[k].incoming = rs.Get(1).AsLong();
                const std::string ids = rs.Get(2).AsText();
                // "7,12,30" is cut at positions 1 and 4; the last piece has no comma and runs to
                // the end of the text.
                for (std::size_t at = 0; at < ids.size();) {
                    std::size_t end = ids.find(',', at);
                    if (end == std::string::npos) end = ids.size();
                    results[k].ids.push_back(std::stoll(ids.substr(at, end - at)));
                    at = end + 1;
                }
            }
            rs.Close();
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
    for (Matches& r : results) {
        if (r.ids.size() > share) return std::nullopt;
        all.ids.insert(all.ids.end(), r.ids.begin(), r.ids.end());
        all.incoming += r.incoming;
    }
    // group_concat promises no order, while Matches holds its IDs rising.
    std::sort(all.ids.begin(), all.ids.end());
    return all;
}

// Hands the request to the counting thread and blocks until it is answered or the counter stops.
// There is one request slot, so calls must not overlap, and a call from the counting thread itself
// (done_ or the hook) would wait for ever.
std::optional<ListCounter::Matches> ListCounter::FewMatches(const std::string& where, std::size_t most) {
    std::unique_lock<std::mutex> lock(m_);
    matchesAsked_ = true;
    matchesDone_ = false;
    matchesWhere_ = where;
    matchesMost_ = most;
    matchesResult_.reset();
    ++ticket_;  // the count under way is not delivered
    lock.unlock();
    wake_.notify_all();
    {
        std::lock_guard<std::mutex> c(connections_);
        for (auto& conn : conns_)
            if (conn) conn->Interrupt();
    }
    lock.lock();
    matchesReady_.wait(lock, [this] { return matchesDone_ || stop_; });
    return matchesDone_ ? matchesResult_ : std::nullopt;
}

void ListCounter::Run() {
    for (;;) {
        std::string where;
        std::uint64_t ticket;
        {
            std::unique_lock<std::mutex> lock(m_);
            wake_.wait(lock, [this] { return stop_ || matchesAsked_ || taken_ != ticket_; });
            if (stop_) {
                matchesReady_.notify_all();
                return;
            }
            if (matchesAsked_) {
                matchesAsked_ = false;
                // Marked before the read, not after it: a Start that comes during the read moves
                // ticket_ past taken_ and is taken up next.
                taken_ = ticket_;
                const std::string w = matchesWhere_;
                const std::size_t most = matchesMost_;
                lock.unlock();
                std::optional<Matches> result;
                // An interrupt meant for the count it replaced may still reach it.
                for (int tries = 0; tries < kTries; ++tries) {
                    try {
                        result = ReadMatches(w, most);
                        break;
                    } catch (const Failure& f) {
                        result.reset();
                        if (f.Number() != kInterrupted) break;
                    } catch (const std::exception&) {
                        result.reset();
                        break;
                    }
                }
                lock.lock();
                matchesResult_ = std::move(result);
                matchesDone_ = true;
                matchesReady_.notify_all();
                continue;
            }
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
                // The version is read before and after on the same connection, as its values
                // compare only there. A commit just before the count costs a needless second run,
                // but none during it is missed.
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
        // Called with no lock held, so done_ may start the next count.
        if ((counted || failed) && Current(ticket) && done_) done_(ticket, counted ? &counts : nullptr);
    }
}

}  // namespace pv
