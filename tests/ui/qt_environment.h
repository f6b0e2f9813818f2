#pragma once
// The one QApplication of the front-end tests (offscreen), created before the first test.
// Modal windows block, so a test answers them from a timer: AnswerModal runs `act` on
// the next modal widget to appear.

#include <QApplication>
#include <QWidget>
#include <functional>

namespace pv::test {

// Runs act(modal) once a modal widget is up (checked every 10 ms, for at most 5 s).
void AnswerModal(std::function<void(QWidget*)> act);
// Lets queued events (timers of 0 ms, deferred focus moves) run.
void Settle();

}  // namespace pv::test
