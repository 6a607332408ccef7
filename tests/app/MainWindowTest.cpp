// The window under Qt's offscreen platform.
#include "app/MainWindow.h"
#include "platform/system/ExecutablePath.h"

#include "ProgramRunner.h"
#include "TempDir.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QUrl>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>

using ow::app::TFMain;

namespace {

// Drives the main window through its own widgets, without a display, and checks its layout, its
// log view, its first timer tick and its closing. One QApplication serves the whole suite and is
// created before the first test, as widgets cannot exist without it. No event loop runs by itself:
// timers and queued calls take effect when a test pumps events, mostly through ProcessEventsUntil.
// The test of the first tick starts real servers from a configuration of its own and collects the
// opened urls in TUrlCatcher.
class MainWindowTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Must be set before the QApplication is constructed, which is when Qt chooses its
        // platform plugin.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // QApplication keeps references to argc and argv, so they have to live as long as it does
        // and are static.
        static int argc = 1;
        static char name[] = "test_app_window";
        static char* argv[] = {name, nullptr};
        Application = new QApplication(argc, argv);
    }

    // Runs the event loop until ACondition holds or five seconds pass.
    static bool ProcessEventsUntil(const std::function<bool()>& ACondition)
    {
        // The condition is evaluated once more after the loop, so one that came true in the very
        // last round still counts.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!ACondition() && std::chrono::steady_clock::now() < deadline)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        return ACondition();
    }

    static QApplication* Application;
};

QApplication* MainWindowTest::Application = nullptr;

TEST_F(MainWindowTest, HasItsLayoutCaptionsAndTabOrder)
{
    TFMain window;
    EXPECT_EQ(window.windowTitle(), "Ordana Web Server");
    EXPECT_EQ(window.size(), QSize(773, 597));
    EXPECT_EQ(window.pos(), QPoint(0, 0));
    EXPECT_EQ(window.memoInfo->geometry(), QRect(12, 44, 753, 549));
    EXPECT_TRUE(window.memoInfo->isReadOnly());
    EXPECT_EQ(window.memoInfo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_EQ(window.memoInfo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // What the window asked for, not what this machine's fonts make of it.
    const QFont memoFont = window.memoInfo->font();
    EXPECT_EQ(memoFont.pointSize(), 8);
    if (memoFont.family() == "Lucida Console") {
        EXPECT_TRUE(memoFont.fixedPitch());
        EXPECT_EQ(memoFont.styleHint(), QFont::Monospace);
    } else {
        EXPECT_EQ(memoFont.family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family()) << "the fallback";
    }

    const struct {
        QPushButton* Button;
        const char* Caption;
        QRect Geometry;
    } buttons[] = {
        {window.btnAuthSwaggerUI, "Auth SwaggerUI", QRect(169, 8, 100, 25)},
        {window.btnApiSwaggerUI, "Api SwaggerUI", QRect(297, 8, 100, 25)},
        {window.btnExit, "Exit", QRect(671, 8, 75, 25)},
    };
    for (const auto& b : buttons) {
        SCOPED_TRACE(b.Caption);
        EXPECT_EQ(b.Button->text(), b.Caption);
        EXPECT_EQ(b.Button->geometry(), b.Geometry);
    }
    // The memo's own scroll bars and viewport sit in the focus chain too; skip to the next of ours.
    const QList<QWidget*> ours{window.memoInfo, window.btnApiSwaggerUI, window.btnExit, window.btnAuthSwaggerUI};
    // The focus chain is a ring that holds the start widget as well, so the loop ends there at the
    // latest. The tab order expected below is memo, Api, Exit, Auth, which differs from the order
    // of the buttons from left to right.
    auto nextTabStop = [&](QWidget* AWidget) {
        do
            AWidget = AWidget->nextInFocusChain();
        while (!ours.contains(AWidget));
        return AWidget;
    };
    EXPECT_EQ(nextTabStop(window.memoInfo), window.btnApiSwaggerUI);
    EXPECT_EQ(nextTabStop(window.btnApiSwaggerUI), window.btnExit);
    EXPECT_EQ(nextTabStop(window.btnExit), window.btnAuthSwaggerUI);

    // The memo grows with the window; the buttons stay where they are.
    window.show();
    window.resize(1000, 800);
    ASSERT_TRUE(ProcessEventsUntil([&] { return window.size() == QSize(1000, 800); }));
    // The memo takes up the whole growth of the window: 753 + (1000 - 773) = 980 wide and 549 +
    // (800 - 597) = 752 high.
    EXPECT_EQ(window.memoInfo->geometry(), QRect(12, 44, 980, 752));
    EXPECT_EQ(window.btnExit->geometry(), QRect(671, 8, 75, 25));
}

TEST_F(MainWindowTest, TheLogViewKeepsTheLastLinesOnly)
{
    TFMain window;
    const int lines = TFMain::MaxLogLines + 10;
    auto view = window.LogView();
    for (int i = 1; i <= lines; ++i)
        view->AppendLine("line " + std::to_string(i));
    ASSERT_TRUE(ProcessEventsUntil([&] { return window.memoInfo->toPlainText().endsWith(QString("line %1").arg(lines)); }));
    EXPECT_EQ(window.memoInfo->blockCount(), TFMain::MaxLogLines);
    EXPECT_EQ(window.memoInfo->document()->firstBlock().text().toStdString(), "line 11");
}

// Receives what the window asks the desktop to open.
class TUrlCatcher : public QObject {
    Q_OBJECT
public:
    QStringList Opened;
public slots:
    // setUrlHandler finds this method by its name, so it must stay a slot called Open.
    void Open(const QUrl& AUrl) { Opened.append(AUrl.toString()); }
};

TEST_F(MainWindowTest, FirstTickStartsTheServersAndTheButtonsOpenTheirPages)
{
    // The tick loads the configuration beside the executable, here one in a folder of the
    // test's own: a free port, and a url without the trailing "/".
    ow::test::TTempDir dir;
    const std::string url = "http://localhost:" + std::to_string(ow::test::FreePort()) + "/Vontrel";
    ow::test::WriteFile(dir / "OrdanawebServer.json", "{\"url\": \"" + url + "\"}");

    TUrlCatcher catcher;
    // Set before the first click, or the urls would go to the real desktop.
    QDesktopServices::setUrlHandler("http", &catcher, "Open");
    // The second argument stands for the executable's path; the configuration is looked for in its
    // folder.
    TFMain window(nullptr, dir / "OrdanawebServer");
    window.show();
    window.btnAuthSwaggerUI->click();  // no server yet: nothing to open
    EXPECT_TRUE(catcher.Opened.isEmpty());
    EXPECT_TRUE(window.initTimer->isActive());
    EXPECT_EQ(window.initTimer->interval(), 1000);
    // The title changes with the first tick, due after one second and so well within the five
    // seconds of the wait.
    ASSERT_TRUE(ProcessEventsUntil([&] { return window.windowTitle() != "Ordana Web Server"; }));
    EXPECT_EQ(window.windowTitle(), "Ordana Web Server ver 0.9.11.0");
    EXPECT_FALSE(window.initTimer->isActive());
    window.Application().InitTimerTick();  // a second tick changes nothing
    EXPECT_EQ(window.windowTitle(), "Ordana Web Server ver 0.9.11.0");

    ASSERT_TRUE(ProcessEventsUntil([&] { return window.memoInfo->toPlainText().contains("ApiServer started at"); }));
    EXPECT_TRUE(window.memoInfo->toPlainText().endsWith(QString::fromStdString(
        "AuthServer started at: " + url + "/auth\nApiServer started at: " + url + "/api")));
    window.btnAuthSwaggerUI->click();
    window.btnApiSwaggerUI->click();
    EXPECT_EQ(catcher.Opened, QStringList({QString::fromStdString(url + "/auth/swaggerui"),
                                           QString::fromStdString(url + "/api/swaggerui")}));
    // The handler refers to catcher, a local object, and has to be removed before that is
    // destroyed.
    QDesktopServices::unsetUrlHandler("http");

    window.btnExit->click();
    EXPECT_FALSE(window.isVisible());
}

TEST_F(MainWindowTest, ClosingBeforeTheFirstTickReleasesNothing)
{
    TFMain window;
    window.show();
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.initTimer->isActive());
    // Gives a tick that was still pending the chance to run; it would show in the title.
    QApplication::processEvents();
    EXPECT_EQ(window.windowTitle(), "Ordana Web Server");
}

} // namespace

#include "MainWindowTest.moc"
