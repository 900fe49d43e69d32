/*
 * Sets up the surroundings before the window and removes them after it, so that construction and
 * destruction both run in the scratch folder with the collecting presenter in place.
 */
#include "tests/support/FormTest.h"

#include "state/ChannelTable.h"
#include "qt/ErrorBox.h"
#include "qt/PaintBox.h"

#include <QApplication>
#include <QTest>

#include <cstdlib>

void FormTest::SetUp()
{
    if (options_.ScratchPrefix != nullptr)
        scratch.emplace(options_.ScratchPrefix);
    setenv("LC_ALL", "C", 1);
    Errors.clear();
    boxes.clear();
    if (options_.CollectBoxes)
        SetErrorPresenter([this](const std::string &Message) { boxes.push_back(Message); });
    form = std::make_unique<TMainForm>();
    if (options_.WatchCanvas) {
        auto watched = std::make_unique<TWatchedQtCanvas>();
        canvas = watched.get();
        form->ResultPaint->SetCanvas(std::move(watched));
    }
    form->show();
    if (options_.WaitExposed) {
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }
}

void FormTest::TearDown()
{
    // The window owns the canvas, so the pointer is stale from here; the presenter captured this
    // fixture and must not outlive it.
    form.reset();
    canvas = nullptr;
    SetErrorPresenter(nullptr);
    scratch.reset();
    setenv("LC_ALL", "C", 1);
    ResetChannels();
}
