#pragma once
// The repository's search index: an FTS4 table (tokenizer unicode61, so letter case and
// accents of every script fold) over each message's subject, text, sender (name and
// address), recipients (To and Cc names and addresses) and attachment names.
//
// The index keeps no copy of the text: its content table is the view EmailSearchSource,
// which reads the words from Email and its satellite rows, so the index costs its word
// lists alone. Messages are indexed in the order of their IDs, up to the ID that
// EmailSearchState.IndexedTo remembers: a message saved later waits until the index catches
// up (IndexPendingMessages), which runs after the saves have committed, never inside them,
// and may run on a connection and thread of its own. Triggers take a message out of the
// index before its Email row (and so its satellites) go, and keep the index up when an
// indexed field of an indexed message changes. A repository made without the index gets
// it when it is opened (EnsureSearchIndex), and the index then fills from nothing, a piece
// at a time, resumably.

#include <functional>
#include <string>
#include <vector>

#include "platform/jet/jet.h"

namespace pv {

// The names of the index's objects in the repository's schema (the FTS table, its shadow
// tables, the view, the state table and the triggers): copies of a whole repository
// compare schemas without them, since an older file lacks them and gets them when opened.
bool IsSearchIndexObject(const std::string& name);
std::vector<std::string> WithoutSearchIndex(const std::vector<std::string>& schema);

// Makes the index's tables, view and triggers in c's file when they are missing (a
// repository of an earlier version). True when it made them.
bool EnsureSearchIndex(jet::Connection& c);
// Drops the index's words and starts it again from nothing (after the rows were replaced
// wholesale, their IDs no longer say which are indexed). Runs inside the caller's
// transaction when there is one.
void ResetSearchIndex(jet::Connection& c);

// How far the index is: messages in it, messages still to index.
struct SearchIndexProgress {
    long long indexed = 0;
    long long pending = 0;
};
SearchIndexProgress SearchIndexState(jet::Connection& c);
// Indexes at most `limit` of the messages not yet in the index, oldest ID first, in one
// transaction of its own (c must not be inside one). Returns how many it indexed; 0 when
// the index is complete.
long long IndexPendingMessages(jet::Connection& c, long long limit = 500);
// Indexes every pending message a piece at a time; progress, when given, is called after
// each piece and stops the work by returning false. True when the index is complete.
bool CatchUpSearchIndex(jet::Connection& c,
                        const std::function<bool(const SearchIndexProgress&)>& progress = {});

// The store calls this once saved messages are committed, outside any transaction (after a
// save of its own, at the end of a batch of a load): the messages are indexed now on the
// connection that saved them, or, while a background indexer runs, by that indexer on its
// own connection and thread. A failure to index is logged and never undoes a save.
void MessagesCommitted(jet::Connection& c);

// The background indexer: a thread with a connection of its own to the repository file
// that brings the index up to date (the first time an older repository is opened, that is
// all its messages, a piece at a time; later the messages of each load) and then waits for
// the next MessagesCommitted. progress is called on that thread after each piece and once
// when the index is complete (pending 0). Stopped by StopSearchIndexer, which dbCloseAll
// calls before it closes the repository.
void StartSearchIndexer(const std::string& repositoryFile, const std::string& password,
                        std::function<void(const SearchIndexProgress&)> progress);
void StopSearchIndexer();
// True while the background indexer has messages to index.
bool SearchIndexerBusy();
// Stops the background indexer while it lives and starts it again, as it was, when it ends
// (a restore replaces the file under the indexer's connection).
class SearchIndexerPause {
public:
    SearchIndexerPause();
    ~SearchIndexerPause();
    SearchIndexerPause(const SearchIndexerPause&) = delete;
    SearchIndexerPause& operator=(const SearchIndexerPause&) = delete;

private:
    bool running_ = false;
    std::string file_, password_;
    std::function<void(const SearchIndexProgress&)> progress_;
};

// A search as the user types it:
//   words               every word somewhere in the message (letter case and accents fold)
//   "exact phrase"      the words next to each other, in this order
//   prefix*             a word that begins so
//   from:WORD to:WORD subject:WORD file:WORD   the word in that part (from: the sender's
//                       name or address, to: a To or Cc recipient's, file: an attachment's
//                       name); an address's parts must all be there
//   date:2004..2006 date:2004-05 date:..2005-06-30   received in that range (whole years,
//                       months or days; either end may be left open)
//   is:hot              marked hot
//   in:FOLDER in:"Sent Items"   from that source folder
// A term whose text holds no letter or digit is passed over; a query of nothing else finds
// nothing.
struct SearchQuery {
    std::string match;                 // the FTS4 MATCH expression, empty when no word
    std::vector<std::string> clauses;  // conditions on Email (Jet dialect)
    std::vector<std::string> words;    // the words to mark in a message's text
    bool empty = true;                 // no term at all: finds nothing
    std::string error;                 // a term that cannot be read ("date:2004..x")
};
SearchQuery ParseSearchQuery(const std::string& text);
// The condition (Jet dialect) a list adds for the query: messages that match it. "1 = 0"
// for a query that finds nothing (empty, or with an error).
std::string SearchCondition(const SearchQuery& query);

// One found message, as the command line prints it.
struct FoundMessage {
    long long id = 0;
    std::string received;       // "yyyy-mm-dd hh:mm:ss", empty for none
    std::string correspondent;  // the list's From/To name, else the stored correspondent
    std::string subject;
};
// The messages that match, newest first (the index caught up first, so that the latest
// saves are found).
std::vector<FoundMessage> SearchMessages(jet::Connection& c, const SearchQuery& query);
// How many messages the query finds (in the index as it is now): for words alone from the
// index without reading a message's row.
long long CountSearchMatches(jet::Connection& c, const SearchQuery& query);

// Where the words of a search occur in a text: byte ranges [begin, end) of whole words
// that equal a searched word, or begin with a searched prefix, letter case and accents
// folded as the index folds them.
std::vector<std::pair<std::size_t, std::size_t>> FindSearchWords(const std::string& text,
                                                                 const std::vector<std::string>& words);

}  // namespace pv
