#pragma once
// The frame of a command that runs without any window (postvault --load, --backup, ...):
// while it lives, the console's boxes and questions stand in for the windows'. When it
// ends, the connections are closed (SQLite then copies the write-ahead log into the
// repository file, so the file alone holds everything the command stored), and the message
// store and the console are taken away again.

#include "app/console_ui.h"

namespace pv {

class HeadlessRun {
public:
    explicit HeadlessRun(ConsoleUserInterface& console);
    ~HeadlessRun();
    HeadlessRun(const HeadlessRun&) = delete;
    HeadlessRun& operator=(const HeadlessRun&) = delete;
};

// The line on standard error (and in the event log) of a headless load that met messages
// of unknown senders without a --senders answer: how many wait for one.
void UnansweredLine(int messages);

}  // namespace pv
