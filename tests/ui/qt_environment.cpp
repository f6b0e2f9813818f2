/*
 * A static initialiser registers a test environment that builds the QApplication before the first
 * test and destroys it after the last. Around it are two helpers: one acts on a blocking modal
 * window from a timer, the other drains the event queue.
 */
#include "qt_environment.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <memory>

#include "ui/program_font.h"

namespace pv::test {

namespace {
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps references to argc and argv for its whole life, so they must outlive
        // SetUp.
        static int argc = 1;
        static char name[] = "test_ui";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
        QApplication::setApplicationName("Postvault");
        ui::UseProgramFont();  // as the program does
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};

// GoogleTest takes ownership of the environment and deletes it.
[[maybe_unused]] ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

void Poll(std::function<void(QWidget*)> act, int left) {
    QTimer::singleShot(10, [act = std::move(act), left]() mutable {
        if (QWidget* w = QApplication::activeModalWidget()) {
            act(w);
        } else if (left > 0) {
            // Each try is a new single-shot timer with one try less.
            Poll(std::move(act), left - 1);
        } else {
            ADD_FAILURE() << "no modal window appeared";
        }
    });
}
}  // namespace

void AnswerModal(std::function<void(QWidget*)> act) {
    Poll(std::move(act), 500);
}

void Settle() {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

}  // namespace pv::test
