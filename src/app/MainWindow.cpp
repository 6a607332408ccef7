/*
 * Shows the server's log in a window and carries the application through start-up and shutdown.
 * The constructor lays out the widgets and starts a one-shot timer, whose tick runs the start-up
 * logic from the event loop rather than during construction. Log lines reach the memo through the
 * shared log view. The Exit button and the window frame both end in the close event, where the
 * application is shut down.
 */
#include "app/MainWindow.h"

#include "app/MemoLogView.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFont>
#include <QFontDatabase>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QUrl>

namespace ow::app {

namespace {
// Client area of the window and the memo's margins to its right and bottom edges, which stay
// fixed when the window is resized.
constexpr int ClientWidth = 773;
constexpr int ClientHeight = 597;
constexpr int MemoLeft = 12, MemoTop = 44, MemoWidth = 753, MemoHeight = 549;
// 773 - 12 - 753 leaves 8 pixels at the right, and 597 - 44 - 549 leaves 4 at the bottom.
constexpr int MemoRightMargin = ClientWidth - MemoLeft - MemoWidth;
constexpr int MemoBottomMargin = ClientHeight - MemoTop - MemoHeight;
} // namespace

// The widgets and the timer are children of this window, so Qt deletes them with it. The memo must
// exist before the log view that is built on it.
TFMain::TFMain(QWidget* AParent, std::string AExeFilePath)
    : QWidget(AParent),
      memoInfo(new QPlainTextEdit(this)),
      btnAuthSwaggerUI(new QPushButton(QStringLiteral("Auth SwaggerUI"), this)),
      btnApiSwaggerUI(new QPushButton(QStringLiteral("Api SwaggerUI"), this)),
      btnExit(new QPushButton(QStringLiteral("Exit"), this)),
      initTimer(new QTimer(this)),
      FLogView(std::make_shared<TMemoLogView>(memoInfo)),
      FApplication(*this, std::move(AExeFilePath))
{
    setWindowTitle(QStringLiteral("Ordana Web Server"));
    setFont(QFont(QStringLiteral("Tahoma"), 8));
    move(0, 0);
    resize(ClientWidth, ClientHeight);

    QFont memoFont(QStringLiteral("Lucida Console"), 8);
    memoFont.setStyleHint(QFont::Monospace);
    memoFont.setFixedPitch(true);
    // QFontInfo describes the font really matched on this system, whereas QFont would only repeat
    // the request.
    if (!QFontInfo(memoFont).fixedPitch()) {  // no such font here: the system's fixed one
        memoFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        memoFont.setPointSize(8);
    }
    memoInfo->setFont(memoFont);
    memoInfo->setReadOnly(true);
    // At the most verbose threshold every request adds a line; a server that runs for months
    // would fill its memory.
    memoInfo->setMaximumBlockCount(MaxLogLines);
    memoInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The memo wraps long lines at its width by default, so nothing is hidden to the right.
    memoInfo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memoInfo->setGeometry(MemoLeft, MemoTop, MemoWidth, MemoHeight);

    btnApiSwaggerUI->setGeometry(297, 8, 100, 25);
    btnExit->setGeometry(671, 8, 75, 25);
    btnAuthSwaggerUI->setGeometry(169, 8, 100, 25);
    // Tab goes from the memo to Api, Exit and then Auth, which is not the buttons' order from left
    // to right.
    setTabOrder(memoInfo, btnApiSwaggerUI);
    setTabOrder(btnApiSwaggerUI, btnExit);
    setTabOrder(btnExit, btnAuthSwaggerUI);

    connect(btnExit, &QPushButton::clicked, this, &TFMain::btnExitClick);
    connect(btnAuthSwaggerUI, &QPushButton::clicked, this, &TFMain::btnAuthSwaggerUIClick);
    connect(btnApiSwaggerUI, &QPushButton::clicked, this, &TFMain::btnApiSwaggerUIClick);

    initTimer->setInterval(1000);
    initTimer->setSingleShot(true);
    connect(initTimer, &QTimer::timeout, this, &TFMain::initTimerTimer);
    initTimer->start();
}

TFMain::~TFMain() = default;

std::string TFMain::Caption() const
{
    return windowTitle().toStdString();
}

void TFMain::SetCaption(const std::string& ACaption)
{
    setWindowTitle(QString::fromStdString(ACaption));
}

void TFMain::initTimerTimer()
{
    initTimer->stop();
    try {
        FApplication.InitTimerTick();
    } catch (const std::exception& error) {
        // Unlike the headless runner, a failed start leaves the window open, and the single-shot
        // timer does not try again.
        QMessageBox::critical(this, windowTitle(), QString::fromUtf8(error.what()));
    }
}

void TFMain::btnExitClick()
{
    close();
}

void TFMain::btnAuthSwaggerUIClick()
{
    // Without an address the click does nothing.
    if (auto url = FApplication.AuthSwaggerUiUrl())
        QDesktopServices::openUrl(QUrl(QString::fromStdString(*url)));  // the result is of no use here
}

void TFMain::btnApiSwaggerUIClick()
{
    if (auto url = FApplication.ApiSwaggerUiUrl())
        QDesktopServices::openUrl(QUrl(QString::fromStdString(*url)));
}

void TFMain::closeEvent(QCloseEvent* AEvent)
{
    // Closing within the first second would otherwise leave a start-up tick pending.
    initTimer->stop();
    FApplication.FormClose();
    AEvent->accept();
}

void TFMain::resizeEvent(QResizeEvent* AEvent)
{
    QWidget::resizeEvent(AEvent);
    // A window of 1000 by 700 gives a memo of 980 by 652; the buttons keep their places.
    memoInfo->setGeometry(MemoLeft, MemoTop, width() - MemoLeft - MemoRightMargin,
                          height() - MemoTop - MemoBottomMargin);
}

} // namespace ow::app
