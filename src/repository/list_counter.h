#pragma once
// The counts of the main list, taken off the window's thread. A counter keeps connections
// of its own to the repository file (an engine connection serves one thread at a time)
// and one thread that takes the counts; a clause that searches the bodies is counted in
// parts of the ID range side by side, one connection each. Starting a count cancels the
// one under way: its result is never delivered. A count during which another connection
// committed is taken again, so that a message saved or deleted meanwhile is counted as it
// now stands.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/jet/jet.h"
#include "repository/list_statements.h"

namespace pv {

class ListCounter {
public:
    // Called on the counting thread with the ticket Start returned and the counts, or
    // nullptr when they could not be taken (the file cannot be opened or read).
    using Done = std::function<void(std::uint64_t ticket, const ListCounts* counts)>;

    // file and password: the repository to count on; parts: connections a body search is
    // split over (at least 1).
    ListCounter(std::string file, std::string password, Done done, int parts);
    ~ListCounter();  // cancels the count under way and waits for the thread
    ListCounter(const ListCounter&) = delete;
    ListCounter& operator=(const ListCounter&) = delete;

    const std::string& File() const { return file_; }
    // Counts the list under the WHERE clause; the count under way is cancelled.
    std::uint64_t Start(const std::string& where);
    // Cancels the count under way (nothing is delivered for it).
    void Cancel();

    struct Matches {
        std::vector<long long> ids;  // rising
        long long incoming = 0;
    };
    // The messages under the clause when there are few: in each part of the ID range at
    // most its share of `most` or of one in a hundred IDs of the range, whichever is more, read on the
    // counting connections side by side while the caller waits (the count under way is cancelled); nothing
    // when there are more (a part stops reading once it has more) or they cannot be read.
    std::optional<Matches> FewMatches(const std::string& where, std::size_t most);

    // Runs on the counting thread just before each count statement (tests hold a count
    // there to act while it runs).
    void SetBeforeCount(std::function<void()> hook);

private:
    void Run();
    bool Current(std::uint64_t ticket);
    ListCounts Count(const std::string& where, std::uint64_t ticket);
    std::optional<Matches> ReadMatches(const std::string& where, std::size_t most);
    // The ID range of the Email table split in parts_ pieces: [first, last] of each.
    std::vector<std::pair<long long, long long>> Parts();
    jet::Connection& Part(std::size_t k);
    long long DataVersion(std::size_t parts);

    const std::string file_;
    std::string password_;
    const Done done_;
    const std::size_t parts_;
    std::function<void()> beforeCount_;

    std::mutex m_;
    std::condition_variable wake_;
    std::string where_;         // the clause of the newest request
    std::uint64_t ticket_ = 0;  // the newest request
    std::uint64_t taken_ = 0;   // the newest request the thread has taken up
    bool stop_ = false;
    bool matchesAsked_ = false;  // FewMatches waits for matchesResult_
    bool matchesDone_ = false;
    std::string matchesWhere_;
    std::size_t matchesMost_ = 0;
    std::optional<Matches> matchesResult_;
    std::condition_variable matchesReady_;
    std::mutex connections_;  // guards opening and interrupting the connections
    std::vector<std::unique_ptr<jet::Connection>> conns_;
    std::thread thread_;
};

// Parts a body search is split over on this machine.
int DefaultCountParts();

}  // namespace pv
