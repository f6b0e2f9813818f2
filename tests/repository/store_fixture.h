#pragma once
// A program folder with the build's data files and its repository open, for the message
// store and sender tests: the scripted front end answers, helpers read rows back.

#include <gtest/gtest.h>

#include <string>

#include "parse/message_record.h"
#include "platform/jet/jet.h"
#include "support/scripted_ui.h"
#include "support/temp_program.h"

namespace pv::test {

class RepositoryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // First column of the first row of a statement on the repository (null when no row).
    jet::Variant Value(const std::string& sql);
    long long Count(const std::string& sql) { return Value(sql).AsLong(); }
    std::string Text(const std::string& sql) { return Value(sql).AsText(); }
    // Number of rows of a table.
    long long Rows(const std::string& table) { return Count("SELECT Count(*) FROM " + table); }

    // Writes a message file into the working folder and returns its path.
    std::string MessageFile(const std::string& bytes, const std::string& name = "message.eml");

    // Small records: a sender, a subject, a plain body, one folder.
    static MessageRecord Incoming(const std::string& name, const std::string& address,
                                  const std::string& entryId);
    static MessageRecord Outgoing(const std::string& entryId);
    static void AddTo(MessageRecord& r, const std::string& name, const std::string& address);
    static void AddCc(MessageRecord& r, const std::string& name, const std::string& address);

    TempDir dir;
    ScriptedUserInterface ui;
};

}  // namespace pv::test
